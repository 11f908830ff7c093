// A program run as a child process, its output and error kept apart, optionally under
// conditions the tests impose: a file-size limit, other user rights, or a kill at a chosen
// moment.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brackwell::test {

struct ChildSetup {
  std::optional<unsigned long> file_size_limit;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  // With the limit, SIGXFSZ is left at its default action (ending the process) instead, so
  // the program must keep itself from being ended.
  bool default_file_size_signal = false;
  std::optional<uid_t> user;     // setgid/setuid to this user after fork
  bool skip_leak_check = false;  // a sanitizer build's leak check at exit is left out
  // Bound read-only onto itself in a mount namespace of the child's own, so the child sees
  // it as read-only media (EROFS) and no one else sees any change.
  std::optional<std::filesystem::path> read_only_mount;
  // The child's memory bounded to this many MiB: its address space (RLIMIT_AS), or in a
  // sanitizer build, which reserves far more address space than any such limit, its largest
  // single allocation. Past it the child fails as it would when memory runs out.
  std::optional<unsigned long> memory_limit_mib;
  // The child's standard input, read from a file holding this text (else the test's own).
  std::optional<std::string> input;
};

struct ChildEnd {
  bool killed = false;    // ended by SIGKILL
  int exit_code = -1;     // when it ended by itself
  int signal = 0;         // the signal that ended it, when one did
  int setup_failure = 0;  // errno of a failed setup step in the child (exit code 125)
  std::string out;
  std::string err;
};

// Runs `program` with `args` in `cwd` and waits for its end. `meanwhile`, when given, is
// called with the child's process id once it has started, to watch it or kill it.
ChildEnd run_child(const std::filesystem::path& program, const std::filesystem::path& cwd,
                   const std::vector<std::string>& args, const ChildSetup& setup = {},
                   const std::function<void(pid_t)>& meanwhile = {});

// True while the child has not ended (it is not reaped, so run_child still sees its end).
bool child_running(pid_t pid);

}  // namespace brackwell::test
