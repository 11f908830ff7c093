/*
 * Judges and rewrites path texts as text alone, without asking the file system. The other three
 * functions work on the parts split_path cuts, so they agree on where a part begins and ends.
 */
#include "base/relative_path.hpp"

#include <algorithm>

namespace brackwell {

// The pieces are views into `path`, so the text behind it must outlive them.
std::vector<std::string_view> split_path(std::string_view path, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find_first_of(separators, start);
    if (end == std::string_view::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}

bool is_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  if (path.find(':') != std::string_view::npos) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  const std::vector<std::string_view> parts = split_path(path);
  // Whole parts are compared, so "a..b" passes while "a/../b" fails.
  return std::find(parts.begin(), parts.end(), "..") == parts.end();
}

bool fits_system_path(std::string_view path) {
  if (path.size() > kMaxPathBytes) return false;
  for (std::string_view part : split_path(path))
    if (part.size() > kMaxNameBytes) return false;
  return true;
}

std::string normalised_relative_path(std::string_view path) {
  std::string name;
  if (!is_relative_path(path)) {
    name.assign(path);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
  }
  name.reserve(path.size());
  for (std::string_view part : split_path(path)) {
    if (part.empty() || part == ".") continue;
    // The slash goes in only between kept parts, so "./a//b/" gives "a/b", with none at either
    // end.
    if (!name.empty()) name += '/';
    name.append(part);
  }
  return name;
}

}  // namespace brackwell
