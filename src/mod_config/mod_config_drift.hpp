// How the settings files on disk stand against the built-in manifests: the options that
// differ from their defaults ("drift") and the files written for another mod version.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "mod_config/mod_catalogue.hpp"

namespace brackwell {

struct ModConfigDriftEntry {
  std::string mod_id;                        // from the settings file's name
  std::string display_name;                  // the catalogue's
  std::vector<std::string> changed_options;  // never empty, ascending by bytes
};

// Stored values of `storage` that differ from the entry's defaults, and
// "<key> (not a default option)" for stored keys without a default; ascending by bytes.
// Enumerated options compare by label index, numeric ones within 2^-52.
std::vector<std::string> changed_mod_options(const json::Json::object_t& storage,
                                             const ModCatalogueEntry& entry);

// The entries' display names, in entry order.
std::vector<std::string> list_drift_names(const std::vector<ModConfigDriftEntry>& entries);

// "a", "a and b", "a, b, and c"; "" for no names.
std::string english_list(const std::vector<std::string>& names);

// True when "<root>/mod_config/<id>.json" reads as a JSON object whose `mod_version` is a
// text other than the entry's version. Any failure on the way means false.
bool mod_config_version_differs(const std::filesystem::path& root, const ModCatalogueEntry& entry);

// The display names of the catalogue entries whose settings file has another version
// (mod_config_version_differs), in catalogue order. `known_versions` holds that test, by
// id, for the settings files already read; only the other entries' files are read here.
std::vector<std::string> list_version_mismatch_names(
    const ModCatalogue& catalogue, const std::filesystem::path& root,
    const std::map<std::string, bool>& known_versions);

// What bootstrap_runtime reports of the settings files, each read once (and its document
// dropped before the next is read). `drift`: one entry per readable "mod_config/<id>.json"
// of a known mod whose object `storage` differs, in listing order, silent about every file
// it cannot use. `version_mismatch_names`: list_version_mismatch_names, given the version
// test of every settings file that the drift scan read.
struct ModConfigScan {
  std::vector<ModConfigDriftEntry> drift;
  std::vector<std::string> version_mismatch_names;
};
ModConfigScan scan_mod_config(const std::filesystem::path& root, const ModCatalogue& catalogue);

}  // namespace brackwell
