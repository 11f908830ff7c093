#include "outputs/write_file_atomic.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shell/installation.hpp"

namespace brackwell {

namespace fs = std::filesystem;

namespace {

std::string failure(const fs::path& path, const std::error_code& ec) {
  return format_path_error(path, ec.message());
}

std::error_code last_error() { return {errno, std::system_category()}; }

// Writes the whole content and flushes it to the device, so that the rename that follows
// can never publish a file whose bytes are still only in memory.
std::error_code write_and_sync(const fs::path& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  std::error_code ec;
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  return ec;
}

}  // namespace

fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  temporary.replace_extension("tmp");
  if (temporary == target) temporary += ".tmp";
  return temporary;
}

Status<std::string> create_target_folder(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) return Unit{};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err{failure(target, ec)};
  return Unit{};
}

Status<std::string> replace_file_atomic(const fs::path& target, std::string_view content) {
  fs::path temporary = temporary_path_for(target);
  if (std::error_code ec = write_and_sync(temporary, content)) return Err{failure(temporary, ec)};
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return Err{failure(target, ec)};
  }
  return Unit{};
}

Status<std::string> write_file_atomic(const fs::path& target, std::string_view content) {
  if (auto made = create_target_folder(target); !made) return made;
  return replace_file_atomic(target, content);
}

}  // namespace brackwell
