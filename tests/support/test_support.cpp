#include "support/test_support.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace brackwell::test {

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0;; ++attempt) {
    auto candidate = fs::temp_directory_path() /
                     ("brackwell-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      root_ = fs::canonical(candidate);
      return;
    }
    if (attempt > 100) throw std::runtime_error("cannot create a temporary folder");
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removing.
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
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

namespace {

std::string drain(int fd) {
  std::string text;
  std::array<char, 4096> buf{};
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

InvokeResult run_invoke(const fs::path& program_dir, const fs::path& cwd,
                        const std::vector<std::string>& args) {
  fs::create_directories(program_dir);
  const fs::path copy = program_dir / "brackwell-invoke";
  fs::copy_file(BRACKWELL_INVOKE, copy, fs::copy_options::overwrite_existing);

  // Standard output through a pipe, standard error into a file, so neither can block.
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  std::string err_name = (fs::temp_directory_path() / "brackwell-invoke-err-XXXXXX").string();
  int err_fd = ::mkstemp(err_name.data());
  if (err_fd < 0) throw std::runtime_error("mkstemp");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_fd, 2);
    ::close(out_pipe[0]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    std::string exe = copy.string();
    argv.push_back(exe.data());
    std::vector<std::string> owned(args);
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  InvokeResult result;
  result.out = drain(out_pipe[0]);
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::lseek(err_fd, 0, SEEK_SET);
  result.err = drain(err_fd);
  ::close(err_fd);
  ::unlink(err_name.c_str());
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string first_line(const std::string& out) {
  auto end = out.find('\n');
  return out.substr(0, end);
}

}  // namespace brackwell::test
