#include "outputs/write_file_atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include "shell/installation.hpp"

namespace brackwell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutside = "outside the installation folder";
// Free names tried beside the first choice of temporary before giving up.
constexpr int kTemporaryAttempts = 100;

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
  // Closes now, for callers that need the result of close().
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

fs::path without_trailing_separator(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

bool lies_within(const fs::path& path, const fs::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// The folder that holds `target`, open for the writes beside the target; when `create`,
// its missing folders are made first.
//
// With `inside`, the target must be a path below that folder, and each folder on the way
// is followed through its links one at a time: a folder whose real path lies outside the
// real path of `inside` ends the walk with "<target>: outside the installation folder"
// before anything is made in it. Without `inside` the folder is taken as it is.
Result<Fd, std::string> open_target_folder(const fs::path& target,
                                           const std::optional<fs::path>& inside, bool create) {
  const fs::path folder = target.parent_path();
  if (!inside) {
    if (create && !folder.empty()) {
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec) return Err{failure(target, ec)};
    }
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Err{failure(temporary_path_for(target), errno)};
    return Fd(fd);
  }

  const fs::path base = inside->empty() ? fs::path(".") : without_trailing_separator(*inside);
  std::error_code ec;
  const fs::path real_root = fs::canonical(base, ec);
  if (ec) return Err{failure(target, ec)};
  fs::path below = inside->empty() ? folder : without_trailing_separator(folder).lexically_relative(base);
  if (inside->empty() && below.empty()) below = ".";
  if (below.empty() || *below.begin() == "..") return Err{format_path_error(target, kOutside)};

  fs::path current = real_root;
  for (const fs::path& part : below) {
    if (part.empty() || part == ".") continue;
    const fs::path next = current / part;
    struct stat info {};
    if (::lstat(next.c_str(), &info) != 0) {
      if (errno != ENOENT || !create) return Err{failure(target, errno)};
      // mkdir never follows a link standing at the name: it fails with EEXIST instead.
      if (::mkdir(next.c_str(), 0777) != 0 && errno != EEXIST) return Err{failure(target, errno)};
    }
    fs::path real = fs::canonical(next, ec);
    if (ec) return Err{failure(target, ec)};
    if (!lies_within(real, real_root)) return Err{format_path_error(target, kOutside)};
    if (!fs::is_directory(real, ec)) return Err{failure(target, ENOTDIR)};
    current = std::move(real);
  }
  int fd = ::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Err{failure(target, errno)};
  return Fd(fd);
}

std::string random_suffix(std::mt19937_64& random) {
  static constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string suffix(8, '0');
  for (char& c : suffix) c = kLetters[pick(random)];
  return suffix;
}

struct Temporary {
  Fd fd;
  fs::path path;  // as shown in messages: beside the target as the caller named it
};

// A new regular file made by this call: the first choice of name, or when anything at all
// stands there (a file, a folder, a link, a FIFO) a free name beside it such as
// "x.k2v9q0re.tmp". Never opens what it did not create, never follows a link, never waits.
Result<Temporary, std::string> create_temporary(int folder, const fs::path& first) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  fs::path candidate = first;
  std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    int fd = ::openat(folder, candidate.filename().c_str(), kFlags, 0666);
    if (fd >= 0) return Temporary{Fd(fd), candidate};
    if (errno != EEXIST) return Err{failure(candidate, errno)};
    candidate = first;
    candidate.replace_filename(first.stem().string() + "." + random_suffix(random) + ".tmp");
  }
  return Err{failure(first, EEXIST)};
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

Status<std::string> replace_in_folder(int folder, const fs::path& target, std::string_view content) {
  const std::string name = target.filename().string();
  // The new file takes the permission bits of the one it replaces. A file no one may write
  // is this platform's form of a read-only file, which a rename cannot replace on Windows:
  // it is refused, also when the program runs as root. A link at the target is replaced
  // itself, with the usual bits.
  std::optional<mode_t> mode;
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Err{failure(target, EACCES)};
    mode = info.st_mode & 07777;
  }

  auto temporary = create_temporary(folder, temporary_path_for(target));
  if (!temporary) return Err{std::move(temporary.error())};
  Temporary& made = temporary.value();
  if (mode && ::fchmod(made.fd.get(), *mode) != 0) return Err{failure(made.path, errno)};
  if (std::error_code ec = write_and_sync(made.fd, content)) return Err{failure(made.path, ec)};

  const std::string made_name = made.path.filename().string();
  if (::renameat(folder, made_name.c_str(), folder, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder, made_name.c_str(), 0);
    return Err{failure(target, error)};
  }
  return Unit{};
}

}  // namespace

fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  temporary.replace_extension("tmp");
  if (temporary == target) temporary += ".tmp";
  return temporary;
}

Status<std::string> create_target_folder(const fs::path& target,
                                         const std::optional<fs::path>& inside) {
  if (!inside && target.parent_path().empty()) return Unit{};
  auto folder = open_target_folder(target, inside, true);
  if (!folder) return Err{std::move(folder.error())};
  return Unit{};
}

Status<std::string> replace_file_atomic(const fs::path& target, std::string_view content,
                                        const std::optional<fs::path>& inside) {
  auto folder = open_target_folder(target, inside, false);
  if (!folder) return Err{std::move(folder.error())};
  return replace_in_folder(folder.value().get(), target, content);
}

Status<std::string> write_file_atomic(const fs::path& target, std::string_view content,
                                      const std::optional<fs::path>& inside) {
  auto folder = open_target_folder(target, inside, true);
  if (!folder) return Err{std::move(folder.error())};
  return replace_in_folder(folder.value().get(), target, content);
}

}  // namespace brackwell
