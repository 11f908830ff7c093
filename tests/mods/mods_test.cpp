/*
 * Checks the path from mod files on disk to the enabled list and load order of "mods.json". The
 * two readers share one table-driven helper and differ mainly in what a missing or null list
 * means. The listing tests fix which names in a folder count as mods. The builder tests then pass
 * such a listing, with write operations, to build_mods_json, which starts from the built-in
 * default list, so a change to that default also changes their expected results.
 */
#include <gtest/gtest.h>

#include "mods/build_mods_json.hpp"
#include "mods/installed_mods.hpp"
#include "mods/mods_file.hpp"
#include "support/output_helpers.hpp"
#include "support/test_support.hpp"

namespace brackwell {
namespace {

using Ids = std::vector<std::string>;
using test::compact;
using test::Op;

struct ReaderCase {
  std::string text;
  bool ok;
  // For a successful read, nullopt means the text gave no list, which is distinct from an empty
  // list.
  std::optional<Ids> list;  // when ok
};

// Runs one reader over a table. The reader is passed as a function pointer, so both readers must
// keep this exact signature.
void check_reader(const char* reader_name,
                  Result<ModsFile, std::string> (*reader)(std::string_view),
                  const std::vector<ReaderCase>& cases) {
  for (const ReaderCase& c : cases) {
    auto read = reader(c.text);
    // This must stop before value() or error() is used on the wrong kind of result. In a helper it
    // ends check_reader at the first mismatch, not the calling test.
    ASSERT_EQ(read.ok(), c.ok) << reader_name << " on " << c.text << ": "
                               << (read.ok() ? "read" : read.error());
    if (read.ok()) {
      EXPECT_EQ(read.value().enabled_mods, c.list) << reader_name << " on " << c.text;
    } else {
      // A refusal has to say where in the text it happened, including when the JSON is well formed
      // but has the wrong shape.
      EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
    }
  }
}

TEST(ModsFileReaders, InstallationFile) {
  // The list may sit in an object or be the sole element of an outer array, so [["a"]] reads as
  // "a" while ["a"] and two inner lists are refused. mod_order is not checked: the number 5
  // passes. A repeated enabled_mods key is refused rather than letting one of them win.
  check_reader("read_mods_file", read_mods_file,
               {
                   {R"({"enabled_mods":["a","b"],"mod_order":5})", true, Ids{"a", "b"}},
                   {R"({"enabled_mods":null})", true, std::nullopt},
                   {"{}", true, std::nullopt},
                   {R"({"mod_order":["a"]})", true, std::nullopt},
                   {R"([["a"]])", true, Ids{"a"}},
                   {"[null]", true, std::nullopt},
                   {"[]", false, {}},
                   {R"(["a"])", false, {}},
                   {R"([["a"],["b"]])", false, {}},
                   {R"({"enabled_mods":["a"],"enabled_mods":["b"]})", false, {}},
                   {R"({"enabled_mods":["a",1]})", false, {}},
                   {R"({"enabled_mods":"a"})", false, {}},
                   {R"({"enabled_mods":[]} x)", false, {}},
                   {R"({"enabled_mods":[]}})", false, {}},
                   {"\"text\"", false, {}},
                   {"null", false, {}},
               });
  // White space around the document is accepted, unlike the trailing "x" and "}" above.
  EXPECT_TRUE(read_mods_file(" {\"enabled_mods\":[]} \r\n\t").ok());
}

TEST(ModsFileReaders, BuiltInDefault) {
  // Here a missing list becomes an empty one instead of nullopt, "[]" is accepted, and an explicit
  // null is refused.
  check_reader("read_default_mods_file", read_default_mods_file,
               {
                   {"{}", true, Ids{}},
                   {"[]", true, Ids{}},
                   {R"([["a"]])", true, Ids{"a"}},
                   {R"({"enabled_mods":["x"]})", true, Ids{"x"}},
                   {R"({"enabled_mods":null})", false, {}},
                   {"[null]", false, {}},
                   {R"({"enabled_mods":[],"enabled_mods":[]})", false, {}},
                   {R"({"enabled_mods":[2]})", false, {}},
                   {"{} 1", false, {}},
               });
}

TEST(ModsFileReaders, TheBuiltInDefaultListsNineMods) {
  auto read = read_default_mods_file(embedded::default_mods_json());
  ASSERT_TRUE(read.ok()) << read.error();
  // The order matters as well as the names, since the builder's enabled list follows it.
  EXPECT_EQ(*read.value().enabled_mods,
            (Ids{"vexa_handling", "vexa_viewpoint", "vexa_overlay", "vexa_pacing",
                 "vexa_quickstart", "vexa_tricks", "vexa_visuals", "vexa_audio", "vexa_gear"}));
}

TEST(InstalledMods, ExactExtensionFilesAndFoldersAlike) {
  test::TempDir dir;
  // Just the final ".nrm" is cut off, so "x.y.nrm" gives "x.y". A bare ".nrm" would leave an empty
  // id and is skipped, and the names are created unsorted to show that the result is sorted.
  for (const char* name : {"x.y.nrm", "a.nrm", "b.NRM", "c.nrm.bak", ".nrm", "nrm", "e.nrm_"})
    test::write_file(dir / "mods" / name, "");
  std::filesystem::create_directories(dir / "mods" / "d.nrm");
  // A mod in a subfolder is not found, and the next name is left out because it is not valid
  // UTF-8.
  test::write_file(dir / "mods" / "sub" / "f.nrm", "");
  test::write_file(dir / "mods" / "bad\xFF.nrm", "");
  EXPECT_EQ(list_installed_mods(dir / "mods"), (Ids{"a", "d", "x.y"}));
  EXPECT_EQ(list_installed_mods(dir / "missing"), Ids{});
  EXPECT_EQ(list_installed_mods(dir / "mods" / "a.nrm"), Ids{});  // a file, not a folder
}

class BuildModsJson : public ::testing::Test {
 protected:
  void install(const Ids& ids) {
    for (const std::string& id : ids) test::write_file(dir / "mods" / (id + ".nrm"), "");
  }
  std::string build(const std::vector<WriteOp>& ops) {
    // The folder is listed at this moment, so install() has to run before build(). Without it the
    // folder does not exist and the listing is empty.
    const InstalledMods installed{dir / "mods", list_installed_mods(dir / "mods")};
    auto built = build_mods_json(installed, ops);
    return built.ok() ? compact(built.value()) : "failure: " + built.error();
  }
  test::TempDir dir;
};

TEST_F(BuildModsJson, DefaultListRestrictedToInstalledAndTheFixedOrderFirst) {
  // The two known mods keep the default list's order, tricks before gear. "alpha" and "zeta" are
  // not in that list: they follow by name in mod_order and are not enabled.
  install({"vexa_gear", "vexa_tricks", "zeta", "alpha"});
  EXPECT_EQ(
      build({}),
      R"({"enabled_mods":["vexa_tricks","vexa_gear"],"mod_order":["vexa_tricks","vexa_gear","alpha","zeta"]})");
}

TEST_F(BuildModsJson, OperationsOnEnabledModsOnly) {
  // vexa_devtools is installed but not in the default list, so each case starts from tricks, gear.
  install({"vexa_gear", "vexa_tricks", "vexa_devtools"});
  // Within an operation removals come before additions, and a mod added back goes to the end. In
  // the longest case, tricks, gear becomes tricks, then tricks, gear, then gear, and finally gear,
  // tricks, devtools. Ids that are not installed and repeats are dropped. Operations with another
  // path, a differently cased path, no path or a plain value change nothing.
  const std::vector<std::pair<std::vector<WriteOp>, std::string>> cases = {
      {{Op("mods.json").path("enabled_mods").add({"vexa_devtools"})},
       R"(["vexa_tricks","vexa_gear","vexa_devtools"])"},
      {{Op("mods.json").path("enabled_mods").add({"not_installed"})},
       R"(["vexa_tricks","vexa_gear"])"},
      {{Op("mods.json").path("enabled_mods").remove({"vexa_tricks"}).add({"vexa_tricks"})},
       R"(["vexa_gear","vexa_tricks"])"},
      {{Op("mods.json").path("enabled_mods").remove({"vexa_gear", "vexa_tricks"}),
        Op("mods.json").path("enabled_mods").add({"vexa_gear"})},
       R"(["vexa_gear"])"},
      {{Op("mods.json").path("enabled_mods").add({"vexa_devtools", "vexa_gear", "vexa_devtools"})},
       R"(["vexa_tricks","vexa_gear","vexa_devtools"])"},
      {{Op("mods.json")
            .path("enabled_mods")
            .remove({"vexa_gear", "vexa_gear", "x"})
            .add({"vexa_gear"}),
        Op("mods.json").path("enabled_mods").remove({"vexa_tricks"}),
        Op("mods.json").path("enabled_mods").add({"vexa_tricks", "vexa_devtools", "vexa_gear"})},
       R"(["vexa_gear","vexa_tricks","vexa_devtools"])"},
      {{Op("mods.json").path("enabled_mods").add({"vexa_devtools"}),
        Op("mods.json").path("enabled_mods").remove({"vexa_devtools"}).add({"vexa_gear"})},
       R"(["vexa_tricks","vexa_gear"])"},
      {{Op("mods.json").path("mod_order").add({"vexa_devtools"})},
       R"(["vexa_tricks","vexa_gear"])"},
      {{Op("mods.json").path("enabled_mods").value("vexa_devtools")},
       R"(["vexa_tricks","vexa_gear"])"},
      {{Op("mods.json").path("Enabled_mods").remove({"vexa_gear"})},
       R"(["vexa_tricks","vexa_gear"])"},
      {{Op("mods.json").add({"vexa_devtools"})}, R"(["vexa_tricks","vexa_gear"])"},
  };
  for (const auto& [ops, enabled] : cases) {
    // mod_order is the same for every case: the operations affect what is enabled, not the load
    // order.
    EXPECT_EQ(build(ops), R"({"enabled_mods":)" + enabled +
                              R"(,"mod_order":["vexa_tricks","vexa_gear","vexa_devtools"]})");
  }
}

TEST_F(BuildModsJson, NoInstalledModFails) {
  const std::string expected =
      "failure: No .nrm mods found in \"" + (dir / "mods").string() + "\".";
  // The folder is missing here. Below it exists but holds no mod, and the message must be the same
  // even with an add operation.
  EXPECT_EQ(build({}), expected);
  std::filesystem::create_directories(dir / "mods");
  test::write_file(dir / "mods" / "readme.txt", "");
  EXPECT_EQ(build({Op("mods.json").path("enabled_mods").add({"a"})}), expected);
}

// The builder takes the listing its command made once; it never lists the folder again, so
// the listing it is given is the one it builds from.
TEST_F(BuildModsJson, BuildsFromTheListingItIsGiven) {
  install({"vexa_tricks"});
  // The listing disagrees with the disk on purpose: vexa_gear has no file, and the installed
  // vexa_tricks must not appear.
  auto built = build_mods_json(InstalledMods{dir / "mods", {"vexa_gear", "zeta"}}, {});
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(compact(built.value()),
            R"({"enabled_mods":["vexa_gear"],"mod_order":["vexa_gear","zeta"]})");
  // An empty listing fails although vexa_tricks.nrm is on disk; the folder path serves the
  // message.
  built = build_mods_json(InstalledMods{dir / "mods", {}}, {});
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "No .nrm mods found in \"" + (dir / "mods").string() + "\".");
}

}  // namespace
}  // namespace brackwell
