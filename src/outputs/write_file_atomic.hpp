// Atomic replacement of a file: a reader of the target sees either its old bytes or the
// whole new content, never a mixture.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace brackwell {

// The first choice of sibling the content is written to: the target with the extension of
// its last name replaced by "tmp" ("x.json" -> "x.tmp", "notes" -> "notes.tmp"). When that
// would be the target itself (a target named "x.tmp"), "tmp" is appended instead
// ("x.tmp.tmp"). When anything already stands at that name, or the name is longer than
// the folder takes, a free name beside it is used ("x.k2v9q0re.tmp", the first part
// shortened to fit).
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// `inside` below, when given, is the folder every write must stay in (the installation
// folder): the target must be a path below it, and the way to the target must stay within
// it. The way is walked one name at a time, each folder opened relative to the one before
// without following a link; a link on the way is read and its text walked in its place, so
// a link whose text leads out of `inside` (also by ".." above it) is never followed. Such a
// way fails with "<target>: outside the installation folder" and makes nothing. A link that
// is the target itself is replaced, not followed.

// What stood at a target before it is written back.
struct TargetBytes {
  std::optional<std::string> bytes;  // none: no file there
  bool outside = false;  // no bytes because the target is a link whose file lies outside
};

// The folder that holds a target, reached by one walk and held open: the target is read,
// and its temporary made and renamed, relative to this folder, so that a folder on the way
// swapped for a link after the walk changes nothing.
class TargetFolder {
 public:
  // The walk to the target's folder; with `create`, its missing folders are made on the
  // way (never at the place a link names). Fails with "<target>: <system error>" or the
  // outside message.
  static Result<TargetFolder, std::string> open(const std::filesystem::path& target,
                                                const std::optional<std::filesystem::path>& inside,
                                                bool create);

  TargetFolder(TargetFolder&&) noexcept;
  TargetFolder& operator=(TargetFolder&&) noexcept;
  ~TargetFolder();

  // The target's bytes, any bytes. A link at the target is walked like the way to it: when
  // its file lies outside, that file is never opened and the answer is no bytes with
  // `outside` set. No file there (also a dangling link, a link loop) is no bytes. Fails with
  // "<target>: <error>": the system's error text (a folder at the target reads as "Is a
  // directory"), or "not a regular file" for a pipe, socket or device.
  Result<TargetBytes, std::string> read() const;

  // Writes `content` to a temporary file of its own beside the target (always a new regular
  // file: never an existing file, never through a link, never a FIFO), flushes it to disk,
  // renames it over the target and flushes the folder, so that the new content is the
  // target's once success is answered. The new file keeps the permission bits of the file it
  // replaces; a target no one may write is refused with "<target>: Permission denied".
  // Fails with "<temporary>: <error>" (the temporary actually used) when writing fails, or
  // "<target>: <error>" when the rename or the folder's flush fails; a temporary this call
  // made is removed on any failure, and the target keeps its old bytes when the rename did
  // not happen.
  Status<std::string> replace(std::string_view content) const;

 private:
  struct Walk;
  TargetFolder(std::unique_ptr<Walk> walk, std::filesystem::path target);
  std::unique_ptr<Walk> walk_;
  std::filesystem::path target_;
};

// Makes the target's folder with its missing parents and replaces the target through that one
// walk (TargetFolder::open, then replace).
Status<std::string> write_file_atomic(
    const std::filesystem::path& target, std::string_view content,
    const std::optional<std::filesystem::path>& inside = std::nullopt);

}  // namespace brackwell
