#include "outputs/write_file_atomic.hpp"

#include <sys/stat.h>

#include <optional>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace brackwell {
namespace {

namespace fs = std::filesystem;

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0 && text.size() > prefix.size();
}

TEST(TemporaryPath, ExtensionReplacedByTmp) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"d/x.json", "d/x.tmp"},
      {"d/notes", "d/notes.tmp"},
      {"d/a.b.json", "d/a.b.tmp"},
      {"d/.hidden", "d/.hidden.tmp"},
      {"d/x.", "d/x.tmp"},
      {"d/..x", "d/..tmp"},
      // never the target itself
      {"d/x.tmp", "d/x.tmp.tmp"},
  };
  for (const auto& [target, temporary] : cases)
    EXPECT_EQ(temporary_path_for(target).string(), temporary) << target;
}

TEST(WriteFileAtomic, CreatesTheFoldersAndLeavesNoTemporary) {
  test::TempDir dir;
  const fs::path target = dir / "a" / "b" / "x.json";
  ASSERT_TRUE(write_file_atomic(target, "{\n  \"k\": 1\n}", dir.path()).ok());
  EXPECT_EQ(test::read_file(target), "{\n  \"k\": 1\n}");
  ASSERT_TRUE(write_file_atomic(target, "{}", dir.path()).ok());  // replaces
  EXPECT_EQ(test::read_file(target), "{}");
  EXPECT_FALSE(fs::exists(dir / "a" / "b" / "x.tmp"));
}

TEST(WriteFileAtomic, FolderThatCannotBeCreated) {
  test::TempDir dir;
  test::write_file(dir / "cfg", "a file in the way");
  const fs::path target = dir / "cfg" / "sub" / "x.json";
  auto written = write_file_atomic(target, "{}", dir.path());
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(starts_with(written.error(), target.string() + ": ")) << written.error();
  EXPECT_EQ(test::read_file(dir / "cfg"), "a file in the way");
}

TEST(WriteFileAtomic, FailedRenameKeepsTheTargetAndRemovesTheTemporary) {
  test::TempDir dir;
  const fs::path target = dir / "x.json";
  test::write_file(target / "keep.txt", "old");  // a non-empty folder at the target
  auto written = write_file_atomic(target, "{}", dir.path());
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(starts_with(written.error(), target.string() + ": ")) << written.error();
  EXPECT_EQ(test::read_file(target / "keep.txt"), "old");
  EXPECT_FALSE(fs::exists(dir / "x.tmp"));
}

// Whatever stands at the temporary's first name is left alone; a free name beside it is
// used instead, and nothing of it remains.
TEST(WriteFileAtomic, SomethingAtTheTemporaryNameIsLeftAlone) {
  test::TempDir dir;
  const fs::path target = dir / "x.json";
  test::write_file(target, "old bytes");
  test::write_file(dir / "x.tmp" / "inside", "");  // a folder where the temporary goes
  ASSERT_TRUE(write_file_atomic(target, "{}", dir.path()).ok());
  EXPECT_EQ(test::read_file(target), "{}");
  EXPECT_TRUE(fs::exists(dir / "x.tmp" / "inside"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(WriteFileAtomic, ConfinedToAFolder) {
  test::TempDir dir;
  fs::create_directories(dir / "inst" / "real");
  fs::create_directories(dir / "away");
  fs::create_symlink(dir / "away", dir / "inst" / "out");
  fs::create_symlink("real", dir / "inst" / "in");
  ASSERT_TRUE(write_file_atomic(dir / "inst" / "in" / "a" / "x.json", "1", dir / "inst").ok());
  EXPECT_EQ(test::read_file(dir / "inst" / "real" / "a" / "x.json"), "1");
  auto written = write_file_atomic(dir / "inst" / "out" / "a" / "x.json", "1", dir / "inst");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(),
            (dir / "inst" / "out" / "a" / "x.json").string() + ": outside the installation folder");
  EXPECT_TRUE(fs::is_empty(dir / "away"));
  // Not a path below the folder at all.
  written = write_file_atomic(dir / "x.json", "1", dir / "inst");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), (dir / "x.json").string() + ": outside the installation folder");
}

TEST(WriteFileAtomic, TargetNamedLikeATemporaryIsStillReplacedWhole) {
  test::TempDir dir;
  const fs::path target = dir / "x.tmp";
  test::write_file(target, "old");
  ASSERT_TRUE(write_file_atomic(target, "new", dir.path()).ok());
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_FALSE(fs::exists(dir / "x.tmp.tmp"));
}

// Through a link that stays inside, the missing folders are made at its end; a link at the
// target is replaced itself.
TEST(WriteFileAtomic, ThroughLinksThatStayInside) {
  test::TempDir dir;
  const fs::path inst = dir / "inst";
  test::write_file(inst / "data" / "real.json", "inside");
  fs::create_directories(inst / "a" / "b");
  fs::create_symlink("../../data/real.json", inst / "a" / "b" / "up.json");
  fs::create_symlink("data", inst / "d");
  ASSERT_TRUE(write_file_atomic(inst / "a" / "b" / "up.json", "replaced", inst).ok());
  EXPECT_EQ(test::read_file(inst / "data" / "real.json"), "inside");
  EXPECT_FALSE(fs::is_symlink(inst / "a" / "b" / "up.json"));
  ASSERT_TRUE(write_file_atomic(inst / "d" / "sub" / "x.json", "1", inst).ok());
  EXPECT_EQ(test::read_file(inst / "data" / "sub" / "x.json"), "1");
}

// A temporary that would pass the folder's name limit is a shorter free name beside the
// target; a failed write removes it.
TEST(WriteFileAtomic, LongNamesAndFailedWritesLeaveNothing) {
  test::TempDir dir;
  const fs::path target = dir / std::string(255, 'n');
  ASSERT_TRUE(write_file_atomic(target, "1", dir.path()).ok());
  EXPECT_EQ(test::read_file(target), "1");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);

  // A rename that fails (a folder holding a file at the target) removes the temporary.
  test::write_file(dir / "x.json" / "keep", "k");
  test::write_file(dir / "x.tmp", "mine");
  ASSERT_FALSE(write_file_atomic(dir / "x.json", "1", dir.path()).ok());
  entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 3u);  // the long file, the folder and the player's "x.tmp"
  EXPECT_EQ(test::read_file(dir / "x.tmp"), "mine");
}

}  // namespace
}  // namespace brackwell
