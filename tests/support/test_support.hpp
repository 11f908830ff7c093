// Helpers for tests that work on real folder trees and run brackwell-invoke.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/result.hpp"
#include "support/child_process.hpp"

namespace brackwell::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return root_; }
  fs::path operator/(const fs::path& rel) const { return root_ / rel; }

 private:
  fs::path root_;
};

// Writes `content` to `file`, creating its folders.
void write_file(const fs::path& file, std::string_view content);
// The whole content of `file`; fails the test (and returns "") when it cannot be read.
std::string read_file(const fs::path& file);

// A file from the source tree, such as "resources/mods.json".
fs::path source_path(const fs::path& rel);

struct InvokeResult {
  int exit_code = -1;
  std::string out;  // standard output, as printed
  std::string err;  // standard error
};

// Copies brackwell-invoke into `program_dir` (creating it) and runs the copy there with
// the working folder `cwd` and the given arguments. The copy keeps working when moved, so
// the program's own folder is really `program_dir`. `setup` is applied to the run.
InvokeResult run_invoke(const fs::path& program_dir, const fs::path& cwd,
                        const std::vector<std::string>& args, const ChildSetup& setup = {});

// A setup under which a child's permission bits stop it: as root, the user "nobody", with
// `folder` opened for everyone to read and search; as any other user, no change. An error
// text (to skip the test by) when root cannot run `program` in `folder` as "nobody": there is
// no such user, or the system refuses the change of user.
Result<ChildSetup, std::string> unprivileged_setup(const fs::path& program, const fs::path& folder);

// True when `r` holds a value; otherwise fails the test with the error and the `input` it
// came from.
template <class T>
bool expect_read(const Result<T, std::string>& r, std::string_view input) {
  if (r.ok()) return true;
  ADD_FAILURE() << "cannot read: " << input << "\n" << r.error();
  return false;
}

// The value of a read the test knows to succeed; an empty T (after failing the test) when
// it does not.
template <class T>
T expect_ok(Result<T, std::string> r, std::string_view input) {
  return expect_read(r, input) ? std::move(r).value() : T{};
}

// The line brackwell-invoke prints, without its line end; "" when it printed none.
std::string first_line(const std::string& out);

// run_invoke's printed line; fails the test (showing standard error) unless it exited with 0.
std::string invoke_line(const fs::path& program_dir, const fs::path& cwd,
                        const std::vector<std::string>& args, const ChildSetup& setup = {});

// Every entry below `root` except the subtree `skip` (relative to `root`), by relative path:
// a file's bytes, or "<folder>" for a folder.
std::map<std::string, std::string> tree_snapshot(const fs::path& root, const fs::path& skip = {});

}  // namespace brackwell::test
