#include "mods/build_mods_json.hpp"

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/installation.hpp"
#include "mods/installed_mods.hpp"
#include "mods/mods_file.hpp"

namespace brackwell {

namespace {

// The enabled list while the operations edit it: ids in order (the built-in list names each
// id once), a removed one blanked out where it stood and dropped at the end, so every
// removal and addition takes constant time.
class EnabledList {
 public:
  // `room`: how many ids may be added in all, so the index is sized once.
  EnabledList(std::vector<std::string> ids, std::size_t room) {
    position_.reserve(ids.size() + room);
    for (std::string& id : ids) add(std::move(id));
  }
  void remove(const std::string& id) {
    auto found = position_.find(id);
    if (found == position_.end()) return;
    kept_[found->second] = false;
    position_.erase(found);
  }
  void add(std::string id) {
    if (position_.count(id) != 0) return;
    ids_.push_back(std::move(id));
    kept_.push_back(true);
    position_.emplace(ids_.back(), ids_.size() - 1);
  }
  std::vector<std::string> ids() && {
    std::vector<std::string> out;
    out.reserve(position_.size());
    for (std::size_t i = 0; i < ids_.size(); ++i)
      if (kept_[i]) out.push_back(std::move(ids_[i]));
    return out;
  }

 private:
  std::deque<std::string> ids_;  // a deque keeps the texts in place as it grows
  std::vector<bool> kept_;
  std::unordered_map<std::string_view, std::size_t> position_;  // the ids still enabled
};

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

// The ids of `ids` that `keep` holds to, in their order.
template <class Keep>
std::vector<std::string> ids_where(const std::vector<std::string>& ids, Keep&& keep) {
  std::vector<std::string> kept;
  for (const std::string& id : ids)
    if (keep(id)) kept.push_back(id);
  return kept;
}

std::vector<std::string> drop_removed_mods(const std::vector<std::string>& enabled,
                                           const std::vector<std::string>& remove) {
  const std::unordered_set<std::string_view> removed(remove.begin(), remove.end());
  return ids_where(enabled, [&](const std::string& id) { return !removed.contains(id); });
}

std::vector<std::string> keep_installed_mods(const std::vector<std::string>& enabled,
                                             const std::vector<std::string>& installed) {
  return ids_where(enabled, [&](const std::string& id) {
    return std::binary_search(installed.begin(), installed.end(), id);
  });
}

std::vector<std::string> collect_unordered_mods(const std::vector<std::string>& installed,
                                                const std::vector<std::string>& order) {
  const std::unordered_set<std::string_view> ordered(order.begin(), order.end());
  return ids_where(installed, [&](const std::string& id) { return !ordered.contains(id); });
}

Result<json::Json, std::string> build_mods_json(const InstalledMods& installed_mods,
                                                const std::vector<WriteOp>& ops) {
  const std::vector<std::string>& installed = installed_mods.ids;
  if (installed.empty())
    return Err{"No ." + std::string(kModPackageExtension) + " mods found in \"" +
               display_path(installed_mods.folder) + "\"."};

  std::vector<std::string> defaults;
  if (auto read = read_default_mods_file(embedded::default_mods_json()))
    defaults = std::move(*read.value().enabled_mods);

  // Each operation removes the ids of its remove list, then appends those of its add list
  // that are not enabled (drop_removed_mods, then the additions, without copying the list).
  std::size_t room = 0;
  for (const WriteOp& op : ops)
    if (op.path && *op.path == "enabled_mods" && op.add) room += op.add->size();
  EnabledList edited(std::move(defaults), room);
  for (const WriteOp& op : ops) {
    if (!op.path || *op.path != "enabled_mods") continue;
    if (op.remove)
      for (const std::string& id : *op.remove) edited.remove(id);
    if (op.add)
      for (const std::string& id : *op.add) edited.add(id);
  }
  const std::vector<std::string> enabled = keep_installed_mods(std::move(edited).ids(), installed);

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
