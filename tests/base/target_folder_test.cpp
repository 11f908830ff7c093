#include "base/target_folder.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace brackwell {
namespace {

namespace fs = std::filesystem;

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
}

// The name a write reaches below the installation folder: links on the way replaced by where
// they lead, missing folders as named, a link at the target itself kept; a way out, or one
// through a link that leads nowhere, fails.
TEST(ReachedName, IsTheRealPathBelowTheFolder) {
  test::TempDir dir;
  const fs::path inst = dir / "inst";
  fs::create_directories(inst / "mod_config");
  fs::create_directories(dir / "away");
  fs::create_symlink("mod_config", inst / "cfg");
  fs::create_symlink(".", inst / "here");
  fs::create_symlink("../mod_config", inst / "mod_config" / "up");
  fs::create_symlink(fs::canonical(inst) / "mod_config", inst / "full");
  fs::create_symlink("cfg/x.json", inst / "file_link.json");
  fs::create_symlink("../away", inst / "out");
  fs::create_symlink("missing", inst / "dangling");
  struct Case {
    std::string target;
    std::string reached;  // empty: fails
  };
  const Case cases[] = {
      {"x.json", "x.json"},
      {"cfg/x.json", "mod_config/x.json"},
      {"here/here/mods.json", "mods.json"},
      {"cfg/up/up/x.json", "mod_config/x.json"},
      {"full/x.json", "mod_config/x.json"},
      {"file_link.json", "file_link.json"},
      {"cfg/new/deeper/x.json", "mod_config/new/deeper/x.json"},
      {"out/x.json", ""},
      {"dangling/x.json", ""},
  };
  for (const Case& c : cases) {
    auto reached = reached_name(inst / c.target, inst);
    if (c.reached.empty()) {
      EXPECT_FALSE(reached.ok()) << c.target;
    } else {
      ASSERT_TRUE(reached.ok()) << c.target << ": " << reached.error();
      EXPECT_EQ(reached.value(), c.reached) << c.target;
    }
  }
  auto folder = reached_name(inst / "cfg", inst, true);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value(), "mod_config");
  EXPECT_FALSE(fs::exists(inst / "mod_config" / "new"));  // nothing is made
}

}  // namespace
}  // namespace brackwell
