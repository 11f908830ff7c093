#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/test_support.hpp"

namespace brackwell {
namespace {

// Runs the program with an environment that names no display; its standard error is
// captured in a file.
TEST(ProgramStartup, WithoutADisplayExits101WithOneLine) {
  test::TempDir dir;
  const std::string err_path = (dir / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string home = "HOME=" + dir.path().string();
  // Leak reports of the display libraries are not the program's output.
  char* env[] = {home.data(), const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"), nullptr};
  char* argv[] = {const_cast<char*>(BRACKWELL_PROGRAM), const_cast<char*>("--ignored-argument"),
                  nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, BRACKWELL_PROGRAM, &actions, nullptr, argv, env), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);

  const std::string err = test::read_file(err_path);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// The shipped program never links the call that lets WebKit automation drive it; only the
// separate end-to-end build does.
TEST(ProgramStartup, ShippedProgramCannotBeAutomated) {
  const std::string program = test::read_file(BRACKWELL_PROGRAM);
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find("webkit_web_context_set_automation_allowed"), std::string::npos);
  EXPECT_EQ(program.find("is-controlled-by-automation"), std::string::npos)
      << "the property is set only there";
}

}  // namespace
}  // namespace brackwell
