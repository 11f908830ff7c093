// apply_outputs through brackwell-invoke on real installation trees.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "base/text_excerpt.hpp"
#include "support/output_helpers.hpp"
#include "support/test_support.hpp"

namespace brackwell {
namespace {

namespace fs = std::filesystem;

using test::kOk;
using test::refused;

const std::string kAudioDefaults = R"({
  "mod_id": "vexa_audio",
  "mod_version": "1.0.0",
  "storage": {
    "ambient_sounds": "On",
    "dynamic_music": "On",
    "mute_when_unfocused": "On",
    "spatial_audio": "On",
    "ui_sounds": "On"
  },
  "varivi_version": "0.0.3"
})";

const std::string kGearDefaults = R"({
  "mod_id": "vexa_gear",
  "mod_version": "1.1.5",
  "storage": {
    "auto_sort_inventory": "On"
  },
  "varivi_version": "0.0.3"
})";

class ApplyOutputs : public ::testing::Test {
 protected:
  fs::path root() const { return dir / "inst"; }

  void install(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) test::write_file(root() / "mods" / (id + ".nrm"), "");
  }

  // The answer line of apply_outputs with `ops_json` (a JSON array text).
  std::string apply(const std::string& ops_json) { return apply_in(root().string(), ops_json); }

  std::string apply_in(const std::string& output_root, const std::string& ops_json) {
    fs::create_directories(root());
    return test::invoke_line(dir / "bin", dir.path(),
                             test::apply_outputs_args(output_root, ops_json));
  }

  std::string read(const fs::path& rel) const { return test::read_file(root() / rel); }
  bool exists(const fs::path& rel) const { return fs::exists(root() / rel); }

  // Every path below the installation folder, for "nothing was touched" checks.
  std::vector<std::string> tree() const {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root()))
      paths.push_back(fs::relative(entry.path(), root()).string());
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  test::TempDir dir;
};

TEST_F(ApplyOutputs, NoOperationsResetsTheInstalledKnownMods) {
  install({"vexa_audio", "vexa_gear", "zeta"});
  test::write_file(root() / "mod_config" / "vexa_audio.json",
                   R"({"mod_id":"old","mod_version":"0.9","notes":"x",
                       "storage":{"spatial_audio":"Off","extra":[1, 2.50]}})");
  ASSERT_EQ(apply("[]"), kOk);
  EXPECT_EQ(read("mod_config/vexa_audio.json"), R"({
  "mod_id": "vexa_audio",
  "mod_version": "1.0.0",
  "storage": {
    "ambient_sounds": "On",
    "dynamic_music": "On",
    "extra": [
      1,
      2.5
    ],
    "mute_when_unfocused": "On",
    "spatial_audio": "On",
    "ui_sounds": "On"
  },
  "varivi_version": "0.0.3"
})");
  EXPECT_EQ(read("mod_config/vexa_gear.json"), kGearDefaults);
  EXPECT_EQ(tree(), (std::vector<std::string>{
                        "mod_config", "mod_config/vexa_audio.json", "mod_config/vexa_gear.json",
                        "mods", "mods/vexa_audio.nrm", "mods/vexa_gear.nrm", "mods/zeta.nrm"}));
}

TEST_F(ApplyOutputs, NoOperationsAndNoKnownModWritesNothing) {
  fs::create_directories(root());
  ASSERT_EQ(apply("[]"), kOk);
  EXPECT_TRUE(tree().empty());
  install({"zeta"});
  ASSERT_EQ(apply("[]"), kOk);
  EXPECT_EQ(tree(), (std::vector<std::string>{"mods", "mods/zeta.nrm"}));
}

// Files named by operations first, then the added settings files by id, "mods.json" last:
// a failure at one file shows which were handled before it.
TEST_F(ApplyOutputs, FilesAreHandledInOrder) {
  const std::string ops = R"([
    {"file":"mods.json","path":"enabled_mods","remove":["vexa_gear"]},
    {"file":"cfg/a.json","path":"k","value":"1","type":"number"},
    {"file":"mod_config/vexa_audio.json","path":"spatial_audio","value":"Off"}])";
  install({"vexa_audio", "vexa_gear"});

  test::write_file(root() / "mod_config" / "vexa_gear.json" / "keep", "x");
  EXPECT_EQ(apply(ops),
            refused((root() / "mod_config" / "vexa_gear.json").string() + ": Is a directory"));
  EXPECT_EQ(read("cfg/a.json"), "{\n  \"k\": 1\n}");
  EXPECT_NE(read("mod_config/vexa_audio.json").find("\"spatial_audio\": \"Off\""),
            std::string::npos);
  EXPECT_FALSE(exists("mod_config/vexa_gear.tmp"));
  EXPECT_FALSE(exists("mods.json"));

  fs::remove_all(root() / "mod_config");
  test::write_file(root() / "mod_config" / "vexa_audio.json", "old bytes");
  test::write_file(root() / "cfg" / "a.json", "{\"k\":");
  std::string answer = apply(ops);
  EXPECT_EQ(answer.rfind("{\"error\":\"" + (root() / "cfg" / "a.json").string() + ": ", 0), 0u)
      << answer;
  EXPECT_EQ(read("cfg/a.json"), "{\"k\":");
  EXPECT_EQ(read("mod_config/vexa_audio.json"), "old bytes");
  EXPECT_FALSE(exists("mod_config/vexa_gear.json"));
  EXPECT_FALSE(exists("mods.json"));

  fs::remove(root() / "cfg" / "a.json");
  ASSERT_EQ(apply(ops), kOk);
  EXPECT_EQ(read("mod_config/vexa_gear.json"), kGearDefaults);
  EXPECT_EQ(read("mods.json"), R"({
  "enabled_mods": [
    "vexa_audio"
  ],
  "mod_order": [
    "vexa_audio",
    "vexa_gear"
  ]
})");
}

TEST_F(ApplyOutputs, OperationsOnASettingsFileGoUnderStorage) {
  install({"vexa_gear"});  // vexa_audio is not installed, its file is still written
  ASSERT_EQ(apply(R"([
    {"file":"mod_config/vexa_audio.json","path":"spatial_audio","value":"Off"},
    {"file":"mod_config/vexa_audio.json","path":"storage.ui_sounds","value":"Off"},
    {"file":"mod_config/vexa_audio.json","path":"storage","value":"s"},
    {"file":"mod_config/vexa_audio.json","path":"mod_id","value":"other"},
    {"file":"mod_config/vexa_audio.json","value":"ignored"}])"),
            kOk);
  EXPECT_EQ(read("mod_config/vexa_audio.json"), R"({
  "mod_id": "vexa_audio",
  "mod_version": "1.0.0",
  "storage": {
    "ambient_sounds": "On",
    "dynamic_music": "On",
    "mod_id": "other",
    "mute_when_unfocused": "On",
    "spatial_audio": "Off",
    "storage": "s",
    "ui_sounds": "Off"
  },
  "varivi_version": "0.0.3"
})");
  EXPECT_EQ(read("mod_config/vexa_gear.json"), kGearDefaults);
}

TEST_F(ApplyOutputs, BackslashNamesTheSameSettingsFile) {
  install({"vexa_audio"});
  ASSERT_EQ(apply(R"([{"file":"mod_config\\vexa_audio.json","path":"ui_sounds","value":"Off"}])"),
            kOk);
  // The added settings file is this same file: it must not reset the choice again.
  EXPECT_NE(read("mod_config/vexa_audio.json").find("\"ui_sounds\": \"Off\""), std::string::npos);
  EXPECT_EQ(tree(), (std::vector<std::string>{"mod_config", "mod_config/vexa_audio.json", "mods",
                                              "mods/vexa_audio.nrm"}));
}

// Every spelling of a settings file is that one file: it is grouped, taken as the mod's
// settings file and counted as already named, so the added settings file cannot reset the
// choice after it.
TEST_F(ApplyOutputs, EverySpellingOfASettingsFileIsThatFile) {
  install({"vexa_gear"});
  for (const std::string file :
       {"./mod_config/vexa_gear.json", "mod_config//vexa_gear.json", "mod_config/./vexa_gear.json",
        ".\\mod_config\\.\\vexa_gear.json", "mod_config/vexa_gear.json/"}) {
    fs::remove_all(root() / "mod_config");
    ASSERT_EQ(apply("[{\"file\":" + json::quote(file) +
                    ",\"path\":\"auto_sort_inventory\",\"value\":\"Off\"}]"),
              kOk)
        << file;
    EXPECT_EQ(read("mod_config/vexa_gear.json"), R"({
  "mod_id": "vexa_gear",
  "mod_version": "1.1.5",
  "storage": {
    "auto_sort_inventory": "Off"
  },
  "varivi_version": "0.0.3"
})") << file;
    EXPECT_EQ(tree(), (std::vector<std::string>{"mod_config", "mod_config/vexa_gear.json", "mods",
                                                "mods/vexa_gear.nrm"}))
        << file;
  }
}

// vexa_gear's settings file once auto_sort_inventory is "Off" and extra "1", whatever
// names the edits reached it by.
constexpr const char* kGearEdited = R"({
  "mod_id": "vexa_gear",
  "mod_version": "1.1.5",
  "storage": {
    "auto_sort_inventory": "Off",
    "extra": "1"
  },
  "varivi_version": "0.0.3"
})";

// Two spellings in one call are one group, their operations in arrival order; a settings
// file of a mod that is not installed is still that mod's settings file under any spelling.
TEST_F(ApplyOutputs, SpellingsShareOneGroupAndNameTheMod) {
  install({"vexa_gear"});
  test::write_file(root() / "mod_config" / "vexa_audio.json",
                   R"({"notes":1,"storage":{"ui_sounds":"Off"}})");
  ASSERT_EQ(apply(R"([
    {"file":"mod_config/vexa_gear.json","path":"auto_sort_inventory","value":"Off"},
    {"file":"./mod_config/vexa_audio.json","path":"spatial_audio","value":"Off"},
    {"file":"mod_config//vexa_gear.json","path":"extra","value":"1"},
    {"file":"mod_config\\.\\vexa_audio.json","path":"ui_sounds","value":"Off"}])"),
            kOk);
  EXPECT_EQ(read("mod_config/vexa_gear.json"), kGearEdited);
  EXPECT_EQ(read("mod_config/vexa_audio.json"), R"({
  "mod_id": "vexa_audio",
  "mod_version": "1.0.0",
  "storage": {
    "ambient_sounds": "On",
    "dynamic_music": "On",
    "mute_when_unfocused": "On",
    "spatial_audio": "Off",
    "ui_sounds": "Off"
  },
  "varivi_version": "0.0.3"
})");
}

// A target is the file it reaches: a folder link inside the installation that leads to
// "mod_config" or to the installation folder makes the file a settings file or "mods.json",
// one group with every other name of it, the links left as they are.
TEST_F(ApplyOutputs, ATargetIsTheFileItReaches) {
  install({"vexa_overlay", "vexa_gear"});
  fs::create_directories(root() / "mod_config");
  fs::create_symlink("mod_config", root() / "cfg");
  fs::create_symlink(".", root() / "here");
  ASSERT_EQ(apply(R"([
    {"file":"cfg/vexa_overlay.json","path":"storage.safe_zone_percent","value":"7","type":"number"},
    {"file":"here/cfg/vexa_gear.json","path":"auto_sort_inventory","value":"Off"},
    {"file":"here/mods.json","path":"enabled_mods","remove":["vexa_gear"]},
    {"file":"mod_config/vexa_gear.json","path":"extra","value":"1"}])"),
            kOk);
  const json::Json overlay = test::doc(read("mod_config/vexa_overlay.json"));
  EXPECT_EQ(overlay["storage"]["safe_zone_percent"], 7);
  EXPECT_EQ(overlay.size(), 4u);
  EXPECT_EQ(read("mod_config/vexa_gear.json"), kGearEdited);
  EXPECT_EQ(read("mods.json"), R"({
  "enabled_mods": [
    "vexa_overlay"
  ],
  "mod_order": [
    "vexa_overlay",
    "vexa_gear"
  ]
})");
  EXPECT_TRUE(fs::is_symlink(root() / "cfg"));
  EXPECT_TRUE(fs::is_symlink(root() / "here"));

  // "mod_config" itself a link: the folder it leads to holds the settings files, under
  // either name.
  fs::remove_all(root() / "mod_config");
  fs::remove(root() / "cfg");
  fs::create_directories(root() / "settings");
  fs::create_symlink("settings", root() / "mod_config");
  ASSERT_EQ(apply(R"([{"file":"settings/vexa_gear.json","path":"auto_sort_inventory","value":"Off"},
                      {"file":"settings/vexa_overlay.json","path":"safe_zone_percent","value":"3"}])"),
            kOk);
  EXPECT_EQ(test::doc(read("settings/vexa_gear.json"))["storage"]["auto_sort_inventory"], "Off");
  EXPECT_EQ(test::doc(read("settings/vexa_overlay.json"))["storage"]["safe_zone_percent"], "3");
}

// A file that an earlier file of the same call made reachable under another name (here a
// dangling link whose folder the first file makes) is refused, never written twice.
TEST_F(ApplyOutputs, AFileReachedAgainUnderAnotherNameIsRefused) {
  fs::create_directories(root());
  fs::create_symlink("made", root() / "later");
  EXPECT_EQ(apply(R"([{"file":"made/x.json","path":"a","value":"1"},
                      {"file":"later/x.json","path":"b","value":"2"}])"),
            refused((root() / "later" / "x.json").string() +
                    ": already written by this command under another name"));
  EXPECT_EQ(read("made/x.json"), "{\n  \"a\": \"1\"\n}");
}

// A settings file is known by the folder it lands in, judged when it is written: a target
// whose folder is "mod_config" (the same device and inode, under any name, also one that an
// earlier file of the call brought to life) is its mod's settings file. A "mod_config" that
// is the installation folder itself is refused before anything is written.
struct SettingsFolderLayout {
  const char* name;
  std::vector<std::string> installed;
  // Lays out the installation; false (with `why`) when the system refuses the layout.
  bool (*lay_out)(const fs::path& root, std::string& why);
  const char* ops;
  bool refused;  // else: answered null, with vexa_gear's settings file kGearOff
};

void PrintTo(const SettingsFolderLayout& layout, std::ostream* out) { *out << layout.name; }

constexpr const char* kGearOff = R"({
  "mod_id": "vexa_gear",
  "mod_version": "1.1.5",
  "storage": {
    "auto_sort_inventory": "Off"
  },
  "varivi_version": "0.0.3"
})";

bool mod_config_is_the_installation(const fs::path& root, std::string&) {
  fs::create_symlink(".", root / "mod_config");
  return true;
}

bool dangling_link_to_mod_config(const fs::path& root, std::string&) {
  fs::create_symlink("mod_config", root / "cfg");
  return true;
}

bool mod_config_mounted_again(const fs::path& root, std::string& why) {
  fs::create_directories(root / "mod_config");
  fs::create_directories(root / "cfgbind");
  if (::mount((root / "mod_config").c_str(), (root / "cfgbind").c_str(), nullptr, MS_BIND,
              nullptr) == 0)
    return true;
  why = std::string("a bind mount is refused here: ") + std::strerror(errno);
  fs::remove(root / "cfgbind");
  return false;
}

constexpr const char* kAudioThenCfgGear = R"([
  {"file":"mod_config/vexa_audio.json","path":"spatial_audio","value":"Off"},
  {"file":"cfg/vexa_gear.json","path":"auto_sort_inventory","value":"Off"}])";
constexpr const char* kCfgbindGear =
    R"([{"file":"cfgbind/vexa_gear.json","path":"auto_sort_inventory","value":"Off"}])";

const SettingsFolderLayout kSettingsFolderLayouts[] = {
    {"ModConfigLinksToTheInstallation",
     {"vexa_gear"},
     mod_config_is_the_installation,
     R"([{"file":"mod_config/vexa_gear.json","path":"auto_sort_inventory","value":"Off"}])",
     true},
    {"ModConfigLinksToTheInstallationNoOps",
     {"vexa_gear"},
     mod_config_is_the_installation,
     "[]",
     true},
    {"ALinkAnEarlierFileBringsToLife",
     {"vexa_audio"},
     dangling_link_to_mod_config,
     kAudioThenCfgGear,
     false},
    // The added settings file of the installed mod is the file the link's write made: the
    // choice stands.
    {"ALinkAnEarlierFileBringsToLifeModInstalled",
     {"vexa_audio", "vexa_gear"},
     dangling_link_to_mod_config,
     kAudioThenCfgGear,
     false},
    {"ModConfigMountedAgain", {}, mod_config_mounted_again, kCfgbindGear, false},
    {"ModConfigMountedAgainModInstalled",
     {"vexa_gear"},
     mod_config_mounted_again,
     kCfgbindGear,
     false},
};

class SettingsFolder : public ApplyOutputs,
                       public ::testing::WithParamInterface<SettingsFolderLayout> {
 protected:
  ~SettingsFolder() override {
    if (mounted_) ::umount2((root() / "cfgbind").c_str(), MNT_DETACH);
  }
  bool mounted_ = false;
};

TEST_P(SettingsFolder, IsKnownByTheFolderTheFileLandsIn) {
  const SettingsFolderLayout& layout = GetParam();
  install(layout.installed);
  fs::create_directories(root());
  std::string why;
  if (!layout.lay_out(root(), why)) GTEST_SKIP() << why;
  mounted_ = fs::exists(root() / "cfgbind");
  const auto before = tree();
  const std::string answer = apply(layout.ops);
  if (layout.refused) {
    EXPECT_EQ(answer, refused((root() / "mod_config").string() +
                              ": the mod settings folder is the output folder itself"));
    EXPECT_EQ(tree(), before);
    return;
  }
  ASSERT_EQ(answer, kOk);
  EXPECT_EQ(read("mod_config/vexa_gear.json"), kGearOff);
  if (fs::is_symlink(root() / "cfg")) {
    EXPECT_EQ(test::doc(read("mod_config/vexa_audio.json"))["storage"]["spatial_audio"], "Off");
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SettingsFolder, ::testing::ValuesIn(kSettingsFolderLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplyOutputs, RelativePathRefusals) {
  install({"vexa_audio"});
  test::write_file(root() / "mod_config" / "vexa_audio.json", "old");
  for (const std::string file : {"", "/x.json", "\\x.json", "C:x.json", "a:b.json", "../x.json",
                                 "a/../x.json", "a\\..\\x.json", ".."}) {
    const std::string ops =
        "[{\"file\":\"first.json\",\"path\":\"a\",\"value\":\"1\"},{\"file\":" + json::quote(file) +
        ",\"path\":\"a\",\"value\":\"1\"}]";
    EXPECT_EQ(apply(ops), refused("File path \"" + file +
                                  "\" must be a relative path under the output folder."))
        << file;
    EXPECT_EQ(read("first.json"), "{\n  \"a\": \"1\"\n}");
    EXPECT_EQ(read("mod_config/vexa_audio.json"), "old") << file;
    fs::remove(root() / "first.json");
  }
  EXPECT_EQ(tree(), (std::vector<std::string>{"mod_config", "mod_config/vexa_audio.json", "mods",
                                              "mods/vexa_audio.nrm"}));
}

// A file text that no system path could hold is refused before any file of the call is
// made: at most 4096 bytes, and at most 255 bytes between two separators.
TEST_F(ApplyOutputs, PathTextsTheSystemCannotNameAreRefusedFirst) {
  install({"vexa_gear"});
  std::string many_parts;
  for (int i = 0; i < 30'000; ++i) many_parts += "a/";
  many_parts += "x.json";
  std::string long_text = "cfg";
  while (long_text.size() <= 4096) long_text += "/" + std::string(200, 'd');
  const std::pair<const char*, std::string> too_long[] = {
      {"30,000 parts", many_parts},
      {"4,097 bytes or more", long_text},
      {"a part of 256 bytes", "cfg/" + std::string(251, 'n') + ".json"},
      {"a part of 256 bytes after a backslash", "cfg\\" + std::string(256, 'b')},
  };
  const auto before = tree();
  for (const auto& [what, file] : too_long) {
    EXPECT_EQ(apply("[{\"file\":\"first.json\",\"path\":\"a\",\"value\":\"1\"},{\"file\":" +
                    json::quote(file) + ",\"path\":\"a\",\"value\":\"1\"}]"),
              refused("File path \"" + text_excerpt(file) +
                      "\" is too long for the system to name: a path holds at most 4096 bytes, "
                      "and each of its parts at most 255."))
        << what;
    EXPECT_EQ(tree(), before) << what;
  }
  const std::string longest_part = "cfg/" + std::string(250, 'k') + ".json";
  ASSERT_EQ(apply("[{\"file\":" + json::quote(longest_part) + ",\"path\":\"a\",\"value\":\"1\"}]"),
            kOk);
  EXPECT_EQ(read(longest_part), "{\n  \"a\": \"1\"\n}");
}

// An output folder text holding a NUL would be cut short there by the system: refused, as a
// file text holding one is, before anything is read or made.
TEST_F(ApplyOutputs, AnOutputFolderHoldingANulIsRefused) {
  install({"vexa_gear"});
  fs::create_directories(root() / "real");
  const std::string output_root =
      (root() / "real").string() + std::string("\0/../../elsewhere", 17);
  const auto before = tree();
  EXPECT_EQ(apply_in(output_root, R"([{"file":"x.json","path":"a","value":"1"}])"),
            refused("Output folder \"" + output_root + "\" must not hold a NUL character."));
  EXPECT_EQ(apply_in(output_root, "[]"),
            refused("Output folder \"" + output_root + "\" must not hold a NUL character."));
  EXPECT_EQ(tree(), before);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// A file text of "." parts alone names the output folder itself: a folder where the file
// should be, which cannot be read.
TEST_F(ApplyOutputs, DotPartsAloneNameTheOutputFolder) {
  install({"vexa_audio"});
  test::write_file(root() / "mod_config" / "vexa_audio.json", "old");
  for (const std::string file : {".", "./", ".\\", "./."}) {
    const std::string ops =
        "[{\"file\":\"first.json\",\"path\":\"a\",\"value\":\"1\"},{\"file\":" + json::quote(file) +
        ",\"path\":\"a\",\"value\":\"1\"}]";
    EXPECT_EQ(apply(ops), refused(root().string() + ": Is a directory")) << file;
    EXPECT_EQ(read("first.json"), "{\n  \"a\": \"1\"\n}");
    EXPECT_EQ(read("mod_config/vexa_audio.json"), "old") << file;
    fs::remove(root() / "first.json");
  }
  EXPECT_EQ(tree(), (std::vector<std::string>{"mod_config", "mod_config/vexa_audio.json", "mods",
                                              "mods/vexa_audio.nrm"}));
}

TEST_F(ApplyOutputs, PartsAreJoinedUnderTheOutputFolder) {
  ASSERT_EQ(apply(R"([{"file":"a..b.json","path":"k","value":"1"},
                      {"file":"./x.json","path":"k","value":"2"},
                      {"file":"d//e\\f.json/","path":"k","value":"3"}])"),
            kOk);
  EXPECT_EQ(read("a..b.json"), "{\n  \"k\": \"1\"\n}");
  EXPECT_EQ(read("x.json"), "{\n  \"k\": \"2\"\n}");
  EXPECT_EQ(read("d/e/f.json"), "{\n  \"k\": \"3\"\n}");
}

TEST_F(ApplyOutputs, NamesLikeModsJsonAreOrdinaryFiles) {
  test::write_file(root() / "mods.json", R"({"enabled_mods":["hand"],"z":1})");
  ASSERT_EQ(apply(R"([{"file":"MODS.json","path":"a","value":"2"},
                      {"file":"mods.json ","path":"a","value":"3"}])"),
            kOk);
  EXPECT_EQ(read("mods.json"), R"({"enabled_mods":["hand"],"z":1})");
  EXPECT_EQ(read("MODS.json"), "{\n  \"a\": \"2\"\n}");
  EXPECT_EQ(read("mods.json "), "{\n  \"a\": \"3\"\n}");
}

// Any spelling of "mods.json" names that file, which is rebuilt: every operation on it
// goes to the builder, in arrival order, whichever spelling came first.
TEST_F(ApplyOutputs, SpellingsOfModsJsonAreModsJson) {
  install({"vexa_audio", "vexa_gear", "zeta"});
  test::write_file(root() / "mods.json", R"({"enabled_mods":["hand"],"z":1})");
  ASSERT_EQ(apply(R"([{"file":"./mods.json","path":"enabled_mods","remove":["vexa_gear"]},
                      {"file":"mods.json","path":"enabled_mods","add":["zeta"]},
                      {"file":".\\mods.json","path":"a","value":"1"}])"),
            kOk);
  EXPECT_EQ(read("mods.json"), R"({
  "enabled_mods": [
    "vexa_audio",
    "zeta"
  ],
  "mod_order": [
    "vexa_audio",
    "vexa_gear",
    "zeta"
  ]
})");
  // Still handled last, after the added settings files.
  fs::remove(root() / "mods.json");
  fs::remove(root() / "mod_config" / "vexa_gear.json");
  test::write_file(root() / "mod_config" / "vexa_gear.json" / "keep", "x");
  EXPECT_EQ(apply(R"([{"file":"cfg/a.json","path":"k","value":"1"},
                      {"file":"./mods.json","path":"enabled_mods","add":["zeta"]}])"),
            refused((root() / "mod_config" / "vexa_gear.json").string() + ": Is a directory"));
  EXPECT_EQ(read("cfg/a.json"), "{\n  \"k\": \"1\"\n}");
  EXPECT_FALSE(exists("mods.json"));
}

// List operations on an array on disk keep its order and its other elements; each adds
// only texts not yet there, after its removals.
TEST_F(ApplyOutputs, ListOperationsKeepOrderAndAddNoRepeats) {
  test::write_file(root() / "cfg" / "tags.json", R"({"tags":["a","b","a",2,"c","b"],"x":["q"]})");
  ASSERT_EQ(
      apply(
          R"([{"file":"cfg/tags.json","path":"tags","remove":["a","b","a"],"add":["c","d","d","b"]},
                      {"file":"cfg/tags.json","path":"tags","add":["a","c","2"]},
                      {"file":"cfg/tags.json","path":"x","remove":["q"],"add":["q","q"]}])"),
      kOk);
  EXPECT_EQ(read("cfg/tags.json"), R"({
  "tags": [
    2,
    "c",
    "d",
    "b",
    "a",
    "2"
  ],
  "x": [
    "q"
  ]
})");
}

TEST_F(ApplyOutputs, AValueWithoutPathRewritesTheDocument) {
  test::write_file(root() / "x.json", R"({"b":1,"a":[1,2.50,-3,1e2,"é"],"c":{}})");
  test::write_file(root() / "blank.json", " \n ");
  test::write_file(root() / "list.json", "[1,2]");
  ASSERT_EQ(apply(R"([{"file":"x.json","value":"v"},{"file":"blank.json","value":"v"},
                      {"file":"missing.json","value":"v"},{"file":"list.json"},
                      {"file":"list2.json","path":"k","value":"v"}])"),
            kOk);
  EXPECT_EQ(read("x.json"), R"({
  "a": [
    1,
    2.5,
    -3,
    100.0,
    "é"
  ],
  "b": 1,
  "c": {}
})");
  EXPECT_EQ(read("blank.json"), "{}");
  EXPECT_EQ(read("missing.json"), "{}");
  EXPECT_EQ(read("list.json"), "[\n  1,\n  2\n]");
}

TEST_F(ApplyOutputs, InvalidJsonInAnOrdinaryTargetStopsTheCommand) {
  install({"vexa_gear"});
  test::write_file(root() / "settings.json", "{\"a\": 1,}");
  const std::string ops = R"([{"file":"first.json","path":"a","value":"1"},
                              {"file":"settings.json","path":"a","value":"2"},
                              {"file":"later.json","path":"a","value":"3"}])";
  const std::string answer = apply(ops);
  const std::string prefix = "{\"error\":\"" + (root() / "settings.json").string() + ": ";
  EXPECT_EQ(answer.rfind(prefix, 0), 0u) << answer;
  EXPECT_NE(answer.find("line 1 column"), std::string::npos) << answer;
  EXPECT_EQ(read("first.json"), "{\n  \"a\": \"1\"\n}");
  EXPECT_EQ(read("settings.json"), "{\"a\": 1,}");
  EXPECT_FALSE(exists("later.json"));
  EXPECT_FALSE(exists("mod_config"));
}

// A target that is not UTF-8 JSON text is named and left as it is; one of white space only,
// Unicode's included, is an empty object.
TEST_F(ApplyOutputs, ATargetReadsAsUtf8JsonOrStopsTheCommand) {
  const std::vector<std::pair<std::string, std::string>> unreadable = {
      {"bom.json", "\xEF\xBB\xBF{}"},
      {"latin1.json", "{\"a\":\"\xE9\"}"},
      {"trailing.json", "{} x"},
  };
  for (const auto& [name, text] : unreadable) {
    test::write_file(root() / name, text);
    const std::string answer = apply(R"([{"file":")" + name + R"(","path":"k","value":"v"}])");
    const std::string prefix = "{\"error\":\"" + (root() / name).string() + ": ";
    EXPECT_EQ(answer.rfind(prefix, 0), 0u) << answer;
    EXPECT_EQ(read(name), text) << name;
  }
  test::write_file(root() / "unicode_blank.json", "\u3000\u00a0\u2028 ");
  ASSERT_EQ(apply(R"([{"file":"unicode_blank.json","path":"k","value":"v"}])"), kOk);
  EXPECT_EQ(read("unicode_blank.json"), "{\n  \"k\": \"v\"\n}");
}

TEST_F(ApplyOutputs, BrokenSettingsFilesAreRebuiltQuietly) {
  install({"vexa_gear", "vexa_audio"});
  test::write_file(root() / "mod_config" / "vexa_gear.json", "{\"a\": 1,}");
  test::write_file(root() / "mod_config" / "vexa_audio.json", "[\"not an object\"]");
  ASSERT_EQ(apply("[]"), kOk);
  EXPECT_EQ(read("mod_config/vexa_gear.json"), kGearDefaults);
  EXPECT_EQ(read("mod_config/vexa_audio.json"), kAudioDefaults);
}

TEST_F(ApplyOutputs, SettingsFileOfAnUnknownModLosesStrayKeysOnly) {
  test::write_file(root() / "mod_config" / "other.json",
                   R"({"notes":1,"mod_version":"9","storage":{"x":1}})");
  ASSERT_EQ(apply(R"([{"file":"mod_config/other.json","path":"k","value":"v"},
                      {"file":"mod_config/fresh.json","path":"k","value":"v"}])"),
            kOk);
  EXPECT_EQ(read("mod_config/other.json"), R"({
  "mod_version": "9",
  "storage": {
    "k": "v",
    "x": 1
  }
})");
  EXPECT_EQ(read("mod_config/fresh.json"), "{\n  \"storage\": {\n    \"k\": \"v\"\n  }\n}");
}

TEST_F(ApplyOutputs, ModsJsonIsBuiltFromTheInstalledMods) {
  install({"vexa_gear", "vexa_tricks", "zeta", "alpha", "vexa_devtools"});
  test::write_file(root() / "mods.json", R"({"enabled_mods":["zeta"]})");
  ASSERT_EQ(apply(R"([{"file":"mods.json","path":"enabled_mods","add":["vexa_devtools","absent"]},
                      {"file":"mods.json","path":"mod_order","add":["zeta"]}])"),
            kOk);
  EXPECT_EQ(read("mods.json"), R"({
  "enabled_mods": [
    "vexa_tricks",
    "vexa_gear",
    "vexa_devtools"
  ],
  "mod_order": [
    "vexa_tricks",
    "vexa_gear",
    "alpha",
    "vexa_devtools",
    "zeta"
  ]
})");
}

TEST_F(ApplyOutputs, NoInstalledModKeepsTheOldModsJson) {
  test::write_file(root() / "mods.json", "old bytes");
  EXPECT_EQ(apply(R"([{"file":"mods.json","path":"enabled_mods","add":["a"]},
                      {"file":"cfg.json","path":"a","value":"1"}])"),
            refused("No .nrm mods found in \"" + (root() / "mods").string() + "\"."));
  EXPECT_EQ(read("cfg.json"), "{\n  \"a\": \"1\"\n}");
  EXPECT_EQ(read("mods.json"), "old bytes");
}

TEST_F(ApplyOutputs, FaultsOnRealFilesKeepTheTargets) {
  install({"vexa_gear"});
  // A file where the target's folder must go.
  test::write_file(root() / "cfg", "blocker");
  std::string answer = apply(R"([{"file":"cfg/a.json","path":"a","value":"1"}])");
  EXPECT_EQ(answer.rfind("{\"error\":\"" + (root() / "cfg" / "a.json").string() + ": ", 0), 0u)
      << answer;
  EXPECT_EQ(read("cfg"), "blocker");
  EXPECT_FALSE(exists("mod_config"));

  // A folder in place of an ordinary target: it cannot be read.
  test::write_file(root() / "t.json" / "keep", "k");
  EXPECT_EQ(apply(R"([{"file":"t.json","path":"a","value":"1"}])"),
            refused((root() / "t.json").string() + ": Is a directory"));
  EXPECT_EQ(read("t.json/keep"), "k");

  // A non-empty folder in place of "mods.json": the rename fails, the temporary goes.
  test::write_file(root() / "mods.json" / "keep", "k");
  answer = apply(R"([{"file":"mods.json","path":"enabled_mods","add":["vexa_gear"]}])");
  EXPECT_EQ(answer.rfind("{\"error\":\"" + (root() / "mods.json").string() + ": ", 0), 0u)
      << answer;
  EXPECT_EQ(read("mods.json/keep"), "k");
  EXPECT_FALSE(exists("mods.tmp"));
  EXPECT_EQ(read("mod_config/vexa_gear.json"), kGearDefaults);  // handled before mods.json
}

TEST_F(ApplyOutputs, ARelativeOutputFolderAndItsMessages) {
  test::write_file(root() / "b.json", "nope");
  EXPECT_EQ(apply_in("inst", R"([{"file":"a.json","path":"k","value":"1"},{"file":"b.json"}])")
                .rfind("{\"error\":\"inst/b.json: ", 0),
            0u);
  EXPECT_EQ(read("a.json"), "{\n  \"k\": \"1\"\n}");
}

TEST_F(ApplyOutputs, OperationFormsAndRefusedArguments) {
  install({"vexa_gear"});
  test::write_file(root() / "mod_config" / "vexa_gear.json", "old");
  for (const std::string ops :
       {R"([["x.json","a","b","c","d","e","f"]])", "[true]", "[[]]", R"([{"path":"a"}])",
        R"([{"file":"x.json","value":true}])", R"([{"file":"x.json","add":[1]}])", "null"}) {
    const std::string answer = apply(ops);
    EXPECT_EQ(answer.rfind("{\"error\":", 0), 0u) << ops << ": " << answer;
    EXPECT_EQ(read("mod_config/vexa_gear.json"), "old") << ops;
    EXPECT_FALSE(exists("x.json")) << ops;
  }
  ASSERT_EQ(apply(R"([["x.json","a.b","5","number"],
                      {"file":"l.json","path":"p","value":null,"add":["a"]},
                      {"file":"v.json","path":"p","add":null,"unknown":[1,{}]}])"),
            kOk);
  EXPECT_EQ(read("x.json"), "{\n  \"a\": {\n    \"b\": 5\n  }\n}");
  EXPECT_EQ(read("l.json"), "{\n  \"p\": [\n    \"a\"\n  ]\n}");
  EXPECT_EQ(read("v.json"), "{\n  \"p\": \"\"\n}");
}

TEST_F(ApplyOutputs, ATargetNamedLikeATemporaryIsReplacedWhole) {
  test::write_file(root() / "x.tmp", R"({"old":1})");
  ASSERT_EQ(apply(R"([{"file":"x.tmp","path":"a","value":"1"}])"), kOk);
  EXPECT_EQ(read("x.tmp"), "{\n  \"a\": \"1\",\n  \"old\": 1\n}");
  EXPECT_FALSE(exists("x.tmp.tmp"));
}

// A write whose path names no option of a settings file ("storage." and the like) leaves
// the settings as they are instead of replacing the whole of "storage".
TEST_F(ApplyOutputs, APathNamingNoOptionLeavesTheSettings) {
  install({"vexa_gear"});
  test::write_file(root() / "mod_config" / "other.json", R"({"storage":{"x":1}})");
  std::string ops = "[";
  for (const std::string path : {"storage.", ".", "storage..", "..", "", "storage...."}) {
    ops += "{\"file\":\"mod_config/vexa_gear.json\",\"path\":" + json::quote(path) +
           ",\"value\":\"x\"},";
    ops +=
        "{\"file\":\"mod_config/other.json\",\"path\":" + json::quote(path) + ",\"add\":[\"x\"]},";
  }
  ops.back() = ']';
  ASSERT_EQ(apply(ops), kOk);
  EXPECT_EQ(read("mod_config/vexa_gear.json"), kGearDefaults);
  EXPECT_EQ(read("mod_config/other.json"), "{\n  \"storage\": {\n    \"x\": 1\n  }\n}");
}

// The JSON reader takes 128 nested levels: a path of 128 pieces is written and reads back;
// a write that would nest deeper fails with a message and leaves its file alone.
TEST_F(ApplyOutputs, DeepPathsAreWrittenOrRefused) {
  auto dotted = [](int pieces) {
    std::string path = "p0";
    for (int i = 1; i < pieces; ++i) path += ".p" + std::to_string(i);
    return path;
  };
  ASSERT_EQ(
      apply("[{\"file\":\"deep.json\",\"path\":\"" + dotted(128) + "\",\"value\":\"v\"}," +
            "{\"file\":\"list.json\",\"path\":\"" + dotted(127) + "\",\"add\":[\"v\"]}," +
            "{\"file\":\"mod_config/m.json\",\"path\":\"" + dotted(127) + "\",\"value\":\"v\"}]"),
      kOk);
  for (const char* file : {"deep.json", "list.json", "mod_config/m.json"}) {
    auto back = json::parse(read(file));
    ASSERT_TRUE(back.ok()) << file << ": " << back.error();
  }
  const std::string deep_before = read("deep.json");
  const std::string too_deep = "[{\"file\":\"first.json\",\"path\":\"a\",\"value\":\"1\"},";
  const std::string deeper = "the write's path is nested deeper than 128 levels";
  for (const std::string& op :
       {"{\"file\":\"deep.json\",\"path\":\"" + dotted(129) + "\",\"value\":\"v\"}",
        "{\"file\":\"deep.json\",\"path\":\"" + dotted(200) + "\",\"value\":\"v\"}",
        "{\"file\":\"deep.json\",\"path\":\"" + dotted(128) + "\",\"add\":[]}"}) {
    EXPECT_EQ(apply(too_deep + op + ",{\"file\":\"later.json\",\"path\":\"a\",\"value\":\"1\"}]"),
              refused((root() / "deep.json").string() + ": " + deeper));
    EXPECT_EQ(read("deep.json"), deep_before);
    EXPECT_EQ(read("first.json"), "{\n  \"a\": \"1\"\n}");
    EXPECT_FALSE(exists("later.json"));
  }
  EXPECT_EQ(
      apply("[{\"file\":\"mod_config/m.json\",\"path\":\"" + dotted(128) + "\",\"value\":\"v\"}]"),
      refused((root() / "mod_config" / "m.json").string() + ": " + deeper));
}

// The output folder is never made by the command: a missing one fails with its message
// once there is a file to write.
TEST_F(ApplyOutputs, AMissingOutputFolderIsNotCreated) {
  const fs::path nowhere = dir / "nowhere";
  EXPECT_EQ(
      test::invoke_line(dir / "bin", dir.path(), test::apply_outputs_args(nowhere.string(), "[]")),
      kOk);
  EXPECT_EQ(
      test::invoke_line(dir / "bin", dir.path(),
                        test::apply_outputs_args(
                            nowhere.string(), R"([{"file":"a/x.json","path":"v","value":"1"}])")),
      refused(nowhere.string() + ": No such file or directory"));
  EXPECT_FALSE(fs::exists(nowhere));
}

// bootstrap_runtime shows an installation folder whose name is not valid UTF-8 with U+FFFD
// in place of the bad bytes; that text, given back as the output folder, means the real
// folder, and no folder of the shown name is made.
TEST(ApplyOutputsInstallation, ANameThatIsNotUtf8MeansTheRealFolder) {
  test::TempDir dir;
  const fs::path root = dir / "Game\xff\xfe";
  test::write_file(root / "portable.txt", "");
  test::write_file(root / "controls.json", "{}");
  test::write_file(root / "thornbury" / "keybind_actions.json",
                   R"({"version":1,"blacklist":[],"actions":[]})");
  test::write_file(root / "mods" / "vexa_gear.nrm", "");
  auto status = json::parse(test::invoke_line(root / "bin", root, {"bootstrap_runtime"}));
  ASSERT_TRUE(status.ok());
  const std::string shown = status.value()["ok"]["portable_root"].get<std::string>();
  ASSERT_EQ(shown, (dir / "Game\uFFFD\uFFFD").string());

  EXPECT_EQ(test::invoke_line(root / "bin", root,
                              test::apply_outputs_args(
                                  shown, R"([{"file":"cfg/x.json","path":"v","value":"1"}])")),
            kOk);
  EXPECT_EQ(test::read_file(root / "cfg" / "x.json"), "{\n  \"v\": \"1\"\n}");
  EXPECT_EQ(test::read_file(root / "mod_config" / "vexa_gear.json"), kGearDefaults);
  EXPECT_FALSE(fs::exists(fs::path(shown)));

  // A shown name that is not the installation's is a missing folder.
  const std::string other = (dir / "Other\uFFFD").string();
  EXPECT_EQ(test::invoke_line(
                root / "bin", root,
                test::apply_outputs_args(other, R"([{"file":"x.json","path":"v","value":"1"}])")),
            refused(other + ": No such file or directory"));
  EXPECT_FALSE(fs::exists(fs::path(other)));
}

}  // namespace
}  // namespace brackwell
