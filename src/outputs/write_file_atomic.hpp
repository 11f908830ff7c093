// Atomic replacement of a file: a reader of the target sees either its old bytes or the
// whole new content, never a mixture.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace brackwell {

// The sibling the content is written to first: the target with the extension of its last
// name replaced by "tmp" ("x.json" -> "x.tmp", "notes" -> "notes.tmp"). When that would be
// the target itself (a target named "x.tmp"), "tmp" is appended instead ("x.tmp.tmp").
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Creates the target's folder with its parents. Fails with "<target>: <system error>".
Status<std::string> create_target_folder(const std::filesystem::path& target);

// Writes `content` to the temporary sibling, flushes it to disk and renames it over the
// target. Fails with "<temporary>: <error>" when writing fails (the temporary is left
// behind), or "<target>: <error>" when the rename fails (the temporary is removed first);
// the target keeps its old bytes either way. Does not create the target's folder.
Status<std::string> replace_file_atomic(const std::filesystem::path& target,
                                        std::string_view content);

// create_target_folder() then replace_file_atomic().
Status<std::string> write_file_atomic(const std::filesystem::path& target,
                                      std::string_view content);

}  // namespace brackwell
