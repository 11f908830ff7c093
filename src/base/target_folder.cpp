#include "base/target_folder.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_descriptor.hpp"
#include "base/installation.hpp"
#include "base/relative_path.hpp"
#include "base/text_file.hpp"

namespace brackwell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutside = "outside the installation folder";
// Links followed on one walk before it counts as a loop, as the system counts them.
constexpr int kMaxLinks = 40;
// Opens of one name retried while another process changes what stands there.
constexpr int kMaxRetries = 100;

fs::path without_trailing_separator(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// One name still to walk; names from the text of a link are never created.
struct NameToWalk {
  std::string name;
  bool may_create;
};

// Why a walk stopped short.
struct WalkStop {
  bool outside = false;
  int error = 0;
  bool at_file = false;  // the error came from opening the last name as a file
};

// Where a walk stands: the folders walked so far, the installation folder first, each after
// it under its real name, and how far a link's text has taken the walk above the
// installation folder: `above` names up its real path.
struct WalkedWay {
  std::vector<FileDescriptor> folders;
  std::vector<std::string> names;  // of folders[1], folders[2], ...
  const std::vector<std::string>* root_parts;
  std::size_t above = 0;

  void enter(int fd, std::string name) {
    folders.emplace_back(fd);
    names.push_back(std::move(name));
  }
  void leave() {
    folders.pop_back();
    names.pop_back();
  }
  void back_to_root() {
    folders.resize(1);
    names.clear();
  }
};

// How a walk ends: at a folder (with `create`, its missing folders made), at the last
// name opened as a file, or, with `missing`, at the last folder that exists, the names of
// the folders still missing put in `missing`.
struct WalkEnd {
  bool create = false;
  bool file = false;
  std::vector<std::string>* missing = nullptr;
};

// The text of the link `name` in `folder`; its errno when there is none.
Result<std::string, int> read_link(int folder, const std::string& name) {
  std::string text(PATH_MAX + 1, '\0');
  const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
  if (n < 0) return Err{errno};
  if (static_cast<std::size_t>(n) >= text.size()) return Err{ENAMETOOLONG};
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// Puts the names of a link's text in front of the names still to walk. An absolute text
// starts again at the top of the file system, that is above the installation folder.
void splice_link(WalkedWay& at, const std::string& text, std::deque<NameToWalk>& names) {
  std::vector<NameToWalk> spliced;
  for (std::string_view part : split_path(text, "/"))
    if (!part.empty()) spliced.push_back({std::string(part), false});
  names.insert(names.begin(), spliced.begin(), spliced.end());
  if (!text.empty() && text.front() == '/') {
    at.back_to_root();
    at.above = at.root_parts->size();
  }
}

// The names of the missing folder `first` and of those still to walk below it: all named
// by the target, none of them "..". A name from a link's text, or a "..", is a way that
// leads nowhere: false.
bool take_missing(const NameToWalk& first, const std::deque<NameToWalk>& rest,
                  std::vector<std::string>& missing) {
  missing.push_back(first.name);
  for (const NameToWalk& next : rest) {
    if (next.name.empty() || next.name == ".") continue;
    if (!next.may_create || next.name == "..") return false;
    missing.push_back(next.name);
  }
  return true;
}

// Opens one name of the walk in the folder the walk stands in: a folder entered, a file
// answered, a link's text spliced in front of `names`, or a missing folder made. False with
// `stop` set when the walk ends there; true once the name is dealt with.
bool step(WalkedWay& at, const NameToWalk& part, std::deque<NameToWalk>& names, WalkEnd end,
          int& links, Result<FileDescriptor, WalkStop>& stop) {
  const bool open_file = end.file && names.empty();
  for (int tries = 0;; ++tries) {
    const int top = at.folders.back().get();
    const int flags = open_file ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                                : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::openat(top, part.name.c_str(), flags);
    if (fd >= 0) {
      if (!open_file) {
        at.enter(fd, part.name);
        return true;
      }
      stop = FileDescriptor(fd);
      return false;
    }
    const int error = errno;
    const auto fail = [&stop](WalkStop why) {
      stop = Err{why};
      return false;
    };
    if (tries >= kMaxRetries) return fail({.error = error, .at_file = open_file});
    if (error == ENOENT && part.may_create && !open_file) {
      if (end.missing) {
        if (!take_missing(part, names, *end.missing)) return fail({.error = ENOENT});
        names.clear();
        return true;
      }
      // mkdirat never follows a link standing at the name: it fails with EEXIST instead.
      if (end.create) {
        if (::mkdirat(top, part.name.c_str(), 0777) != 0 && errno != EEXIST)
          return fail({.error = errno});
        continue;
      }
    }
    if (error != ENOTDIR && error != ELOOP) return fail({.error = error, .at_file = open_file});
    auto text = read_link(top, part.name);
    if (text) {
      if (++links > kMaxLinks) return fail({.error = ELOOP});
      splice_link(at, text.value(), names);
      return true;
    }
    if (text.error() == EINVAL) {
      // Not a link: a file where a folder belongs, unless a folder or a link stands there
      // by now.
      struct stat info {};
      if (!open_file && ::fstatat(top, part.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode))
        return fail({.error = ENOTDIR});
      continue;
    }
    if (text.error() != ENOENT) return fail({.error = text.error()});
  }
}

// Walks `names` from where `at` stands, one name at a time: each folder is opened relative
// to the one before with O_NOFOLLOW, and a link is read and its text walked in its place.
// ".." goes back to the folder walked before; above the installation folder only the names
// of its own real path lead back in, anything else is outside. With `end.file`, the last
// name is opened for reading instead and answered; otherwise the walk ends at a folder,
// which is the last of `at.folders`.
Result<FileDescriptor, WalkStop> walk(WalkedWay& at, std::deque<NameToWalk> names, WalkEnd end) {
  int links = 0;
  const std::vector<std::string>& root = *at.root_parts;
  Result<FileDescriptor, WalkStop> stop = FileDescriptor();
  while (!names.empty()) {
    const NameToWalk part = std::move(names.front());
    names.pop_front();
    if (part.name.empty() || part.name == ".") continue;
    if (part.name == "..") {
      if (at.above > 0 || at.folders.size() == 1) {
        at.above = std::min(at.above + 1, root.size());
      } else {
        at.leave();
      }
      continue;
    }
    if (at.above > 0) {
      if (part.name != root[root.size() - at.above]) return Err{WalkStop{.outside = true}};
      --at.above;
      continue;
    }
    if (!step(at, part, names, end, links, stop)) return stop;
  }
  if (at.above > 0) return Err{WalkStop{.outside = true}};
  if (end.file) return Err{WalkStop{.error = EISDIR, .at_file = true}};
  return FileDescriptor();
}

std::optional<FileIdentity> identity_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// The parts of an absolute, canonical path.
std::vector<std::string> parts_of(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path())
    if (!part.empty() && part != ".") parts.push_back(part.string());
  return parts;
}

// The walk from `inside` to `folder`, a path below it.
struct WayToFolder {
  std::vector<std::string> root_parts;
  WalkedWay at;
};

Result<std::unique_ptr<WayToFolder>, std::string> walk_to_folder(const fs::path& target,
                                                                 const fs::path& folder,
                                                                 const fs::path& inside,
                                                                 WalkEnd end) {
  const fs::path base = inside.empty() ? fs::path(".") : without_trailing_separator(inside);
  std::error_code ec;
  const fs::path real_root = fs::canonical(base, ec);
  if (ec) return Err{format_path_error(target, ec)};
  fs::path below =
      inside.empty() ? folder : without_trailing_separator(folder).lexically_relative(base);
  if (inside.empty() && below.empty()) below = ".";
  if (below.empty() || *below.begin() == "..") return Err{format_path_error(target, kOutside)};

  auto way = std::make_unique<WayToFolder>();
  way->root_parts = parts_of(real_root);
  way->at.root_parts = &way->root_parts;
  int root = ::open(real_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return Err{format_os_error(target, errno)};
  way->at.folders.emplace_back(root);
  std::deque<NameToWalk> names;
  for (const fs::path& part : below) names.push_back({part.string(), true});
  auto walked = walk(way->at, std::move(names), end);
  if (!walked) {
    const WalkStop& stop = walked.error();
    return Err{stop.outside ? format_path_error(target, kOutside)
                            : format_os_error(target, stop.error)};
  }
  return way;
}

}  // namespace

struct TargetFolder::HeldFolders {
  FileDescriptor folder;  // the target's folder, open for the writes beside the target
  // The installation folder's real path, and the way walked from it.
  std::unique_ptr<WayToFolder> way;
};

TargetFolder::TargetFolder(std::unique_ptr<HeldFolders> held, fs::path target)
    : held_(std::move(held)), target_(std::move(target)) {}
TargetFolder::TargetFolder(TargetFolder&&) noexcept = default;
TargetFolder& TargetFolder::operator=(TargetFolder&&) noexcept = default;
TargetFolder::~TargetFolder() = default;

Result<TargetFolder, std::string> TargetFolder::open(const fs::path& target, const fs::path& inside,
                                                     bool create) {
  auto way = walk_to_folder(target, target.parent_path(), inside, {.create = create});
  if (!way) return Err{std::move(way.error())};
  auto held = std::make_unique<HeldFolders>();
  held->way = std::move(way.value());
  int fd = ::openat(held->way->at.folders.back().get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err{format_os_error(target, errno)};
  held->folder = FileDescriptor(fd);
  return TargetFolder(std::move(held), target);
}

Result<TargetBytes, std::string> TargetFolder::read() const {
  const std::string name = target_.filename().string();
  // The link at the target, if any, is walked from a copy of the way to the folder.
  WalkedWay at{{}, {}, &held_->way->root_parts};
  for (const FileDescriptor& folder : held_->way->at.folders) {
    int copy = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return Err{format_os_error(target_, errno)};
    at.folders.emplace_back(copy);
  }
  at.names = held_->way->at.names;
  auto opened = walk(at, {NameToWalk{name, false}}, {.file = true});
  if (!opened) {
    const WalkStop& stop = opened.error();
    if (stop.outside) return TargetBytes{std::nullopt, true};
    // As for a path whose attributes cannot be had: nothing there.
    if (!stop.at_file || stop.error == ENOENT) return TargetBytes{};
    return Err{format_os_error(target_, stop.error)};
  }
  auto bytes = read_open_file(opened.value().release(), target_);
  if (!bytes) return Err{std::move(bytes.error())};
  return TargetBytes{std::move(bytes).value(), false};
}

int TargetFolder::descriptor() const { return held_->folder.get(); }

std::optional<FileIdentity> TargetFolder::folder_identity() const {
  return identity_of(held_->folder.get());
}

std::optional<FileIdentity> folder_identity(const fs::path& folder, const fs::path& inside) {
  auto way = walk_to_folder(folder, folder, inside, {});
  if (!way) return std::nullopt;
  return identity_of(way.value()->at.folders.back().get());
}

Result<std::string, std::string> reached_name(const fs::path& target, const fs::path& inside,
                                              bool as_folder) {
  std::vector<std::string> missing;
  const fs::path folder = as_folder ? target : target.parent_path();
  auto way = walk_to_folder(target, folder, inside, {.missing = &missing});
  if (!way) return Err{std::move(way.error())};
  std::string name;
  const auto append = [&name](const std::string& part) {
    if (!name.empty()) name += '/';
    name += part;
  };
  for (const std::string& part : way.value()->at.names) append(part);
  for (const std::string& part : missing) append(part);
  if (!as_folder) append(without_trailing_separator(target).filename().string());
  return name;
}

}  // namespace brackwell
