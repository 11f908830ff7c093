/*
 * Reads whole text files and tests text for being blank. read_text_file accepts regular files
 * holding valid UTF-8 and turns each failure it detects into a message naming the path.
 * is_unicode_blank decodes one character at a time and stops at the first that is ill-formed or
 * not white space.
 */
#include "mod_config/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "shell/installation.hpp"
#include "shell/utf8.hpp"

namespace brackwell {

namespace {

// Decodes the character at `i`, advancing `i`; none for an ill-formed sequence.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  // Plain char may be signed, which would upset the comparisons and shifts below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len;
  char32_t cp;
  // The least value that needs this length; a smaller result is an overlong form, as C0 80, which
  // decodes to 0.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() - i < len) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each further byte adds six bits: E2 80 83 goes from 0x2 to 0x80 to 0x2003, a white space
    // character.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // `i` moves only on success, past the whole sequence.
  i += len;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_unicode_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto cp = next_code_point(text, i);
    if (!cp || !is_white_space(*cp)) return false;
  }
  // Empty text skips the loop and counts as blank.
  return true;
}

Result<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  const auto failure = [&](std::string_view why) {
    return Err{format_path_error(path, why)};
  };
  // Non-blocking, so that a pipe at the path cannot hang the command in open().
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failure(std::error_code(errno, std::system_category()).message());
  struct stat info {};
  if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
    // A folder reads as the system's own error; a pipe or device might never end.
    ::close(fd);
    if (S_ISDIR(info.st_mode)) return failure(std::error_code(EISDIR, std::system_category()).message());
    return failure("not a regular file");
  }
  std::string text;
  std::array<char, 65536> buf{};
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() may change errno, so the read's error is saved first.
      int error = errno;
      ::close(fd);
      return failure(std::error_code(error, std::system_category()).message());
    }
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Tested on the whole text, since a character may be split between two reads.
  if (!is_utf8(text)) return failure("stream did not contain valid UTF-8");
  return text;
}

}  // namespace brackwell
