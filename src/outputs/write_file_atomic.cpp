#include "outputs/write_file_atomic.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "base/installation.hpp"
#include "base/text_file.hpp"

namespace brackwell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutside = "outside the installation folder";
// Free names tried beside the first choice of temporary before giving up.
constexpr int kTemporaryAttempts = 100;
// Links followed on one walk before it counts as a loop, as the system counts them.
constexpr int kMaxLinks = 40;
// Opens of one name retried while another process changes what stands there.
constexpr int kMaxRetries = 100;
// The name limit assumed when the folder does not say its own.
constexpr long kDefaultNameMax = 255;

std::string failure(const fs::path& path, const std::error_code& ec) {
  return format_path_error(path, ec.message());
}

std::string failure(const fs::path& path, int error) {
  return failure(path, std::error_code(error, std::system_category()));
}

// An open file descriptor, closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now, for callers that need the result of close().
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

fs::path without_trailing_separator(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// One name still to walk; names from the text of a link are never created.
struct Part {
  std::string name;
  bool may_create;
};

// Why a walk stopped short.
struct Stop {
  bool outside = false;
  int error = 0;
  bool at_file = false;  // the error came from opening the last name as a file
};

// The folders walked so far, the installation folder first, and where the walk stands when
// a link's text has taken it above that folder: `above` names up its real path.
struct Position {
  std::vector<Fd> folders;
  const std::vector<std::string>* root_parts;
  std::size_t above = 0;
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
void splice_link(Position& at, const std::string& text, std::deque<Part>& parts) {
  std::vector<Part> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    if (slash > start) names.push_back({text.substr(start, slash - start), false});
    start = slash + 1;
  }
  parts.insert(parts.begin(), names.begin(), names.end());
  if (!text.empty() && text.front() == '/') {
    at.folders.resize(1);
    at.above = at.root_parts->size();
  }
}

// Walks `parts` from where `at` stands, one name at a time: each folder is opened relative
// to the one before with O_NOFOLLOW, and a link is read and its text walked in its place.
// ".." goes back to the folder walked before; above the installation folder only the names
// of its own real path lead back in, anything else is outside. With `file`, the last name
// is opened for reading instead and answered; without, the walk ends at a folder, which is
// the last of `at.folders`.
Result<Fd, Stop> walk(Position& at, std::deque<Part> parts, bool create, bool file) {
  int links = 0;
  const std::vector<std::string>& root = *at.root_parts;
  while (!parts.empty()) {
    const Part part = std::move(parts.front());
    parts.pop_front();
    if (part.name.empty() || part.name == ".") continue;
    if (part.name == "..") {
      if (at.above > 0 || at.folders.size() == 1) {
        at.above = std::min(at.above + 1, root.size());
      } else {
        at.folders.pop_back();
      }
      continue;
    }
    if (at.above > 0) {
      if (part.name != root[root.size() - at.above]) return Err{Stop{.outside = true}};
      --at.above;
      continue;
    }
    const bool open_file = file && parts.empty();
    for (int tries = 0;; ++tries) {
      const int top = at.folders.back().get();
      const int flags = open_file ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                                  : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      const int fd = ::openat(top, part.name.c_str(), flags);
      if (fd >= 0) {
        if (open_file) return Fd(fd);
        at.folders.emplace_back(fd);
        break;
      }
      const int error = errno;
      if (tries >= kMaxRetries) return Err{Stop{.error = error, .at_file = open_file}};
      if (error == ENOENT && create && part.may_create && !open_file) {
        // mkdirat never follows a link standing at the name: it fails with EEXIST instead.
        if (::mkdirat(top, part.name.c_str(), 0777) != 0 && errno != EEXIST)
          return Err{Stop{.error = errno}};
        continue;
      }
      if (error != ENOTDIR && error != ELOOP)
        return Err{Stop{.error = error, .at_file = open_file}};
      auto text = read_link(top, part.name);
      if (text) {
        if (++links > kMaxLinks) return Err{Stop{.error = ELOOP}};
        splice_link(at, text.value(), parts);
        break;
      }
      if (text.error() == EINVAL) {
        // Not a link: a file where a folder belongs, unless a folder or a link stands there
        // by now.
        struct stat info {};
        if (!open_file && ::fstatat(top, part.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode))
          return Err{Stop{.error = ENOTDIR}};
        continue;
      }
      if (text.error() != ENOENT) return Err{Stop{.error = text.error()}};
    }
  }
  if (at.above > 0) return Err{Stop{.outside = true}};
  if (file) return Err{Stop{.error = EISDIR, .at_file = true}};
  return Fd();
}

std::string random_suffix(std::mt19937_64& random) {
  static constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string suffix(8, '0');
  for (char& c : suffix) c = kLetters[pick(random)];
  return suffix;
}

// A free name beside `first`: its stem, a dot, eight random letters and ".tmp", the stem
// shortened (by whole UTF-8 letters) so that the name stays within `name_max` bytes.
fs::path free_name(const fs::path& first, std::mt19937_64& random, std::size_t name_max) {
  std::string stem = first.stem().string();
  const std::string tail = "." + random_suffix(random) + ".tmp";
  if (stem.size() + tail.size() > name_max) {
    std::size_t cut = name_max > tail.size() ? name_max - tail.size() : 0;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  fs::path candidate = first;
  candidate.replace_filename(stem + tail);
  return candidate;
}

struct Temporary {
  Fd fd;
  fs::path path;  // as shown in messages: beside the target as the caller named it
  dev_t device = 0;
  ino_t inode = 0;
};

// A new regular file made by this call: the first choice of name, or when anything at all
// stands there (a file, a folder, a link, a FIFO) or the name is too long for the folder, a
// free name beside it such as "x.k2v9q0re.tmp". Never opens what it did not create, never
// follows a link, never waits.
Result<Temporary, std::string> create_temporary(int folder, const fs::path& first) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  long limit = ::fpathconf(folder, _PC_NAME_MAX);
  if (limit <= 0) limit = kDefaultNameMax;
  const auto name_max = static_cast<std::size_t>(limit);
  fs::path candidate = first;
  std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string name = candidate.filename().string();
    if (name.size() <= name_max) {
      int fd = ::openat(folder, name.c_str(), kFlags, 0666);
      if (fd >= 0) {
        Temporary made{Fd(fd), candidate};
        struct stat info {};
        if (::fstat(fd, &info) == 0) {
          made.device = info.st_dev;
          made.inode = info.st_ino;
        }
        return made;
      }
      if (errno != EEXIST) return Err{failure(candidate, errno)};
    }
    candidate = free_name(first, random, name_max);
  }
  return Err{failure(first, EEXIST)};
}

// Removes the temporary this call made, when its name still holds that file.
void remove_temporary(int folder, const Temporary& made) {
  const std::string name = made.path.filename().string();
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_dev == made.device && info.st_ino == made.inode)
    ::unlinkat(folder, name.c_str(), 0);
}

// Writes the whole content and flushes it to the device, so that the rename that follows
// can never publish a file whose bytes are still only in memory.
std::error_code write_and_sync(Fd& fd, std::string_view content) {
  std::error_code ec;
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = {errno, std::system_category()};
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!ec && ::fsync(fd.get()) != 0) ec = {errno, std::system_category()};
  if (fd.close() != 0 && !ec) ec = {errno, std::system_category()};
  return ec;
}

Status<std::string> replace_in_folder(int folder, const fs::path& target,
                                      std::string_view content) {
  const std::string name = target.filename().string();
  // The new file takes the permission bits of the one it replaces. A target no one may write
  // is read-only: refused even for root, as a rename would replace it whatever its bits.
  // A link at the target is replaced itself, with the usual bits.
  std::optional<mode_t> mode;
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Err{failure(target, EACCES)};
    mode = info.st_mode & 07777;
  }

  auto temporary = create_temporary(folder, temporary_path_for(target));
  if (!temporary) return Err{std::move(temporary.error())};
  Temporary& made = temporary.value();
  const auto failed = [&](std::string message) {
    remove_temporary(folder, made);
    return Err{std::move(message)};
  };
  if (mode && ::fchmod(made.fd.get(), *mode) != 0) return failed(failure(made.path, errno));
  if (std::error_code ec = write_and_sync(made.fd, content)) return failed(failure(made.path, ec));

  const std::string made_name = made.path.filename().string();
  if (::renameat(folder, made_name.c_str(), folder, name.c_str()) != 0)
    return failed(failure(target, errno));
  // The rename is only durable once the folder itself is on the device. A file system that
  // cannot flush a folder says EINVAL and has nothing more to do.
  if (::fsync(folder) != 0 && errno != EINVAL) return Err{failure(target, errno)};
  return Unit{};
}

// The parts of an absolute, canonical path.
std::vector<std::string> parts_of(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path())
    if (!part.empty() && part != ".") parts.push_back(part.string());
  return parts;
}

}  // namespace

struct TargetFolder::Walk {
  Fd folder;  // the target's folder, open for the writes beside the target
  bool confined = false;
  // When confined: the installation folder's real path, and the folders walked from it.
  std::vector<std::string> root_parts;
  std::vector<Fd> folders;
};

TargetFolder::TargetFolder(std::unique_ptr<Walk> walk, fs::path target)
    : walk_(std::move(walk)), target_(std::move(target)) {}
TargetFolder::TargetFolder(TargetFolder&&) noexcept = default;
TargetFolder& TargetFolder::operator=(TargetFolder&&) noexcept = default;
TargetFolder::~TargetFolder() = default;

Result<TargetFolder, std::string> TargetFolder::open(const fs::path& target,
                                                     const std::optional<fs::path>& inside,
                                                     bool create) {
  auto result = std::make_unique<Walk>();
  const fs::path folder = target.parent_path();
  if (!inside) {
    if (create && !folder.empty()) {
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec) return Err{failure(target, ec)};
    }
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Err{failure(temporary_path_for(target), errno)};
    result->folder = Fd(fd);
    return TargetFolder(std::move(result), target);
  }

  const fs::path base = inside->empty() ? fs::path(".") : without_trailing_separator(*inside);
  std::error_code ec;
  const fs::path real_root = fs::canonical(base, ec);
  if (ec) return Err{failure(target, ec)};
  fs::path below =
      inside->empty() ? folder : without_trailing_separator(folder).lexically_relative(base);
  if (inside->empty() && below.empty()) below = ".";
  if (below.empty() || *below.begin() == "..") return Err{format_path_error(target, kOutside)};

  result->confined = true;
  result->root_parts = parts_of(real_root);
  int root = ::open(real_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return Err{failure(target, errno)};
  Position at{{}, &result->root_parts};
  at.folders.emplace_back(root);
  std::deque<Part> parts;
  for (const fs::path& part : below) parts.push_back({part.string(), true});
  auto walked = walk(at, std::move(parts), create, false);
  if (!walked) {
    const Stop& stop = walked.error();
    return Err{stop.outside ? format_path_error(target, kOutside) : failure(target, stop.error)};
  }
  int fd = ::openat(at.folders.back().get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err{failure(target, errno)};
  result->folder = Fd(fd);
  result->folders = std::move(at.folders);
  return TargetFolder(std::move(result), target);
}

Result<TargetBytes, std::string> TargetFolder::read() const {
  const std::string name = target_.filename().string();
  Fd file;
  if (!walk_->confined) {
    int fd = ::openat(walk_->folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return TargetBytes{};
      return Err{failure(target_, errno)};
    }
    file = Fd(fd);
  } else {
    // The link at the target, if any, is walked from a copy of the way to the folder.
    Position at{{}, &walk_->root_parts};
    for (const Fd& folder : walk_->folders) {
      int copy = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
      if (copy < 0) return Err{failure(target_, errno)};
      at.folders.emplace_back(copy);
    }
    auto opened = walk(at, {Part{name, false}}, false, true);
    if (!opened) {
      const Stop& stop = opened.error();
      if (stop.outside) return TargetBytes{std::nullopt, true};
      // As for a path whose attributes cannot be had: nothing there.
      if (!stop.at_file || stop.error == ENOENT) return TargetBytes{};
      return Err{failure(target_, stop.error)};
    }
    file = std::move(opened.value());
  }
  auto bytes = read_open_file(file.release(), target_);
  if (!bytes) return Err{std::move(bytes.error())};
  return TargetBytes{std::move(bytes).value(), false};
}

Status<std::string> TargetFolder::replace(std::string_view content) const {
  return replace_in_folder(walk_->folder.get(), target_, content);
}

fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  temporary.replace_extension("tmp");
  if (temporary == target) temporary += ".tmp";
  return temporary;
}

Status<std::string> write_file_atomic(const fs::path& target, std::string_view content,
                                      const std::optional<fs::path>& inside) {
  auto folder = TargetFolder::open(target, inside, true);
  if (!folder) return Err{std::move(folder.error())};
  return folder.value().replace(content);
}

}  // namespace brackwell
