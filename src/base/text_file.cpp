#include "base/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>

#include "base/installation.hpp"
#include "base/utf8.hpp"

namespace brackwell {

std::string too_large_text(std::string_view kind, std::size_t max_bytes) {
  return std::generic_category().message(EFBIG) + " (os error " + std::to_string(EFBIG) + "); a " +
         std::string(kind) + " may hold at most " + std::to_string(max_bytes >> 20) + " MiB";
}

Result<std::string, std::string> read_open_file(int fd, const std::filesystem::path& path) {
  const auto failure = [&](int error) {
    return Err{format_path_error(path, std::error_code(error, std::system_category()).message())};
  };
  struct stat info {};
  if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
    // A folder reads as the system's own error; a pipe or device might never end.
    ::close(fd);
    if (S_ISDIR(info.st_mode)) return failure(EISDIR);
    return Err{format_path_error(path, "not a regular file")};
  }
  auto bytes = read_to_end(fd);
  if (!bytes && bytes.error() == EFBIG) return Err{format_path_error(path, too_large_text())};
  if (!bytes) return failure(bytes.error());
  return std::move(bytes).value();
}

std::optional<std::string> utf8_text_error(const std::filesystem::path& path,
                                           std::string_view text) {
  if (is_utf8(text)) return std::nullopt;
  return format_path_error(path, "stream did not contain valid UTF-8");
}

Result<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  // Non-blocking, so that a pipe at the path cannot hang the command in open().
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return Err{format_path_error(path, std::error_code(errno, std::system_category()).message())};
  return read_open_file(fd, path);
}

Result<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto text = read_file_bytes(path);
  if (text) {
    if (auto error = utf8_text_error(path, text.value())) return Err{std::move(*error)};
  }
  return text;
}

Result<std::string, int> read_to_end(int fd, std::size_t max_bytes) {
  // Chunks of a multiple of 8 bytes up to the limit, then one small probe for a byte more:
  // special files such as /proc/<pid>/pagemap read only in whole 8-byte entries.
  constexpr std::size_t kChunk = 65536;
  constexpr std::size_t kProbe = 8;
  static_assert(kMaxFileBytes % kProbe == 0);
  max_bytes -= max_bytes % kProbe;
  std::string text;
  std::array<char, kChunk> buf{};
  const auto failed = [fd](int error) -> Result<std::string, int> {
    ::close(fd);
    return Err{error};
  };
  for (;;) {
    const std::size_t room = max_bytes - text.size();
    const std::size_t want = room == 0 ? kProbe : std::min(kChunk, room);
    ssize_t n = ::read(fd, buf.data(), want);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (room == 0) return failed(EFBIG);
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace brackwell
