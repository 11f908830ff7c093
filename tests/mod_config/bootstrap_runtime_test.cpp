// bootstrap_runtime through brackwell-invoke in real installation trees, and its version
// test of the settings files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "mod_config/mod_catalogue.hpp"
#include "mod_config/mod_config_drift.hpp"

#include "support/output_helpers.hpp"
#include "support/test_support.hpp"

namespace brackwell {
namespace {

namespace fs = std::filesystem;

// Starts with the full stop that ends the list of names, so a test appends it straight after the
// last display name with nothing between.
const std::string kSummaryTail =
    ". Running setup resets each mod to mod.toml defaults first, then applies only the options "
    "you pick.";
// Starts with a space because the verb comes before it: the tests write "is" after one name and
// "are" after two or more.
const std::string kNoteTail =
    " a different version than this setup tool. Options it doesn't recognize are left as they "
    "are.";

// Each test gets its own installation tree, complete enough to pass the check for required files.
// A test adds settings files, runs the command and compares the whole output line, so key order
// and spacing count as well as the values.
class BootstrapRuntime : public ::testing::Test {
 protected:
  // Without controls.json and keybind_actions.json each run would end in the error answer that
  // RequiredFilesMissing expects.
  BootstrapRuntime() {
    test::write_file(root() / "portable.txt", "");
    test::write_file(root() / "controls.json", "{}");
    test::write_file(root() / "thornbury" / "keybind_actions.json", "{}");
  }

  // A subfolder of the temporary folder, so that "bin" can lie beside the installation and not
  // inside it.
  fs::path root() const { return dir / "inst"; }

  // `name` may hold a folder too: "vexa_tricks.json/inner.json" makes a folder that bears a
  // settings file's name.
  void settings(const std::string& name, const std::string& content) {
    test::write_file(root() / "mod_config" / name, content);
  }

  // Reads the tree afresh at each call, so a test can change files between two runs.
  std::string run() { return test::invoke_line(dir / "bin", root(), {"bootstrap_runtime"}); }

  // The expected answer line.
  std::string answer(const std::string& entries, const std::string& summary,
                     const std::string& note) const {
    // has_drift follows from the text of `entries`: only the exact text "[]" gives false. An empty
    // note becomes null, while an empty summary stays an empty string.
    return "{\"ok\":{\"portable_root\":" + json::quote(root().string()) +
           ",\"mod_config_drift\":{\"has_drift\":" + (entries == "[]" ? "false" : "true") +
           ",\"entries\":" + entries + ",\"summary\":" + json::quote(summary) +
           "},\"version_note\":" + (note.empty() ? "null" : json::quote(note)) + "}}";
  }

  // Members are built before the constructor's body runs, which already writes below this folder
  // through root().
  test::TempDir dir;
};

// A missing mod_config folder is no error: no drift, an empty summary and a null note.
TEST_F(BootstrapRuntime, NoSettingsFolder) { EXPECT_EQ(run(), answer("[]", "", "")); }

// The gear settings differ in both version and options, yet the answer holds only the errors:
// missing files end the command without a drift report.
TEST_F(BootstrapRuntime, RequiredFilesMissing) {
  fs::remove(root() / "controls.json");
  settings("vexa_gear.json", R"({"mod_version":"0","storage":{"x":1}})");
  EXPECT_EQ(run(),
            "{\"error\":{\"errors\":[" +
                json::quote("Required file not found: " + (root() / "controls.json").string()) +
                "]}}");
  // A folder in the file's place doesn't count as the file. Both missing files are then reported
  // in one answer, controls.json first.
  fs::remove(root() / "thornbury" / "keybind_actions.json");
  fs::create_directories(root() / "thornbury" / "keybind_actions.json");
  EXPECT_EQ(run(),
            "{\"error\":{\"errors\":[" +
                json::quote("Required file not found: " + (root() / "controls.json").string()) +
                "," +
                json::quote("Required file not found: " +
                            (root() / "thornbury" / "keybind_actions.json").string()) +
                "]}}");
}

// Order goes by display name, not by id: "TB Controls" precedes "TB Inventory" although vexa_gear
// would sort before vexa_handling.
TEST_F(BootstrapRuntime, DriftEntriesSortedByDisplayName) {
  // The built-in version and no options, so this mod appears in neither sentence.
  settings("vexa_audio.json", R"({"mod_version":"1.0.0","storage":{}})");
  // A mod_version that is a number isn't reported as a different version. auto_sort_inventory is
  // at its default, so only the unknown option foo is listed, with its remark.
  settings("vexa_gear.json", R"({"mod_version":1,"storage":{"auto_sort_inventory":"On","foo":1}})");
  // No mod_version, so no version note. 244.0 equals the integer default, and 0 for control_scheme
  // is no change, whereas 1 for invert_mouse_y is one.
  settings("vexa_handling.json", R"({"storage":{"invert_mouse_y":1,"mouse_sensitivity":0.22,
            "double_tap_window_ms":244.0,"control_scheme":0,"wheel_direction":"MWDOWN-NEXT"}})");
  // A storage that is no object gives no options to compare, but the version is still tested: 0.1
  // against 1.0.0 puts TB HUD in the note.
  settings("vexa_overlay.json", R"({"mod_version":"0.1","storage":["not","an","object"]})");
  // None of these count.
  settings("VEXA_handling.json", R"({"storage":{"x":1}})");
  settings("vexa_handling.JSON", R"({"storage":{"x":1}})");
  settings(".json", R"({"storage":{"x":1}})");
  settings("notes.txt", R"({"storage":{"x":1}})");
  // Well-formed, but no built-in mod has the id "other".
  settings("other.json", R"({"mod_version":"0","storage":{"x":1}})");
  settings("vexa_tricks.json/inner.json", R"({"storage":{"x":1}})");
  // This file and the next two aren't valid JSON: a trailing comma, text after the object, a byte
  // that is not UTF-8. Each is ignored whole, even the version "0" that precedes the error.
  settings("vexa_pacing.json", R"({"mod_version":"0","storage":{"x":1},})");
  settings("vexa_visuals.json", R"({"mod_version":"0","storage":{"x":1}} x)");
  settings("vexa_quickstart.json", "{\"mod_version\":\"0\",\"storage\":{\"x\":\"\xFF\"}}");
  EXPECT_EQ(
      run(),
      answer(
          R"([{"mod_id":"vexa_handling","display_name":"TB Controls","changed_options":["invert_mouse_y","wheel_direction"]},)"
          R"j({"mod_id":"vexa_gear","display_name":"TB Inventory","changed_options":["foo (not a default option)"]}])j",
          "Mod settings differ from defaults in TB Controls and TB Inventory" + kSummaryTail,
          "TB HUD is" + kNoteTail));
}

// Three names take a comma before "and" as well. All three mods differ in version and in one
// option, so both sentences carry the same list.
TEST_F(BootstrapRuntime, ThreeModsInBothSentences) {
  settings("vexa_gear.json", R"({"mod_version":"0","storage":{"auto_sort_inventory":"Off"}})");
  settings("vexa_audio.json", R"({"mod_version":"0","storage":{"ui_sounds":"Off"}})");
  settings("vexa_handling.json", R"({"mod_version":"0","storage":{"quick_turn":"Off"}})");
  EXPECT_EQ(
      run(),
      answer(
          R"([{"mod_id":"vexa_audio","display_name":"TB Audio","changed_options":["ui_sounds"]},)"
          R"({"mod_id":"vexa_handling","display_name":"TB Controls","changed_options":["quick_turn"]},)"
          R"({"mod_id":"vexa_gear","display_name":"TB Inventory","changed_options":["auto_sort_inventory"]}])",
          "Mod settings differ from defaults in TB Audio, TB Controls, and TB Inventory" +
              kSummaryTail,
          "TB Audio, TB Controls, and TB Inventory are" + kNoteTail));
}

// The version test needs no storage: gear has none and is still named. Audio's one option is at
// its default, and handling has the built-in version, so it stays out of the note.
TEST_F(BootstrapRuntime, TwoVersionsDifferWithoutDrift) {
  settings("vexa_gear.json", R"({"mod_version":"9.9","notes":"no storage"})");
  settings("vexa_audio.json", R"({"mod_version":"0.1","storage":{"ui_sounds":"On"}})");
  settings("vexa_handling.json", R"({"mod_version":"1.1.0","storage":{}})");
  EXPECT_EQ(run(), answer("[]", "", "TB Audio and TB Inventory are" + kNoteTail));
}

// The version tests the drift scan made stand; only the other mods' files are read.
TEST_F(BootstrapRuntime, VersionNamesTakeTheTestsAlreadyMade) {
  settings("vexa_gear.json", R"({"mod_version":"9.9"})");
  settings("vexa_audio.json", R"({"mod_version":"9.9"})");
  const ModCatalogue catalogue = load_builtin_manifests();
  // Sorted: the catalogue's order is left open.
  const auto names = [&](const std::map<std::string, bool>& known) {
    std::vector<std::string> listed = list_version_mismatch_names(catalogue, root(), known);
    std::sort(listed.begin(), listed.end());
    return listed;
  };
  // Nothing is known yet, so the files decide. Handling has no settings file and isn't listed.
  EXPECT_EQ(names({}), (std::vector<std::string>{"TB Audio", "TB Inventory"}));
  // The map overrules the files: gear is left out although its file says 9.9, and handling is
  // listed without having a file. Only audio's answer comes from disk.
  EXPECT_EQ(names({{"vexa_gear", false}, {"vexa_handling", true}}),
            (std::vector<std::string>{"TB Audio", "TB Controls"}));
}

}  // namespace
}  // namespace brackwell
