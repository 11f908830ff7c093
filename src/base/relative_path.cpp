#include "base/relative_path.hpp"

namespace brackwell {

bool is_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  if (path.find(':') != std::string_view::npos) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string normalised_relative_path(std::string_view path) {
  std::string name;
  if (!is_relative_path(path)) {
    name.assign(path);
    for (char& c : name)
      if (c == '\\') c = '/';
    return name;
  }
  name.reserve(path.size());
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!name.empty()) name += '/';
      name.append(part);
    }
    start = end + 1;
  }
  return name;
}

}  // namespace brackwell
