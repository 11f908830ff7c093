// Atomic replacement of a file: a reader of the target sees either its old bytes or the
// whole new content, never a mixture.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace brackwell {

// The first choice of sibling the content is written to: the target with the extension of
// its last name replaced by "tmp" ("x.json" -> "x.tmp", "notes" -> "notes.tmp"). When that
// would be the target itself (a target named "x.tmp"), "tmp" is appended instead
// ("x.tmp.tmp"). When anything already stands at that name, a free name beside it is used.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// `inside` below, when given, is the folder every write must stay in (the installation
// folder): the target must be a path below it, and each folder on the way to the target,
// its links resolved, must lie within the real path of `inside`; otherwise the call fails
// with "<target>: outside the installation folder" and makes nothing. A link that is the
// target itself is replaced, not followed.

// Creates the target's folder with its parents. Fails with "<target>: <system error>".
Status<std::string> create_target_folder(const std::filesystem::path& target,
                                         const std::optional<std::filesystem::path>& inside = std::nullopt);

// Writes `content` to a temporary file of its own beside the target (always a new regular
// file: never an existing file, never through a link, never a FIFO), flushes it to disk
// and renames it over the target. The new file keeps the permission bits of the file it
// replaces; a target no one may write is refused with "<target>: Permission denied".
// Fails with "<temporary>: <error>" (the temporary actually used) when writing fails (the
// temporary is left behind), or "<target>: <error>" when the rename fails (the temporary
// is removed first); the target keeps its old bytes either way. Does not create the
// target's folder.
Status<std::string> replace_file_atomic(const std::filesystem::path& target,
                                        std::string_view content,
                                        const std::optional<std::filesystem::path>& inside = std::nullopt);

// create_target_folder() then replace_file_atomic().
Status<std::string> write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                      const std::optional<std::filesystem::path>& inside = std::nullopt);

}  // namespace brackwell
