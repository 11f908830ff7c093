// Reading a file whole within the reading limit: as UTF-8 text, or as its bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace brackwell {

// The most bytes any file is read with, far more than an installation's own files hold; a
// longer file (or one that never ends, such as a link to a special file that claims a size
// of 0) is a read failure that names the limit (too_large_text). It bounds the memory that
// the JSON and TOML trees of one file take. No file is written longer than this, so that
// every file written reads back.
inline constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;  // 4 MiB

// Why a file longer than `max_bytes` (a whole number of MiB) is refused, read or to be
// written: the system's text for EFBIG with its number, then the limit for a `kind` of file,
// "File too large (os error 27); a file may hold at most 4 MiB".
std::string too_large_text(std::string_view kind = "file", std::size_t max_bytes = kMaxFileBytes);

// The whole content of `path`, which must be valid UTF-8. Fails with "<path>: <error>":
// the system's error text (a folder at the path fails to read), "not a regular file" for a
// pipe or device, too_large_text() past kMaxFileBytes, or "stream did not contain valid
// UTF-8".
Result<std::string, std::string> read_text_file(const std::filesystem::path& path);

// The whole content of `path` as it is, any bytes; fails like read_text_file but for the
// UTF-8 test.
Result<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// The whole content of the file open as `fd` (closed either way), named `path` in messages:
// fails as read_file_bytes does once the file is open (a folder, "not a regular file", a
// failed or too long read).
Result<std::string, std::string> read_open_file(int fd, const std::filesystem::path& path);

// "<path>: stream did not contain valid UTF-8" when `text` is not valid UTF-8; else none.
std::optional<std::string> utf8_text_error(const std::filesystem::path& path,
                                           std::string_view text);

// Everything left to read from the open descriptor `fd`, which is closed either way; on a
// failed read, its errno, and EFBIG when more than `max_bytes` (rounded down to a multiple
// of 8) are left, whatever size the file claims: at most that and a few bytes more are read.
// Interrupted reads are retried.
Result<std::string, int> read_to_end(int fd, std::size_t max_bytes = kMaxFileBytes);

}  // namespace brackwell
