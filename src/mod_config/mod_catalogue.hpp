// The mod catalogue: everything the program knows about mods, built from the ten built-in
// manifests. Each caller builds its own with load_builtin_manifests(); nothing is cached.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"

namespace brackwell {

struct ModCatalogueEntry {
  std::string id;
  std::string display_name;  // the manifest's display name, or the id when it is blank
  std::string version;
  std::string minimum_varivi_version;
  std::unordered_map<std::string, std::vector<std::string>> enum_options;  // id -> labels
  std::unordered_set<std::string> number_options;
  std::unordered_map<std::string, json::Json> defaults;  // id -> default as JSON
};

// Mod id -> entry; the key always equals the entry's id. Iteration order is unspecified.
using ModCatalogue = std::unordered_map<std::string, ModCatalogueEntry>;

// A new catalogue from the built-in manifests. Never fails; reads no file.
ModCatalogue load_builtin_manifests();

// The catalogue of the given manifest texts, read in order: a text that does not read is
// left out, and a later manifest replaces an earlier one of the same id whole.
ModCatalogue catalogue_from_manifests(const std::vector<std::string_view>& texts);

// The ten built-in manifest texts, in the order in which they are read.
std::vector<std::string_view> builtin_manifest_texts();

}  // namespace brackwell
