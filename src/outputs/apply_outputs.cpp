#include "outputs/apply_outputs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "base/installation.hpp"
#include "base/json.hpp"
#include "base/target_folder.hpp"
#include "base/text_file.hpp"
#include "mod_config/mod_catalogue.hpp"
#include "mod_config/mod_config_file.hpp"
#include "mods/build_mods_json.hpp"
#include "mods/installed_mods.hpp"
#include "outputs/json_edit.hpp"
#include "outputs/output_files.hpp"
#include "outputs/write_file_atomic.hpp"

namespace brackwell {

namespace fs = std::filesystem;
using json::Json;

namespace {

// A settings file is rebuilt from its mod's defaults; an unreadable or corrupt one is
// overwritten rather than reported.
Json settings_document(const ModCatalogue& catalogue, const OutputFile& file,
                       const TargetFolder& folder) {
  auto read = read_json_or_empty(folder);
  Json document = read ? std::move(read.value()) : Json::object();
  if (file.mod_id)
    if (auto fresh = fresh_mod_config(catalogue, *file.mod_id, document))
      document = std::move(*fresh);
  return document;
}

void tidy_settings(Json& document, const ModCatalogue& catalogue, const OutputFile& file) {
  if (document.is_object())
    for (const std::string& key : list_stray_mod_config_keys(document.get_ref<Json::object_t&>()))
      document.erase(key);
  if (file.mod_id) stamp_mod_identity(document, catalogue, *file.mod_id);
}

// The page gives the installation folder as bootstrap_runtime showed it, with U+FFFD in
// place of bytes that are not UTF-8; such a text means the installation folder itself.
fs::path output_folder_of(const std::string& output_root) {
  if (output_root.find("\xEF\xBF\xBD") != std::string::npos)
    if (auto installation = find_portable_root();
        installation && display_path(installation.value()) == output_root)
      return installation.value();
  return fs::path(output_root);
}

// The output folder must exist: the command makes files and folders below it, never the
// folder itself.
Status<std::string> test_output_folder(const fs::path& output_folder) {
  struct stat info {};
  const fs::path at = output_folder.empty() ? fs::path(".") : output_folder;
  int error = 0;
  if (::stat(at.c_str(), &info) != 0) error = errno;
  else if (!S_ISDIR(info.st_mode)) error = ENOTDIR;
  if (error == 0) return Unit{};
  return Err{
      format_path_error(output_folder, std::error_code(error, std::system_category()).message())};
}

std::string too_deep_message(const fs::path& target) {
  return format_path_error(target, "the write's path is nested deeper than " +
                                       std::to_string(json::kMaxDepth) + " levels");
}

// The files this call has written, by device and inode, each with the mod whose settings
// file it was written as: a target that stands for one of them was reached again under
// another name than its group's (a link the call itself made lead somewhere).
class WrittenFiles {
 public:
  // The written file the folder's target is; null when the call has not written it.
  const std::optional<std::string>* find(const TargetFolder& folder) const {
    const auto id = identity(folder);
    if (!id) return nullptr;
    auto found = written_.find(*id);
    return found == written_.end() ? nullptr : &found->second;
  }
  void add(const TargetFolder& folder, const std::optional<std::string>& mod_id) {
    if (const auto id = identity(folder)) written_.insert_or_assign(*id, mod_id);
  }

 private:
  static std::optional<FileIdentity> identity(const TargetFolder& folder) {
    struct stat info {};
    const std::string name = folder.target().filename().string();
    if (::fstatat(folder.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
  }
  std::map<FileIdentity, std::optional<std::string>> written_;
};

// The settings folder of an output folder: its "mod_config" (or the folder a link of that
// name leads to), known by what it is, so that a target whose folder it is, under any name,
// is a settings file. Until it is found it is looked for again at every file, since an
// earlier file of the call may have made it; once there, the call's own writes cannot make
// it another folder.
class SettingsFolder {
 public:
  // Whether `folder` is the settings folder. Fails when "mod_config" is the output folder
  // itself, where no settings file could be told from the other files.
  Result<bool, std::string> holds(const TargetFolder& folder, const fs::path& output_folder) {
    if (auto found = look(output_folder); !found) return Err{std::move(found.error())};
    return identity_ && identity_ == folder.folder_identity();
  }

  Status<std::string> look(const fs::path& output_folder) {
    if (identity_) return Unit{};
    auto found = folder_identity(output_folder / kModConfigFolder, output_folder);
    if (found && found == folder_identity(output_folder, output_folder))
      return Err{format_path_error(output_folder / kModConfigFolder,
                                   "the mod settings folder is the output folder itself")};
    identity_ = found;
    return Unit{};
  }

 private:
  std::optional<FileIdentity> identity_;
};

// What every file of one call shares: its output folder, the catalogue, the one listing of
// the installed mods, and the files written so far.
struct ApplyContext {
  fs::path output_folder;
  ModCatalogue catalogue;
  InstalledMods installed;
  WrittenFiles written;
  SettingsFolder settings;
};

Status<std::string> handle_file(ApplyContext& call, const OutputGroup& group) {
  const fs::path& output_folder = call.output_folder;
  const ModCatalogue& catalogue = call.catalogue;
  WrittenFiles& written = call.written;
  OutputFile file = group.file;
  auto target = resolve_output_target(output_folder, file);
  if (!target) return Err{std::move(target.error())};
  // The folder is made before the document is built, so it stays when this file fails. The
  // target is read and written through this one walk to it.
  auto folder = TargetFolder::open(target.value(), output_folder, true);
  if (!folder) return Err{std::move(folder.error())};
  // What the file is, judged now that the files before it have made their folders.
  auto in_settings = call.settings.holds(folder.value(), output_folder);
  if (!in_settings) return Err{std::move(in_settings.error())};
  if (in_settings.value() && file.kind == OutputKind::Plain)
    take_as_settings_file(file, target.value().filename().string());
  if (const std::optional<std::string>* earlier = written.find(folder.value())) {
    // An added settings file (the only groups without operations) that a group before it
    // wrote as the same mod's settings file already holds the defaults and the choices.
    if (group.ops.empty() && file.mod_id && *earlier == file.mod_id) return Unit{};
    return Err{
        format_path_error(target.value(), "already written by this command under another name")};
  }

  const bool settings = file.kind == OutputKind::ModSettings;
  Json document;
  if (file.kind == OutputKind::ModsFile) {
    auto built = build_mods_json(call.installed, group.ops);
    if (!built) return Err{std::move(built.error())};
    document = std::move(built.value());
  } else if (settings) {
    document = settings_document(catalogue, file, folder.value());
  } else {
    auto read = read_json_or_empty(folder.value());
    if (!read) return Err{std::move(read.error())};
    document = std::move(read.value());
  }

  if (file.kind != OutputKind::ModsFile) {
    JsonEdit edit(std::move(document));
    for (const WriteOp& op : group.ops) {
      std::string path = op.path.value_or(std::string{});
      if (settings) {
        // A path naming no option would replace the whole of "storage".
        auto in_storage = settings_document_path(path);
        if (!in_storage) continue;
        path = std::move(*in_storage);
      }
      if (!apply_write_op(edit, path, op)) return Err{too_deep_message(target.value())};
    }
    document = std::move(edit).finish();
  }
  if (settings) tidy_settings(document, catalogue, file);

  // Never a file longer than the next read takes (a document of deep chains grows many times
  // over in its two-space form).
  auto text = json::dump_pretty_within(document, kMaxFileBytes);
  if (!text) return Err{format_path_error(target.value(), too_large_text())};
  auto replaced = replace_file_atomic(folder.value(), *text);
  if (replaced) written.add(folder.value(), file.mod_id);
  return replaced;
}

}  // namespace

Status<std::string> apply_outputs(const std::string& output_root, const std::vector<WriteOp>& ops) {
  // The system would cut the folder's name short at a NUL.
  if (output_root.find('\0') != std::string::npos)
    return Err{"Output folder \"" + output_root + "\" must not hold a NUL character."};
  if (auto named = test_file_texts(ops); !named) return named;
  ApplyContext call;
  call.output_folder = output_folder_of(output_root);
  call.catalogue = load_builtin_manifests();
  // The folder "mods" is listed once; the settings files added here and "mods.json" both
  // take this listing.
  call.installed.folder = call.output_folder / kModsFolder;
  call.installed.ids = list_installed_mods(call.installed.folder);

  const OutputFileNames names(call.output_folder);
  std::vector<OutputGroup> groups = group_ops_by_file(ops, names);
  for (const std::string& id : call.installed.ids)
    if (call.catalogue.count(id) != 0) add_output_file(groups, mod_config_file_name(id), names);
  sort_output_files(groups);
  if (groups.empty()) return Unit{};
  if (auto there = test_output_folder(call.output_folder); !there) return there;
  if (auto settings = call.settings.look(call.output_folder); !settings) return settings;

  for (const OutputGroup& group : groups)
    if (auto handled = handle_file(call, group); !handled) return handled;
  return Unit{};
}

}  // namespace brackwell
