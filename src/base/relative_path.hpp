// The test every file text of "wizard.toml" and of a write must pass before it is joined to
// a folder, and the splitting of a path text into its parts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brackwell {

// The pieces of `path` between the characters of `separators`, empty ones included:
// "a//b/" gives "a", "", "b", "" and "" gives one empty piece. By default a slash and a
// backslash both separate, as in the file texts of writes.
std::vector<std::string_view> split_path(std::string_view path,
                                         std::string_view separators = "/\\");

// Not empty, no leading slash or backslash, no colon, no NUL (the system would cut the
// name short there), and no ".." part between slashes or backslashes.
bool is_relative_path(std::string_view path);

// The longest path the system names, and the longest name of one file or folder, in bytes.
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxNameBytes = 255;

// Whether a system path could hold the text: at most kMaxPathBytes bytes, and no part
// between slashes or backslashes longer than kMaxNameBytes.
bool fits_system_path(std::string_view path);

// The one name of the file that a relative path names, whatever its spelling: backslashes
// read as slashes and the "." and empty parts left out, so "./a//b.json", "a/./b.json" and
// "a\\b.json" are all "a/b.json" ("." alone is ""). A text that is_relative_path refuses only
// has its backslashes read as slashes: it is refused under its own spelling.
std::string normalised_relative_path(std::string_view path);

}  // namespace brackwell
