// bootstrap_runtime: the start-up report of the installation folder, the settings drift
// and the version note. Reads files only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error_list.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "mod_config/mod_config_drift.hpp"

namespace brackwell {

struct ModConfigDrift {
  bool has_drift = false;                    // entries is not empty
  std::vector<ModConfigDriftEntry> entries;  // sorted by display name (stable)
  std::string summary;                       // "" without entries
};

struct RuntimeStatus {
  std::string portable_root;  // the installation folder as Unicode text
  ModConfigDrift mod_config_drift;
  std::optional<std::string> version_note;  // none when every settings file has its version
};

// Fails only with the required-files check's ErrorList, unchanged.
Result<RuntimeStatus, ErrorList> bootstrap_runtime();

// The answer as compact JSON, members in declared order; an absent version note is null.
std::string serialize_runtime_status(const RuntimeStatus& status);
// The drift report and one of its entries as JSON objects, members in declared order.
json::OrderedJson serialize_mod_config_drift(const ModConfigDrift& drift);
json::OrderedJson serialize_mod_config_drift_entry(const ModConfigDriftEntry& entry);

}  // namespace brackwell
