// The "mods.json" builder: a new document from the installed mods, the built-in default
// list of enabled mods and the operations' additions and removals on `enabled_mods`.
// The file on disk is never read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "mods/installed_mods.hpp"
#include "wizard/write_op.hpp"

namespace brackwell::embedded {
std::string_view default_mods_json();
}  // namespace brackwell::embedded

namespace brackwell {

// The ids that lead `mod_order` when installed, in this order.
extern const std::vector<std::string> kModOrderTable;

// `enabled` without the ids listed in `remove`.
std::vector<std::string> drop_removed_mods(const std::vector<std::string>& enabled,
                                           const std::vector<std::string>& remove);
// `enabled` restricted to the installed ids, order kept.
std::vector<std::string> keep_installed_mods(const std::vector<std::string>& enabled,
                                             const std::vector<std::string>& installed);
// The installed ids not in `order`, in installed order.
std::vector<std::string> collect_unordered_mods(const std::vector<std::string>& installed,
                                                const std::vector<std::string>& order);

// {enabled_mods, mod_order} for the installed mods (the command's one listing of
// "<output folder>/mods"), with the operations whose path is exactly "enabled_mods" applied
// in order (removals, then new additions). Fails with 'No .nrm mods found in "<mods folder>".'
// when no mod is installed.
Result<json::Json, std::string> build_mods_json(const InstalledMods& installed,
                                                const std::vector<WriteOp>& ops);

}  // namespace brackwell
