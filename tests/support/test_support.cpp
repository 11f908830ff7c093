/*
 * Gives tests throwaway folder trees, runs a copy of the program in them and reads back what it
 * printed and wrote. invoke_line goes through run_invoke to run_child and keeps the first output
 * line. A ChildSetup from unprivileged_setup can be passed along that path, but its program must
 * already exist, since it is started once as a trial. File and exit code problems are recorded as
 * test failures without stopping the caller.
 */
#include "support/test_support.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "support/child_process.hpp"

namespace brackwell::test {

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0;; ++attempt) {
    auto candidate = fs::temp_directory_path() /
                     ("brackwell-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    // An existing folder makes this return false without an error, so a taken name leads to a new
    // draw and no folder is shared.
    if (fs::create_directory(candidate, ec)) {
      root_ = fs::canonical(candidate);
      return;
    }
    // Attempts count from 0, so the 102nd failure throws.
    if (attempt > 100) throw std::runtime_error("cannot create a temporary folder");
  }
}

TempDir::~TempDir() {
  // Errors go into codes because an exception leaving a destructor would end the test process.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removing.
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // Changing permissions follows links, so links are skipped to spare targets outside the tree.
    // A folder is opened up here before the next increment descends into it.
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(root_, ec);
}

void write_file(const fs::path& file, std::string_view content) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) ADD_FAILURE() << "cannot write " << file;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << file;
    return "";
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path source_path(const fs::path& rel) { return fs::path(BRACKWELL_SOURCE_DIR) / rel; }

InvokeResult run_invoke(const fs::path& program_dir, const fs::path& cwd,
                        const std::vector<std::string>& args, const ChildSetup& setup) {
  fs::create_directories(program_dir);
  const fs::path copy = program_dir / "brackwell-invoke";
  fs::copy_file(BRACKWELL_INVOKE, copy, fs::copy_options::overwrite_existing);
  ChildEnd end = run_child(copy, cwd, args, setup);
  EXPECT_EQ(end.setup_failure, 0) << std::strerror(end.setup_failure);
  InvokeResult result;
  // A signal becomes 128 plus its number, as shells report it: signal 9 gives 137.
  result.exit_code = end.signal != 0 ? 128 + end.signal : end.exit_code;
  result.out = std::move(end.out);
  result.err = std::move(end.err);
  return result;
}

Result<ChildSetup, std::string> unprivileged_setup(const fs::path& program,
                                                   const fs::path& folder) {
  ChildSetup setup;
  if (::geteuid() != 0) return setup;
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr)
    return Err{std::string("running as root and there is no user \"nobody\" to drop to")};
  setup.user = nobody->pw_uid;
  // The child must reach the program and the files below `folder` as that user.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                              fs::perms::group_read | fs::perms::others_read);
  // Only the setup result counts; the exit code of this made-up command is ignored.
  const ChildEnd probe = run_child(program, folder, {"no_such_command"}, setup);
  if (probe.setup_failure != 0)
    return Err{"cannot run the program as \"nobody\": " +
               std::string(std::strerror(probe.setup_failure))};
  return setup;
}

std::string invoke_line(const fs::path& program_dir, const fs::path& cwd,
                        const std::vector<std::string>& args, const ChildSetup& setup) {
  InvokeResult result = run_invoke(program_dir, cwd, args, setup);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return first_line(result.out);
}

std::map<std::string, std::string> tree_snapshot(const fs::path& root, const fs::path& skip) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path rel = fs::relative(it->path(), root);
    if (!skip.empty() && rel == skip) {
      // Without this the next increment would still descend into the skipped folder.
      it.disable_recursion_pending();
      continue;
    }
    // A link to a folder is recorded as a folder but not entered.
    entries[rel.string()] = it->is_directory() ? "<folder>" : read_file(it->path());
  }
  return entries;
}

std::string first_line(const std::string& out) {
  auto end = out.find('\n');
  // Without a line end, npos makes substr return the whole text.
  return out.substr(0, end);
}

}  // namespace brackwell::test
