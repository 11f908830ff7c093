/*
 * Gathers write operations into one group per target file, classifies each file and works out its
 * path. Files are told apart by the name OutputFileNames gives, not by the text in the operation.
 * The text is kept beside that name because resolving a target checks the text but joins the name
 * to the folder. No state is held here: the caller's vector of groups passes from one function to
 * the next.
 */
#include "outputs/output_files.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_map>

#include "base/installation.hpp"
#include "base/relative_path.hpp"
#include "base/text_excerpt.hpp"
#include "mod_config/check_mod_config_write.hpp"

namespace brackwell {

namespace {

std::string relative_path_message(std::string_view file) {
  return "File path \"" + std::string(file) + "\" must be a relative path under the output folder.";
}

// The record of a file first named by `text`, whose one name is `name`.
OutputFile classify_output_file(std::string_view text, std::string name) {
  OutputFile file{std::string(text), std::move(name), OutputKind::Plain, std::nullopt};
  if (file.name == kModsFile) {
    file.kind = OutputKind::ModsFile;
  } else if (is_under_mod_config(file.name)) {
    file.kind = OutputKind::ModSettings;
    file.mod_id = mod_id_from_config_name(file.name);
  }
  return file;
}

}  // namespace

std::vector<OutputGroup> group_ops_by_file(const std::vector<WriteOp>& ops,
                                           const OutputFileNames& names) {
  std::vector<OutputGroup> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const WriteOp& op : ops) {
    std::string name = names.name_of(op.file);
    // The size is read before the push, so it is the index the new group will get; a repeated name
    // keeps its old index. Files a, b, a give 0, 1, 0, and the third operation joins the first
    // group.
    auto [it, inserted] = index.try_emplace(name, groups.size());
    if (inserted) groups.push_back({classify_output_file(op.file, std::move(name)), {}});
    groups[it->second].ops.push_back(op);
  }
  return groups;
}

// Text and name stay as they were, so the file still resolves to the same path; only its treatment
// changes.
void take_as_settings_file(OutputFile& file, std::string_view name_in_folder) {
  file.kind = OutputKind::ModSettings;
  file.mod_id =
      mod_id_from_config_name(std::string(kModConfigFolder) + "/" + std::string(name_in_folder));
}

Status<std::string> test_file_texts(const std::vector<WriteOp>& ops) {
  for (const WriteOp& op : ops)
    if (!fits_system_path(op.file))
      return Err{"File path \"" + text_excerpt(op.file) +
                 "\" is too long for the system to name: a path holds at most " +
                 std::to_string(kMaxPathBytes) + " bytes, and each of its parts at most " +
                 std::to_string(kMaxNameBytes) + "."};
  return Unit{};
}

void add_output_file(std::vector<OutputGroup>& groups, const std::string& file,
                     const OutputFileNames& names) {
  std::string name = names.name_of(file);
  // Compares names rather than texts, so another spelling of a grouped file adds nothing and that
  // group keeps its operations.
  for (const OutputGroup& group : groups)
    if (group.file.name == name) return;
  groups.push_back({classify_output_file(file, std::move(name)), {}});
}

void sort_output_files(std::vector<OutputGroup>& groups) {
  // Partitioning moves groups, so indexes into the vector taken earlier no longer hold.
  std::stable_partition(groups.begin(), groups.end(), [](const OutputGroup& group) {
    return group.file.kind != OutputKind::ModsFile;
  });
}

Result<std::filesystem::path, std::string> resolve_output_target(
    const std::filesystem::path& output_folder, const OutputFile& file) {
  // Tested before the empty name, so a text that fails both checks gets this message.
  if (!is_relative_path(file.text)) return Err{relative_path_message(file.text)};
  // Without a name the target is the output folder itself: a folder where the file should be.
  if (file.name.empty())
    return Err{format_path_error(output_folder,
                                 std::error_code(EISDIR, std::system_category()).message())};
  return output_folder / file.name;
}

}  // namespace brackwell
