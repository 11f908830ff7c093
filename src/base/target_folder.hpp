// The walk to a file below the installation folder that no link leads out of, and the
// folder it reaches, held open for the reads and writes of that file.
#pragma once

#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace brackwell {

// `inside` below is the folder every write must stay in (the installation folder): the
// target must be a path below it, and the way to the target must stay within it. The way is
// walked one name at a time, each folder opened relative to the one before without following
// a link; a link on the way is read and its text walked in its place, so a link whose text
// leads out of `inside` (also by ".." above it) is never followed. Such a way fails with
// "<target>: outside the installation folder" and makes nothing. A link that is the target
// itself is replaced, not followed.

// What a file or folder is, whatever name reaches it: its device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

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
                                                const std::filesystem::path& inside, bool create);

  TargetFolder(TargetFolder&&) noexcept;
  TargetFolder& operator=(TargetFolder&&) noexcept;
  ~TargetFolder();

  // The target's bytes, any bytes. A link at the target is walked like the way to it: when
  // its file lies outside, that file is never opened and the answer is no bytes with
  // `outside` set. No file there (also a dangling link, a link loop) is no bytes. Fails with
  // "<target>: <error>": the system's error text (a folder at the target reads as "Is a
  // directory"), or "not a regular file" for a pipe, socket or device.
  Result<TargetBytes, std::string> read() const;

  // The target's folder, open for reading: what the target's name is made and replaced in.
  int descriptor() const;
  // What the target's folder is; none when the system cannot tell.
  std::optional<FileIdentity> folder_identity() const;
  const std::filesystem::path& target() const { return target_; }

 private:
  struct HeldFolders;
  TargetFolder(std::unique_ptr<HeldFolders> held, std::filesystem::path target);
  std::unique_ptr<HeldFolders> held_;
  std::filesystem::path target_;
};

// What the folder `folder`, a path below `inside` or `inside` itself, is when walked as
// TargetFolder::open walks (nothing made); none when the walk fails or ends elsewhere than
// at a folder.
std::optional<FileIdentity> folder_identity(const std::filesystem::path& folder,
                                            const std::filesystem::path& inside);

// The name below `inside` of the file a write of `target` reaches, as the file system holds
// it: the real folders its way passes through (a link on the way replaced by where it leads,
// a ".." by the folder above), the folders still missing as `target` names them, then the
// target's own name (a link there is what a write replaces, so it is not followed). With
// `as_folder`, `target` is a folder and its last name is walked too. Nothing is made.
// Fails as TargetFolder::open does, and with the system's error where a link on the way
// leads nowhere.
Result<std::string, std::string> reached_name(const std::filesystem::path& target,
                                              const std::filesystem::path& inside,
                                              bool as_folder = false);

}  // namespace brackwell
