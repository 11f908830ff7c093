// The bounded file reader: a file of kMaxFileBytes reads whole, one byte more is a read
// failure with the system's text for EFBIG and the limit, whatever the size the file claims.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "base/text_file.hpp"
#include "support/test_support.hpp"

namespace brackwell::test {
namespace {

TEST(BoundedRead, AFileAtTheLimitReadsWholeAndOneByteMoreIsTooLarge) {
  TempDir dir;
  const fs::path file = dir / "f.json";
  write_file(file, std::string(kMaxFileBytes, ' '));
  auto at_limit = read_text_file(file);
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(at_limit.value().size(), kMaxFileBytes);

  write_file(file, std::string(kMaxFileBytes + 1, ' '));
  auto over = read_text_file(file);
  ASSERT_FALSE(over.ok());
  const std::string too_large = ": File too large (os error 27); a file may hold at most 4 MiB";
  EXPECT_EQ(over.error(), file.string() + too_large);
  EXPECT_EQ(read_file_bytes(file).error(), file.string() + too_large);
}

TEST(BoundedRead, ADescriptorIsReadWithinTheLimitWhateverItsSource) {
  // A file that claims to be empty and never ends, and one that claims a gigabyte.
  const int never_ending = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(never_ending, 0);
  auto endless = read_to_end(never_ending);
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error(), EFBIG);

  TempDir dir;
  const fs::path sparse = dir / "sparse";
  write_file(sparse, "");
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{1} << 30), 0);
  const int fd = ::open(sparse.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto big = read_to_end(fd);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), EFBIG);
}

}  // namespace
}  // namespace brackwell::test
