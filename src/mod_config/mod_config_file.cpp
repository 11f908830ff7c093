/*
 * Builds and inspects the settings document of one mod. fresh_mod_config makes the starting
 * document from the catalogue and the old `storage`, settings_document_path turns a write's path
 * into one inside `storage`, and the stray key list and stamp_mod_identity restore the four-member
 * shape after the edits. The path helpers share one prefix rule, so they agree on what names an
 * option.
 */
#include "mod_config/mod_config_file.hpp"

#include <utility>

namespace brackwell {

using json::Json;

ModConfigFile mod_config_file_of(const ModCatalogueEntry& entry) {
  return {.mod_id = entry.id,
          .mod_version = entry.version,
          .varivi_version = entry.minimum_varivi_version};
}

Json mod_config_document(ModConfigFile file) {
  Json document = Json::object();
  document[ModConfigFile::kModIdKey] = std::move(file.mod_id);
  document[ModConfigFile::kModVersionKey] = std::move(file.mod_version);
  document[ModConfigFile::kVariviVersionKey] = std::move(file.varivi_version);
  document[ModConfigFile::kStorageKey] = std::move(file.storage);
  return document;
}

std::string_view settings_option_path(std::string_view path) {
  // Only one prefix is removed, so "storage.storage.x" becomes "storage.x", an option below a
  // `storage` inside `storage`.
  if (path.starts_with(kStoragePrefix)) path.remove_prefix(kStoragePrefix.size());
  return path;
}

bool names_config_option(std::string_view path) {
  return settings_option_path(path).find_first_not_of('.') != std::string_view::npos;
}

std::optional<std::string> settings_document_path(std::string_view path) {
  if (!names_config_option(path)) return std::nullopt;
  return std::string(kStoragePrefix).append(settings_option_path(path));
}

bool is_reserved_mod_config_key(std::string_view key) {
  return key == ModConfigFile::kModIdKey || key == ModConfigFile::kModVersionKey ||
         key == ModConfigFile::kVariviVersionKey || key == ModConfigFile::kStorageKey;
}

const Json* settings_storage_of(const Json& document) {
  if (!document.is_object()) return nullptr;
  auto storage = document.find(ModConfigFile::kStorageKey);
  if (storage == document.end() || !storage->is_object()) return nullptr;
  // The pointer leads into `document` and is good only while that value lives and keeps this
  // member.
  return &*storage;
}

std::optional<Json> fresh_mod_config(const ModCatalogue& catalogue, const std::string& id,
                                     const std::optional<Json>& existing) {
  auto found = catalogue.find(id);
  if (found == catalogue.end()) return std::nullopt;
  const ModCatalogueEntry& entry = found->second;
  ModConfigFile file = mod_config_file_of(entry);
  if (existing) {
    if (const Json* old = settings_storage_of(*existing)) file.storage = *old;
  }
  // Defaults go on after the old `storage`, so an old value survives only where no default exists:
  // old {volume: 7, extra: 1} with the default volume 5 gives {volume: 5, extra: 1}. The wizard's
  // choices must therefore be written after this call.
  for (const auto& [option, value] : entry.defaults) file.storage[option] = value;
  return mod_config_document(std::move(file));
}

void stamp_mod_identity(Json& document, const ModCatalogue& catalogue, const std::string& id) {
  auto found = catalogue.find(id);
  if (found == catalogue.end() || !document.is_object()) return;
  const ModConfigFile file = mod_config_file_of(found->second);
  // The pairs refer to the texts in `file` and do not copy them, so `file` must outlive the array.
  const std::pair<std::string_view, const std::string&> identity[] = {
      {ModConfigFile::kModIdKey, file.mod_id},
      {ModConfigFile::kModVersionKey, file.mod_version},
      {ModConfigFile::kVariviVersionKey, file.varivi_version},
  };
  for (const auto& [key, value] : identity)
    if (!document.contains(key)) document[std::string(key)] = value;
}

std::vector<std::string> list_stray_mod_config_keys(const Json::object_t& object) {
  // The keys are copied, so a caller such as tidy_settings can erase members while walking the
  // result.
  std::vector<std::string> keys;
  for (const auto& [key, value] : object)
    if (!is_reserved_mod_config_key(key)) keys.push_back(key);
  return keys;
}

}  // namespace brackwell
