// The installed mods: the entries of the folder "mods" whose extension is exactly "nrm".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brackwell {

// The mod id of one folder entry: the stem of a name whose extension (after its last dot;
// a name whose only dot leads has none) is exactly "nrm", when stem and extension are
// valid text. Files and folders count alike.
std::optional<std::string> mod_id_from_nrm_entry(const std::filesystem::path& entry);

// The ids found in `folder`, ascending by bytes, without repeats; empty when the folder
// cannot be listed. Entries the listing cannot read are skipped.
std::vector<std::string> list_installed_mods(const std::filesystem::path& folder);

// The installed mods as one command listed them, once: every use within the command takes
// this one listing, so no two of them can see the folder differently.
struct InstalledMods {
  std::filesystem::path folder;  // the folder "mods" listed
  std::vector<std::string> ids;  // list_installed_mods(folder)
};

}  // namespace brackwell
