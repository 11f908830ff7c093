#include "mods/build_mods_json.hpp"

#include <algorithm>

#include "mods/installed_mods.hpp"
#include "mods/mods_file.hpp"
#include "shell/installation.hpp"

namespace brackwell {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

json::Json text_array(const std::vector<std::string>& ids) {
  json::Json array = json::Json::array();
  for (const std::string& id : ids) array.push_back(id);
  return array;
}

}  // namespace

const std::vector<std::string> kModOrderTable = {
    "vexa_pacing",   "vexa_tricks",  "vexa_audio",      "vexa_visuals", "vexa_viewpoint",
    "vexa_handling", "vexa_overlay", "vexa_quickstart", "vexa_gear",
};

std::vector<std::string> drop_removed_mods(const std::vector<std::string>& enabled,
                                           const std::vector<std::string>& remove) {
  std::vector<std::string> kept;
  for (const std::string& id : enabled)
    if (!contains(remove, id)) kept.push_back(id);
  return kept;
}

std::vector<std::string> keep_installed_mods(const std::vector<std::string>& enabled,
                                             const std::vector<std::string>& installed) {
  std::vector<std::string> kept;
  for (const std::string& id : enabled)
    if (std::binary_search(installed.begin(), installed.end(), id)) kept.push_back(id);
  return kept;
}

std::vector<std::string> collect_unordered_mods(const std::vector<std::string>& installed,
                                                const std::vector<std::string>& order) {
  std::vector<std::string> rest;
  for (const std::string& id : installed)
    if (!contains(order, id)) rest.push_back(id);
  return rest;
}

Result<json::Json, std::string> build_mods_json(const std::filesystem::path& output_folder,
                                                const std::vector<WriteOp>& ops) {
  const std::filesystem::path mods_folder = output_folder / kModsFolder;
  const std::vector<std::string> installed = list_installed_mods(mods_folder);
  if (installed.empty())
    return Err{"No .nrm mods found in \"" + display_path(mods_folder) + "\"."};

  std::vector<std::string> enabled;
  if (auto defaults = read_default_mods_file(embedded::default_mods_json()))
    enabled = std::move(*defaults.value().enabled_mods);

  for (const WriteOp& op : ops) {
    if (!op.path || *op.path != "enabled_mods") continue;
    if (op.remove) enabled = drop_removed_mods(enabled, *op.remove);
    if (op.add)
      for (const std::string& id : *op.add)
        if (!contains(enabled, id)) enabled.push_back(id);
  }
  enabled = keep_installed_mods(enabled, installed);

  std::vector<std::string> order;
  for (const std::string& id : kModOrderTable)
    if (std::binary_search(installed.begin(), installed.end(), id)) order.push_back(id);
  std::vector<std::string> rest = collect_unordered_mods(installed, order);
  std::sort(rest.begin(), rest.end());
  order.insert(order.end(), rest.begin(), rest.end());

  json::Json document = json::Json::object();
  document["enabled_mods"] = text_array(enabled);
  document["mod_order"] = text_array(order);
  return document;
}

}  // namespace brackwell
