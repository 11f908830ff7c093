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

// What a writing command finds at a target in a folder tree of links: a link is followed
// while it stays inside the installation folder (also up and back down its real path, or
// by that path in full); one that leads out is never opened.
TEST(TargetFolder, ReadsThroughLinksThatStayInside) {
  test::TempDir dir;
  const fs::path inst = dir / "inst";
  test::write_file(inst / "data" / "real.json", "inside");
  test::write_file(dir / "away" / "token.json", "outside");
  fs::create_directories(inst / "a" / "b");
  fs::create_symlink("../../data/real.json", inst / "a" / "b" / "up.json");
  fs::create_symlink("../inst/data/real.json", inst / "round.json");
  fs::create_symlink(fs::canonical(inst) / "data" / "real.json", inst / "full.json");
  fs::create_symlink("data", inst / "d");
  fs::create_symlink("d/real.json", inst / "chain.json");
  fs::create_symlink("../away/token.json", inst / "over.json");
  fs::create_symlink(dir / "away" / "token.json", inst / "abs.json");
  fs::create_symlink("../away", inst / "outdir");
  fs::create_symlink("a/../../away/token.json", inst / "climb.json");
  fs::create_symlink("missing.json", inst / "dangling.json");
  fs::create_symlink("loop2.json", inst / "loop1.json");
  fs::create_symlink("loop1.json", inst / "loop2.json");
  fs::create_directories(inst / "folder.json");
  ASSERT_EQ(::mkfifo((inst / "pipe.json").c_str(), 0644), 0);

  struct Case {
    fs::path target;
    std::optional<std::string> bytes;
    bool outside;
    std::string error;  // after "<target>: ", when the read fails
  };
  const Case cases[] = {
      {"data/real.json", "inside", false, ""},
      {"a/b/up.json", "inside", false, ""},
      {"round.json", "inside", false, ""},
      {"full.json", "inside", false, ""},
      {"chain.json", "inside", false, ""},
      {"d/real.json", "inside", false, ""},
      {"over.json", std::nullopt, true, ""},
      {"abs.json", std::nullopt, true, ""},
      {"climb.json", std::nullopt, true, ""},
      {"dangling.json", std::nullopt, false, ""},
      {"loop1.json", std::nullopt, false, ""},
      {"none.json", std::nullopt, false, ""},
      {"folder.json", std::nullopt, false, "Is a directory"},
      {"pipe.json", std::nullopt, false, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    auto folder = TargetFolder::open(inst / c.target, inst, false);
    ASSERT_TRUE(folder.ok()) << folder.error();
    auto read = folder.value().read();
    if (!c.error.empty()) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), (inst / c.target).string() + ": " + c.error);
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().bytes, c.bytes);
    EXPECT_EQ(read.value().outside, c.outside);
  }

  // A folder on the way that leads out stops the walk before anything is made.
  auto folder = TargetFolder::open(inst / "outdir" / "new" / "x.json", inst, true);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(),
            (inst / "outdir" / "new" / "x.json").string() + ": outside the installation folder");
  EXPECT_FALSE(fs::exists(dir / "away" / "new"));
  // Through a link that stays inside, the missing folders are made at its end.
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
