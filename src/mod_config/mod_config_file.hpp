// The settings file "mod_config/<id>.json" of one mod: {mod_id, mod_version,
// varivi_version, storage}, rebuilt from the built-in manifest whenever the wizard is applied.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "mod_config/mod_catalogue.hpp"

namespace brackwell {

// The settings file of one mod as the program writes it: a JSON object of exactly these four
// members, the reserved keys, which sort into this order. The identity is the catalogue's,
// never the old file's; `storage` holds the manifest's defaults overlaid by the wizard's
// choices and any other option the old file held.
struct ModConfigFile {
  static constexpr std::string_view kModIdKey = "mod_id";
  static constexpr std::string_view kModVersionKey = "mod_version";
  static constexpr std::string_view kVariviVersionKey = "varivi_version";
  static constexpr std::string_view kStorageKey = "storage";

  std::string mod_id;                         // the id in the file's name
  std::string mod_version;                    // the catalogue entry's `version`
  std::string varivi_version;                 // the catalogue entry's `minimum_varivi_version`
  json::Json storage = json::Json::object();  // option id -> any JSON value
};

// The file of the catalogue entry's mod with an empty `storage`.
ModConfigFile mod_config_file_of(const ModCatalogueEntry& entry);

// The file as its JSON document.
json::Json mod_config_document(ModConfigFile file);

// The "storage." rule of writes into a settings file: a write's path names an option in
// `storage`, written with or without a leading "storage." (8 bytes, byte-exact).
inline constexpr std::string_view kStoragePrefix = "storage.";

// The option's own dotted path: the path without its leading "storage.", when it has one.
std::string_view settings_option_path(std::string_view path);

// Whether the path names an option: the option's path has a non-empty piece between its
// dots. "storage.", "." and "storage.." name none, and a write with such a path would
// replace the whole of `storage`.
bool names_config_option(std::string_view path);

// The path a write edits in the settings document: "storage." and the option's path
// ("volume" and "storage.volume" both edit storage.volume, "storage" edits storage.storage);
// none when the path names no option.
std::optional<std::string> settings_document_path(std::string_view path);

// True for exactly mod_id, mod_version, varivi_version and storage.
bool is_reserved_mod_config_key(std::string_view key);

// The object `storage` member of a settings document; null when `document` is not an
// object or has no object `storage`.
const json::Json* settings_storage_of(const json::Json& document);

// The settings document of a known mod: the identity from the catalogue, and `storage`
// taken from `existing` (when it is an object holding an object `storage`) with every
// manifest default written over it. None when the catalogue lacks the id.
std::optional<json::Json> fresh_mod_config(const ModCatalogue& catalogue, const std::string& id,
                                           const std::optional<json::Json>& existing);

// Adds mod_id, mod_version and varivi_version from the catalogue where the object lacks
// them; members present keep their values. No change for an unknown id or a non-object.
void stamp_mod_identity(json::Json& document, const ModCatalogue& catalogue, const std::string& id);

// The object's top-level keys that are not reserved, in its (sorted) key order.
std::vector<std::string> list_stray_mod_config_keys(const json::Json::object_t& object);

}  // namespace brackwell
