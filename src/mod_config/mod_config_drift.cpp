/*
 * Compares stored mod settings with the catalogue in two ways: which options differ from their
 * defaults, and which files carry another mod version. scan_mod_config runs both. The folder scan
 * notes the version result of the files it reads in a map, and the mismatch pass then reads from
 * disk just the entries missing there. Comparison is lenient: a file that cannot be read, or has
 * the wrong shape, counts as no difference and raises no error.
 */
#include "mod_config/mod_config_drift.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <system_error>

#include "base/installation.hpp"
#include "base/json_file.hpp"
#include "base/utf8.hpp"
#include "mod_config/check_mod_config_write.hpp"
#include "mod_config/mod_config_file.hpp"

namespace brackwell {

namespace fs = std::filesystem;
using json::Json;

namespace {

// The label position of an enumerated value: a label text (its first occurrence) or an
// in-range non-negative integer.
std::optional<std::size_t> label_index(const Json& value, const std::vector<std::string>& labels) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    auto it = std::find(labels.begin(), labels.end(), text);
    if (it == labels.end()) return std::nullopt;
    return static_cast<std::size_t>(it - labels.begin());
  }
  // Unsigned values are read apart, since one above the int64 range would not survive the signed
  // read below. A floating value such as 1.0 fits neither branch and gives no position.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n < labels.size()) return static_cast<std::size_t>(n);
  } else if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) < labels.size()) return static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// Equal JSON ends the test at once; otherwise the option's kind decides. With the labels {"low",
// "high"}, a stored 1 against the default "high" is unchanged, since both give index 1. An option
// that is neither enumerated nor numeric has changed as soon as its JSON differs.
bool option_changed(const std::string& option, const Json& stored, const Json& fallback,
                    const ModCatalogueEntry& entry) {
  if (json::equal(stored, fallback)) return false;
  if (auto labels = entry.enum_options.find(option); labels != entry.enum_options.end()) {
    return label_index(stored, labels->second) != label_index(fallback, labels->second);
  }
  if (entry.number_options.count(option) != 0) {
    if (!stored.is_number() || !fallback.is_number()) return true;
    // The tolerance is absolute: 0.30000000000000004 against 0.3 differs by about 5.6e-17 and
    // counts as unchanged. The negated "less than" makes a NaN difference count as changed.
    return !(std::fabs(stored.get<double>() - fallback.get<double>()) < 0x1p-52);
  }
  return true;
}

}  // namespace

std::vector<std::string> changed_mod_options(const Json::object_t& storage,
                                             const ModCatalogueEntry& entry) {
  std::vector<std::string> changed;
  for (const auto& [option, fallback] : entry.defaults) {
    auto stored = storage.find(option);
    // A default that the file does not store is no drift.
    if (stored == storage.end()) continue;
    if (option_changed(option, stored->second, fallback, entry)) changed.push_back(option);
  }
  for (const auto& [key, value] : storage)
    if (entry.defaults.count(key) == 0) changed.push_back(key + " (not a default option)");
  // The two passes append separately, so only this sort gives the promised order: "extra (not a
  // default option)" comes before "volume" though it was found later.
  std::sort(changed.begin(), changed.end());
  return changed;
}

namespace {

// A settings document whose `mod_version` is a text other than the entry's version.
bool version_differs(const std::optional<Json>& document, const ModCatalogueEntry& entry) {
  if (!document || !document->is_object()) return false;
  auto version = document->find(ModConfigFile::kModVersionKey);
  if (version == document->end() || !version->is_string()) return false;
  return version->get_ref<const std::string&>() != entry.version;
}

// The drift scan; `read_versions` receives the version test of every catalogue entry whose
// file the scan read, by id.
std::vector<ModConfigDriftEntry> scan_drift(const fs::path& root, const ModCatalogue& catalogue,
                                            std::map<std::string, bool>& read_versions) {
  std::vector<ModConfigDriftEntry> entries;
  if (catalogue.empty()) return entries;
  std::error_code ec;
  fs::directory_iterator it(root / kModConfigFolder, ec);
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing that fails midway keeps the entries gathered so far.
    if (ec) break;
    const fs::path& path = it->path();
    // A failed type test skips this entry alone, while a failure in `ec` ends the scan.
    std::error_code type_ec;
    if (!fs::is_regular_file(path, type_ec)) continue;
    const std::string name = path.filename().string();
    if (!is_utf8(name) || !name.ends_with(kModConfigExtension)) continue;
    auto id = mod_id_from_config_path(std::string(kModConfigFolder).append("/").append(name));
    if (!id) continue;
    auto known = catalogue.find(*id);
    if (known == catalogue.end()) continue;
    const std::optional<Json> document = read_json_file(path);
    // The version result is kept only for the very path that mod_config_version_differs would read
    // for this id. It is stored before the document is tested, so an unreadable file is recorded
    // as false and not read a second time.
    if (path == mod_config_path(root, *id))
      read_versions.insert_or_assign(*id, version_differs(document, known->second));
    if (!document) continue;
    const Json* storage = settings_storage_of(*document);
    if (!storage) continue;
    auto changed = changed_mod_options(storage->get_ref<const Json::object_t&>(), known->second);
    if (!changed.empty()) entries.push_back({*id, known->second.display_name, std::move(changed)});
  }
  return entries;
}

}  // namespace

std::vector<std::string> list_version_mismatch_names(
    const ModCatalogue& catalogue, const fs::path& root,
    const std::map<std::string, bool>& known_versions) {
  std::vector<std::string> names;
  for (const auto& [id, entry] : catalogue) {
    auto known = known_versions.find(id);
    // A recorded false is an answer too; only an id missing from the map leads to a read.
    const bool differs =
        known != known_versions.end() ? known->second : mod_config_version_differs(root, entry);
    if (differs) names.push_back(entry.display_name);
  }
  return names;
}

ModConfigScan scan_mod_config(const fs::path& root, const ModCatalogue& catalogue) {
  ModConfigScan scan;
  std::map<std::string, bool> read_versions;
  // The drift scan must come first, because it fills the map that the mismatch pass relies on.
  scan.drift = scan_drift(root, catalogue, read_versions);
  scan.version_mismatch_names = list_version_mismatch_names(catalogue, root, read_versions);
  return scan;
}

std::vector<std::string> list_drift_names(const std::vector<ModConfigDriftEntry>& entries) {
  std::vector<std::string> names;
  for (const ModConfigDriftEntry& entry : entries) names.push_back(entry.display_name);
  return names;
}

std::string english_list(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  if (names.size() == 1) return names.front();
  if (names.size() == 2) return names[0] + " and " + names[1];
  std::string text;
  // The loop stops one short of the end, leaving the last name for the ", and " below: four names
  // give "a, b, c" here, then ", and d".
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  return text + ", and " + names.back();
}

bool mod_config_version_differs(const fs::path& root, const ModCatalogueEntry& entry) {
  return version_differs(read_json_file(mod_config_path(root, entry.id)), entry);
}

}  // namespace brackwell
