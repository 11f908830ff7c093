#include "outputs/write_file_atomic.hpp"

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
      {"d/x.json", "d/x.tmp"},   {"d/notes", "d/notes.tmp"}, {"d/a.b.json", "d/a.b.tmp"},
      {"d/.hidden", "d/.hidden.tmp"}, {"d/x.", "d/x.tmp"}, {"d/..x", "d/..tmp"},
      // never the target itself
      {"d/x.tmp", "d/x.tmp.tmp"},
  };
  for (const auto& [target, temporary] : cases)
    EXPECT_EQ(temporary_path_for(target).string(), temporary) << target;
}

TEST(WriteFileAtomic, CreatesTheFoldersAndLeavesNoTemporary) {
  test::TempDir dir;
  const fs::path target = dir / "a" / "b" / "x.json";
  ASSERT_TRUE(write_file_atomic(target, "{\n  \"k\": 1\n}").ok());
  EXPECT_EQ(test::read_file(target), "{\n  \"k\": 1\n}");
  ASSERT_TRUE(write_file_atomic(target, "{}").ok());  // replaces
  EXPECT_EQ(test::read_file(target), "{}");
  EXPECT_FALSE(fs::exists(dir / "a" / "b" / "x.tmp"));
}

TEST(WriteFileAtomic, FolderThatCannotBeCreated) {
  test::TempDir dir;
  test::write_file(dir / "cfg", "a file in the way");
  const fs::path target = dir / "cfg" / "sub" / "x.json";
  auto written = write_file_atomic(target, "{}");
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(starts_with(written.error(), target.string() + ": ")) << written.error();
  EXPECT_EQ(test::read_file(dir / "cfg"), "a file in the way");
}

TEST(WriteFileAtomic, FailedRenameKeepsTheTargetAndRemovesTheTemporary) {
  test::TempDir dir;
  const fs::path target = dir / "x.json";
  test::write_file(target / "keep.txt", "old");  // a non-empty folder at the target
  auto written = write_file_atomic(target, "{}");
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
  ASSERT_TRUE(write_file_atomic(target, "{}").ok());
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
  EXPECT_EQ(written.error(), (dir / "inst" / "out" / "a" / "x.json").string() + ": outside the installation folder");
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
  ASSERT_TRUE(write_file_atomic(target, "new").ok());
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_FALSE(fs::exists(dir / "x.tmp.tmp"));
}

}  // namespace
}  // namespace brackwell
