// Atomic replacement of a file: a reader of the target sees either its old bytes or the
// whole new content, never a mixture.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/target_folder.hpp"

namespace brackwell {

// The first choice of sibling the content is written to: the target with the extension of
// its last name replaced by "tmp" ("x.json" -> "x.tmp", "notes" -> "notes.tmp"). When that
// would be the target itself (a target named "x.tmp"), "tmp" is appended instead
// ("x.tmp.tmp"). When anything already stands at that name, or the name is longer than
// the folder takes, a free name beside it is used ("x.k2v9q0re.tmp", the first part
// shortened to fit).
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes `content` to a temporary file of its own beside the folder's target (always a new
// regular file: never an existing file, never through a link, never a FIFO), flushes it to
// disk, renames it over the target and flushes the folder, so that the new content is the
// target's once success is answered. The new file keeps the permission bits of the file it
// replaces, never its set-user-id and set-group-id bits; a target no one may write is
// refused with "<target>: Permission denied". Fails with "<temporary>: <error>" (the temporary
// actually used) when writing fails, or
// "<target>: <error>" when the rename or the folder's flush fails; a temporary this call
// made is removed on any failure, and the target keeps its old bytes when the rename did
// not happen.
Status<std::string> replace_file_atomic(const TargetFolder& folder, std::string_view content);

// Makes the target's folder with its missing parents and replaces the target through that one
// walk (TargetFolder::open within `inside`, then replace_file_atomic).
Status<std::string> write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                      const std::filesystem::path& inside);

}  // namespace brackwell
