#include "outputs/output_files.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_map>

#include "base/installation.hpp"
#include "base/relative_path.hpp"
#include "mod_config/check_mod_config_write.hpp"

namespace brackwell {

namespace {

// The pieces between slashes and backslashes, empty ones included.
std::vector<std::string_view> path_parts(std::string_view file) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = file.find_first_of("/\\", start);
    if (sep == std::string_view::npos) {
      parts.push_back(file.substr(start));
      return parts;
    }
    parts.push_back(file.substr(start, sep - start));
    start = sep + 1;
  }
}

std::string relative_path_message(std::string_view file) {
  return "File path \"" + std::string(file) + "\" must be a relative path under the output folder.";
}

// The record of a file first named by `text`, whose normalised name is `name`.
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

std::string normalised_file_name(std::string_view file) { return normalised_relative_path(file); }

std::vector<OutputGroup> group_ops_by_file(const std::vector<WriteOp>& ops) {
  std::vector<OutputGroup> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const WriteOp& op : ops) {
    std::string name = normalised_file_name(op.file);
    auto [it, inserted] = index.try_emplace(name, groups.size());
    if (inserted) groups.push_back({classify_output_file(op.file, std::move(name)), {}});
    groups[it->second].ops.push_back(op);
  }
  return groups;
}

void add_output_file(std::vector<OutputGroup>& groups, const std::string& file) {
  std::string name = normalised_file_name(file);
  for (const OutputGroup& group : groups)
    if (group.file.name == name) return;
  groups.push_back({classify_output_file(file, std::move(name)), {}});
}

void sort_output_files(std::vector<OutputGroup>& groups) {
  std::stable_partition(groups.begin(), groups.end(), [](const OutputGroup& group) {
    return group.file.kind != OutputKind::ModsFile;
  });
}

Result<std::filesystem::path, std::string> resolve_output_target(
    const std::filesystem::path& output_folder, std::string_view file) {
  if (!is_relative_path(file)) return Err{relative_path_message(file)};
  std::filesystem::path target = output_folder;
  bool named = false;
  for (std::string_view part : path_parts(file)) {
    if (part.empty() || part == ".") continue;
    target /= std::filesystem::path(std::string(part));
    named = true;
  }
  // Without a name the target is the output folder itself: a folder where the file should be.
  if (!named)
    return Err{format_path_error(output_folder,
                                 std::error_code(EISDIR, std::system_category()).message())};
  return target;
}

}  // namespace brackwell
