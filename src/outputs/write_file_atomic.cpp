#include "outputs/write_file_atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "base/file_descriptor.hpp"
#include "base/installation.hpp"

namespace brackwell {

namespace fs = std::filesystem;

namespace {

// Free names tried beside the first choice of temporary before giving up.
constexpr int kTemporaryAttempts = 100;
// The name limit assumed when the folder does not say its own.
constexpr long kDefaultNameMax = 255;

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
  // Appended piece by piece: GCC 12 warns (wrongly) of an overlap in `"." + std::string`.
  std::string tail = ".";
  tail += random_suffix(random);
  tail += ".tmp";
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
  FileDescriptor fd;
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
        Temporary made{FileDescriptor(fd), candidate};
        struct stat info {};
        if (::fstat(fd, &info) == 0) {
          made.device = info.st_dev;
          made.inode = info.st_ino;
        }
        return made;
      }
      if (errno != EEXIST) return Err{format_os_error(candidate, errno)};
    }
    candidate = free_name(first, random, name_max);
  }
  return Err{format_os_error(first, EEXIST)};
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
std::error_code write_and_sync(FileDescriptor& fd, std::string_view content) {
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
  // The new file takes the permission bits of the one it replaces, but never its set-user-id
  // and set-group-id bits: it belongs to whoever runs the program. A target no one may write
  // is read-only: refused even for root, as a rename would replace it whatever its bits.
  // A link at the target is replaced itself, with the usual bits.
  std::optional<mode_t> mode;
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      return Err{format_os_error(target, EACCES)};
    mode = info.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
  }

  auto temporary = create_temporary(folder, temporary_path_for(target));
  if (!temporary) return Err{std::move(temporary.error())};
  Temporary& made = temporary.value();
  const auto failed = [&](std::string message) {
    remove_temporary(folder, made);
    return Err{std::move(message)};
  };
  if (mode && ::fchmod(made.fd.get(), *mode) != 0) return failed(format_os_error(made.path, errno));
  if (std::error_code ec = write_and_sync(made.fd, content))
    return failed(format_path_error(made.path, ec));

  const std::string made_name = made.path.filename().string();
  if (::renameat(folder, made_name.c_str(), folder, name.c_str()) != 0)
    return failed(format_os_error(target, errno));
  // The rename is only durable once the folder itself is on the device. A file system that
  // cannot flush a folder says EINVAL and has nothing more to do.
  if (::fsync(folder) != 0 && errno != EINVAL) return Err{format_os_error(target, errno)};
  return Unit{};
}

}  // namespace

fs::path temporary_path_for(const fs::path& target) {
  fs::path temporary = target;
  temporary.replace_extension("tmp");
  if (temporary == target) temporary += ".tmp";
  return temporary;
}

Status<std::string> replace_file_atomic(const TargetFolder& folder, std::string_view content) {
  return replace_in_folder(folder.descriptor(), folder.target(), content);
}

Status<std::string> write_file_atomic(const fs::path& target, std::string_view content,
                                      const fs::path& inside) {
  auto folder = TargetFolder::open(target, inside, true);
  if (!folder) return Err{std::move(folder.error())};
  return replace_file_atomic(folder.value(), content);
}

}  // namespace brackwell
