/*
 * Builds the start-up report and turns it into JSON text. bootstrap_runtime needs the installation
 * folder before anything else: without it no catalogue is loaded and no settings file is scanned.
 * One scan then yields two lists, which separate helpers turn into the drift report and the
 * version sentence. The serializers nest as the structs do, and only the outermost produces text.
 */
#include "mod_config/bootstrap_runtime.hpp"

#include <algorithm>
#include <utility>

#include "base/installation.hpp"
#include "base/json.hpp"

namespace brackwell {

namespace {

// The drift report of the scanned settings files.
ModConfigDrift build_mod_config_drift(std::vector<ModConfigDriftEntry> entries) {
  ModConfigDrift drift;
  drift.entries = std::move(entries);
  // Names compare byte by byte, so "Zoo" comes before "apple"; entries with equal names keep the
  // scan's order. Sorting comes before the summary because the summary is built from these same
  // entries.
  std::stable_sort(drift.entries.begin(), drift.entries.end(),
                   [](const ModConfigDriftEntry& a, const ModConfigDriftEntry& b) {
                     return a.display_name < b.display_name;
                   });
  drift.has_drift = !drift.entries.empty();
  if (drift.has_drift)
    drift.summary = "Mod settings differ from defaults in " +
                    english_list(list_drift_names(drift.entries)) +
                    ". Running setup resets each mod to mod.toml defaults first, then applies "
                    "only the options you pick.";
  return drift;
}

// Takes the names by value so that they can be sorted in place. One name gives "is"; two or more
// are sorted and give "are".
std::optional<std::string> build_version_note(std::vector<std::string> names) {
  if (names.empty()) return std::nullopt;
  const char* verb = "is";
  if (names.size() > 1) {
    std::sort(names.begin(), names.end());
    verb = "are";
  }
  return english_list(names) + " " + verb +
         " a different version than this setup tool. Options it doesn't recognize are left as "
         "they are.";
}

}  // namespace

Result<RuntimeStatus, ErrorList> bootstrap_runtime() {
  auto root = resolve_required_files();
  if (!root) return Err{std::move(root.error())};
  const ModCatalogue catalogue = load_builtin_manifests();
  RuntimeStatus status;
  // Each settings file is read once for both the drift report and the version note.
  ModConfigScan scan = scan_mod_config(root.value(), catalogue);
  // Each helper takes over a different member of the scan, so neither list may be read from `scan`
  // afterwards.
  status.mod_config_drift = build_mod_config_drift(std::move(scan.drift));
  status.version_note = build_version_note(std::move(scan.version_mismatch_names));
  status.portable_root = display_path(root.value());
  return status;
}

using json::OrderedJson;

OrderedJson serialize_mod_config_drift_entry(const ModConfigDriftEntry& entry) {
  OrderedJson out = OrderedJson::object();
  out["mod_id"] = entry.mod_id;
  out["display_name"] = entry.display_name;
  out["changed_options"] = json::array_of(entry.changed_options);
  return out;
}

OrderedJson serialize_mod_config_drift(const ModConfigDrift& drift) {
  OrderedJson out = OrderedJson::object();
  out["has_drift"] = drift.has_drift;
  out["entries"] = json::array_of(drift.entries, serialize_mod_config_drift_entry);
  out["summary"] = drift.summary;
  return out;
}

std::string serialize_runtime_status(const RuntimeStatus& status) {
  // Members are written in the order in which they are assigned here, so moving these assignments
  // changes the answer's text.
  OrderedJson out = OrderedJson::object();
  out["portable_root"] = status.portable_root;
  out["mod_config_drift"] = serialize_mod_config_drift(status.mod_config_drift);
  out["version_note"] = json::optional_value(status.version_note);
  return json::dump_compact(out);
}

}  // namespace brackwell
