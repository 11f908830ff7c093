/*
 * Runs a program in a forked child under the limits a test asks for and collects how it ended.
 * Input, output and errors go through unlinked scratch files, so the child cannot block on a full
 * pipe while the parent waits. The arguments and environment are prepared before the fork; the
 * child then applies its limits and calls execve. A separate pipe carries the errno of a step that
 * failed before the program started.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace brackwell::test {

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above, while Clang answers through __has_feature. The result
// decides which kind of memory limit run_child applies.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Rewinds first, because the child wrote through a duplicate of this descriptor and so moved the
// shared offset to the end. It also closes the descriptor.
std::string drain_file(int fd) {
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The name is removed at once, so the file disappears with its last open descriptor, even when a
// test is killed.
int scratch_file() {
  std::string name = (fs::temp_directory_path() / "brackwell-fault-XXXXXX").string();
  int fd = ::mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::unlink(name.c_str());
  return fd;
}

// In the child: reports the failed step's errno through the setup pipe and ends.
[[noreturn]] void setup_failed(int pipe_fd) {
  // Saved first, since the write below may change errno.
  int e = errno;
  (void)!::write(pipe_fd, &e, sizeof e);
  ::_exit(125);
}

}  // namespace

ChildEnd run_child(const fs::path& program, const fs::path& cwd,
                   const std::vector<std::string>& args, const ChildSetup& setup,
                   const std::function<void(pid_t)>& meanwhile) {
  int out_fd = scratch_file();
  int err_fd = scratch_file();
  int in_fd = -1;
  if (setup.input) {
    in_fd = scratch_file();
    for (std::string_view left = *setup.input; !left.empty();) {
      const ssize_t n = ::write(in_fd, left.data(), left.size());
      if (n <= 0) throw std::runtime_error("write");
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    ::lseek(in_fd, 0, SEEK_SET);
  }
  // Close-on-exec makes a successful execve close the write end, so the parent reads end of file;
  // after a failed step it reads an errno.
  int setup_pipe[2];
  if (::pipe2(setup_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  std::vector<std::string> owned;
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into owned, which must not grow or change from here on.
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string asan_extra;
  if (setup.skip_leak_check) asan_extra += ":detect_leaks=0";
  if (setup.memory_limit_mib && kAddressSanitizer)
    asan_extra += ":max_allocation_size_mb=" + std::to_string(*setup.memory_limit_mib);
  std::vector<std::string> env_owned;
  for (char** e = environ; *e != nullptr; ++e)
    if (asan_extra.empty() || std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0)
      env_owned.emplace_back(*e);
  if (!asan_extra.empty()) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr ? asan : "";
    options += asan_extra;
    // With the variable unset, ":detect_leaks=0" becomes "detect_leaks=0".
    if (options.front() == ':') options.erase(0, 1);
    env_owned.push_back("ASAN_OPTIONS=" + options);
  }
  std::vector<char*> envp;
  for (std::string& e : env_owned) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(setup_pipe[0]);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (in_fd >= 0) ::dup2(in_fd, 0);
    if (::chdir(cwd.c_str()) != 0) setup_failed(setup_pipe[1]);
    if (setup.file_size_limit) {
      // Ignored, SIGXFSZ no longer ends the process: the write fails with EFBIG instead.
      ::signal(SIGXFSZ, setup.default_file_size_signal ? SIG_DFL : SIG_IGN);
      rlimit limit{*setup.file_size_limit, *setup.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) setup_failed(setup_pipe[1]);
    }
    if (setup.memory_limit_mib && !kAddressSanitizer) {
      // Shifting by 20 turns MiB into bytes: 64 becomes 67108864.
      const rlim_t bytes = static_cast<rlim_t>(*setup.memory_limit_mib) << 20;
      rlimit limit{bytes, bytes};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) setup_failed(setup_pipe[1]);
    }
    if (setup.read_only_mount) {
      const char* folder = setup.read_only_mount->c_str();
      // The order matters: a namespace of its own, then private propagation so that no mount
      // spreads back to the parent, then the bind. Read-only takes a second call because a first
      // bind mount ignores that flag.
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        setup_failed(setup_pipe[1]);
    }
    if (setup.user) {
      // Groups go before the user, since after setuid the process may no longer change them. The
      // mounts above need the old rights as well.
      if (::setgroups(0, nullptr) != 0 || ::setgid(*setup.user) != 0 || ::setuid(*setup.user) != 0)
        setup_failed(setup_pipe[1]);
    }
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails, as it does not return on success.
    setup_failed(setup_pipe[1]);
  }
  ::close(setup_pipe[1]);
  if (in_fd >= 0) ::close(in_fd);

  // Runs before the child is reaped, so its process id cannot be reused during the call.
  if (meanwhile) meanwhile(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  ChildEnd end;
  int e = 0;
  // A full int arrives only after a failed step; otherwise setup_failure stays 0.
  if (::read(setup_pipe[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e)) end.setup_failure = e;
  ::close(setup_pipe[0]);
  end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  end.out = drain_file(out_fd);
  end.err = drain_file(err_fd);
  return end;
}

bool child_running(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the exit status for waitpid in run_child. With WNOHANG, a child still running
  // leaves si_pid at 0.
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  return info.si_pid == 0;
}

}  // namespace brackwell::test
