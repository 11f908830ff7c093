#include "outputs/apply_outputs.hpp"

#include <filesystem>

#include "mod_config/check_mod_config_write.hpp"
#include "mod_config/mod_catalogue.hpp"
#include "mod_config/mod_config_file.hpp"
#include "mods/build_mods_json.hpp"
#include "mods/installed_mods.hpp"
#include "outputs/json_edit.hpp"
#include "outputs/output_files.hpp"
#include "outputs/write_file_atomic.hpp"
#include "shell/json.hpp"

namespace brackwell {

namespace fs = std::filesystem;
using json::Json;

namespace {

// A settings file is rebuilt from its mod's defaults; an unreadable or corrupt one is
// overwritten rather than reported.
Json settings_document(const ModCatalogue& catalogue, const OutputGroup& group,
                       const fs::path& target) {
  auto read = read_json_or_empty(target);
  Json document = read ? std::move(read.value()) : Json::object();
  if (auto id = mod_id_from_config_path(group.file))
    if (auto fresh = fresh_mod_config(catalogue, *id, document)) document = std::move(*fresh);
  return document;
}

void tidy_settings(Json& document, const ModCatalogue& catalogue, const OutputGroup& group) {
  if (document.is_object())
    for (const std::string& key : list_stray_mod_config_keys(document.get_ref<Json::object_t&>()))
      document.erase(key);
  if (auto id = mod_id_from_config_path(group.file)) stamp_mod_identity(document, catalogue, *id);
}

Status<std::string> handle_file(const fs::path& output_folder, const ModCatalogue& catalogue,
                                const OutputGroup& group) {
  auto target = resolve_output_target(output_folder, group.file);
  if (!target) return Err{std::move(target.error())};
  // The folder is made before the document is built, so it stays when this file fails.
  if (auto made = create_target_folder(target.value()); !made) return made;

  const std::string name = normalised_file_name(group.file);
  const bool settings = name.starts_with("mod_config/");
  Json document;
  if (name == "mods.json") {
    auto built = build_mods_json(output_folder, group.ops);
    if (!built) return Err{std::move(built.error())};
    document = std::move(built.value());
  } else if (settings) {
    document = settings_document(catalogue, group, target.value());
  } else {
    auto read = read_json_or_empty(target.value());
    if (!read) return Err{std::move(read.error())};
    document = std::move(read.value());
  }

  if (name != "mods.json") {
    for (const WriteOp& op : group.ops) {
      std::string path = op.path.value_or(std::string{});
      if (settings && !path.empty() && !path.starts_with("storage.")) path = "storage." + path;
      apply_write_op(document, path, op);
    }
  }
  if (settings) tidy_settings(document, catalogue, group);

  return replace_file_atomic(target.value(), json::dump_pretty(document));
}

}  // namespace

Status<std::string> apply_outputs(const std::string& output_root, const std::vector<WriteOp>& ops) {
  const fs::path output_folder(output_root);
  const ModCatalogue catalogue = load_builtin_manifests();

  std::vector<OutputGroup> groups = group_ops_by_file(ops);
  for (const std::string& id : list_installed_mods(output_folder / "mods"))
    if (catalogue.count(id) != 0) add_output_file(groups, "mod_config/" + id + ".json");
  sort_output_files(groups);

  for (const OutputGroup& group : groups)
    if (auto handled = handle_file(output_folder, catalogue, group); !handled) return handled;
  return Unit{};
}

}  // namespace brackwell
