#include "mod_config/mod_config_file.hpp"

namespace brackwell {

using json::Json;

std::string_view settings_option_path(std::string_view path) {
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
  return key == "mod_id" || key == "mod_version" || key == "varivi_version" || key == "storage";
}

const Json* settings_storage_of(const Json& document) {
  if (!document.is_object()) return nullptr;
  auto storage = document.find("storage");
  if (storage == document.end() || !storage->is_object()) return nullptr;
  return &*storage;
}

std::optional<Json> fresh_mod_config(const ModCatalogue& catalogue, const std::string& id,
                                     const std::optional<Json>& existing) {
  auto found = catalogue.find(id);
  if (found == catalogue.end()) return std::nullopt;
  const ModCatalogueEntry& entry = found->second;
  Json storage = Json::object();
  if (existing) {
    if (const Json* old = settings_storage_of(*existing)) storage = *old;
  }
  for (const auto& [option, value] : entry.defaults) storage[option] = value;
  Json document = Json::object();
  document["mod_id"] = entry.id;
  document["mod_version"] = entry.version;
  document["varivi_version"] = entry.minimum_varivi_version;
  document["storage"] = std::move(storage);
  return document;
}

void stamp_mod_identity(Json& document, const ModCatalogue& catalogue, const std::string& id) {
  auto found = catalogue.find(id);
  if (found == catalogue.end() || !document.is_object()) return;
  const ModCatalogueEntry& entry = found->second;
  if (!document.contains("mod_id")) document["mod_id"] = entry.id;
  if (!document.contains("mod_version")) document["mod_version"] = entry.version;
  if (!document.contains("varivi_version"))
    document["varivi_version"] = entry.minimum_varivi_version;
}

std::vector<std::string> list_stray_mod_config_keys(const Json::object_t& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object)
    if (!is_reserved_mod_config_key(key)) keys.push_back(key);
  return keys;
}

}  // namespace brackwell
