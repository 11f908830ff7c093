/*
 * Turns the names in a mods folder into a sorted list of mod ids. Each entry is judged by its name
 * alone.
 */
#include "mods/installed_mods.hpp"

#include <algorithm>
#include <system_error>

#include "base/installation.hpp"
#include "base/utf8.hpp"

namespace brackwell {

namespace fs = std::filesystem;

std::optional<std::string> mod_id_from_nrm_entry(const fs::path& entry) {
  const std::string name = entry.filename().string();
  const std::size_t dot = name.rfind('.');
  // The last dot decides: "a.b.nrm" gives "a.b", while ".nrm" has no stem and gives none.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string stem = name.substr(0, dot);
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (extension != kModPackageExtension || !is_utf8(stem)) return std::nullopt;
  return stem;
}

std::vector<std::string> list_installed_mods(const fs::path& folder) {
  std::vector<std::string> ids;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return ids;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (auto id = mod_id_from_nrm_entry(it->path())) ids.push_back(std::move(*id));
  }
  // std::unique drops only neighbouring repeats, so the sort comes first; build_mods_json also
  // binary-searches this list.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace brackwell
