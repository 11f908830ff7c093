// The target files of one apply_outputs call: grouping the operations by file, what each
// file is, the order in which the files are handled, and the test and resolution of their
// paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_file_names.hpp"
#include "base/result.hpp"
#include "wizard/write_op.hpp"

namespace brackwell {

// What a target file is to apply_outputs, told by its one name.
enum class OutputKind {
  ModsFile,     // "mods.json": built from the installed mods and the operations
  ModSettings,  // under "mod_config/": a mod's settings file, its writes kept to "storage"
  Plain,        // any other file: the operations applied to the document it holds
};

// One target file, classified once when its group is made: the text it was named by, its
// one name, its kind and, for a settings file "mod_config/<id>.json", the mod's id.
struct OutputFile {
  std::string text;  // as the first operation naming it gave it
  std::string name;  // OutputFileNames::name_of(text): the file's one name
  OutputKind kind = OutputKind::Plain;
  std::optional<std::string> mod_id;  // mod_id_from_config_name(name), for a settings file
};

// One target file and its operations in arrival order (none for an added settings file).
struct OutputGroup {
  OutputFile file;
  std::vector<WriteOp> ops;
};

// The file's one name (OutputFileNames: the file it reaches, in the output folder's own
// names) decides which group a file text belongs to and how the file is treated, so
// "./mods.json" is "mods.json", "mod_config//x.json" is x's settings file, and so is
// "cfg/x.json" through a link cfg -> mod_config. A file whose folder turns out, when it is
// written, to be the settings folder under another name is taken for a settings file then.

// Groups in order of first appearance. Texts with the same name reach one file and share
// one group, so no file is handled twice in one call.
std::vector<OutputGroup> group_ops_by_file(const std::vector<WriteOp>& ops,
                                           const OutputFileNames& names);

// Takes `file` for a settings file: what a target is whose folder turns out, when it is
// written, to be the settings folder under another name. The mod is the one its name in that
// folder gives, as under "mod_config/".
void take_as_settings_file(OutputFile& file, std::string_view name_in_folder);

// Fails, for the first file text that no system path could hold (fits_system_path), with
// 'File path "<text>" is too long for the system to name: a path holds at most 4096 bytes,
// and each of its parts at most 255.' (the text as an excerpt).
Status<std::string> test_file_texts(const std::vector<WriteOp>& ops);

// Appends an empty group for `file` unless a group of the same name exists.
void add_output_file(std::vector<OutputGroup>& groups, const std::string& file,
                     const OutputFileNames& names);

// Stable: "mods.json" (its one name) last, the others in their order.
void sort_output_files(std::vector<OutputGroup>& groups);

// The output folder joined with the file's one name, once is_relative_path accepts its
// text. Fails with 'File path "<text>" must be a relative path under the output folder.'
// when the text is not relative, and with "<output folder>: Is a directory" when it names
// no file below the folder but the folder itself (such as "." or "./").
Result<std::filesystem::path, std::string> resolve_output_target(
    const std::filesystem::path& output_folder, const OutputFile& file);

}  // namespace brackwell
