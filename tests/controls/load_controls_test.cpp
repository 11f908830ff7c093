// load_controls through brackwell-invoke in real installation trees.
#include <gtest/gtest.h>

#include <string>

#include "base/text_file.hpp"
#include "installation.hpp"

namespace {

using namespace brackwell;
using brackwell::test::Installation;
using brackwell::test::parse_or_null;
using json::Json;
namespace fs = std::filesystem;

// A catalogue of one action, slot 3 with default 7, and no gamepad, so the bindings are {"3": 7}
// wherever a test saves none.
const char* kOneAction = R"({"version": 1, "blacklist": [], "actions": [
  {"slot": 3, "id": "x", "label": "X", "category": "C", "default": 7, "mod_id": "m"}]})";

// Three mod actions of two mods, and two gamepad buttons.
const char* kCatalogue = R"({"version": 1, "blacklist": [44, 40, 44],
  "actions": [
    {"slot": 1, "id": "dash", "label": "Dash", "category": "Moves", "default": 20,
     "mod_id": "vexa_tricks", "enabled_config": "dash_enabled"},
    {"slot": 2, "id": "cam", "label": "Camera", "category": "View", "default": 21,
     "mod_id": "vexa_viewpoint", "enabled_config": "cam_on", "n64_button": "C_UP",
     "mouse_badge": "MMB"},
    [3, "plain", "Plain", "Moves", 0, "vexa_tricks", null]],
  "gamepad": [{"button": "DPAD_UP", "label": "Up"},
              ["DPAD_DOWN", "Down", "Wheel"]]})";

// The default controls with the whole "keyboard" member replaced, not merged. `keyboard_member`
// must be valid JSON, or the test fails in parse_or_null.
std::string with_keyboard(std::string_view keyboard_member) {
  Json d = parse_or_null(DEFAULT_CONTROLS_JSON);
  d["keyboard"] = parse_or_null(keyboard_member);
  return json::dump_pretty(d);
}

TEST(LoadControls, AnswerOfOneActionIsExact) {
  Installation inst(kOneAction);
  // The answer holds the resolved path, so a temporary folder reached through a symbolic link must
  // be resolved here too.
  const std::string root = fs::canonical(inst.root()).string();
  // Compared as text, not with json::equal, so the order of the members and the lack of blanks are
  // pinned too. With an empty blacklist the reserved list still holds 40, 41 and 42, and without
  // mods.json or a settings file the action is active.
  EXPECT_EQ(inst.invoke("load_controls"),
            "{\"ok\":{\"portable_root\":" + json::quote(root) +
                ",\"actions\":[{\"slot\":3,\"id\":\"x\",\"label\":\"X\",\"category\":\"C\","
                "\"default\":7,\"mod_id\":\"m\",\"enabled_config\":null,\"target\":\"keybinds\","
                "\"n64_button\":null,\"mouse_badge\":null}],\"bindings\":{\"3\":7},"
                "\"blacklist\":[],\"reserved\":[{\"scancode\":40,\"n64_button\":null},"
                "{\"scancode\":41,\"n64_button\":null},{\"scancode\":42,\"n64_button\":null}],"
                "\"diverged\":false,\"activation\":{\"3\":{\"active\":true,\"reason\":\"\"}},"
                "\"keybinds_error\":null}}");
}

TEST(LoadControls, CatalogueGamepadReservedAndBindings) {
  Installation inst(kCatalogue);
  // DPAD_DOWN's current key comes from the file, its default from the built-in default.
  Json current = parse_or_null(DEFAULT_CONTROLS_JSON);
  // The entry with input_id 0 gives no key, so the second one counts: slot 101 gets 30, while its
  // default stays 81.
  current["keyboard"]["DPAD_DOWN"] =
      parse_or_null(R"([{"input_id": 0, "input_type": 1}, {"input_id": 30, "input_type": 1}])");
  inst.write("controls.json", json::dump_pretty(current));
  Json v = inst.ok("load_controls");
  ASSERT_TRUE(v.is_object());

  ASSERT_EQ(v["actions"].size(), 5u);
  EXPECT_TRUE(json::equal(v["actions"][2], parse_or_null(R"({"slot": 3, "id": "plain",
    "label": "Plain", "category": "Moves", "default": 0, "mod_id": "vexa_tricks",
    "enabled_config": null, "target": "keybinds", "n64_button": null, "mouse_badge": null})")))
      << json::dump_compact(v["actions"][2]);
  // A gamepad button becomes an action: slots count up from 100 in the order of the list, the id
  // is "gp_" plus the button, mod_id is empty and target is "controls".
  EXPECT_TRUE(json::equal(v["actions"][3], parse_or_null(R"({"slot": 100, "id": "gp_DPAD_UP",
    "label": "Up", "category": "VIRTUAL GAMEPAD", "default": 43, "mod_id": "",
    "enabled_config": null, "target": "controls", "n64_button": "DPAD_UP", "mouse_badge": null})")))
      << json::dump_compact(v["actions"][3]);
  EXPECT_TRUE(json::equal(v["actions"][4], parse_or_null(R"({"slot": 101, "id": "gp_DPAD_DOWN",
    "label": "Down", "category": "VIRTUAL GAMEPAD", "default": 81, "mod_id": "",
    "enabled_config": null, "target": "controls", "n64_button": "DPAD_DOWN",
    "mouse_badge": "Wheel"})")))
      << json::dump_compact(v["actions"][4]);

  EXPECT_TRUE(json::equal(v["bindings"],
                          parse_or_null(R"({"1": 20, "2": 21, "3": 0, "100": 43, "101": 30})")))
      << json::dump_compact(v["bindings"]);
  EXPECT_TRUE(json::equal(v["blacklist"], parse_or_null("[44, 40, 44]")));
  // The fixed 40, 41 and 42 joined with the blacklist, sorted and without repeats: 44, 40, 44 adds
  // just 44. The "blacklist" member above keeps the original list.
  EXPECT_TRUE(json::equal(v["reserved"], parse_or_null(R"([{"scancode": 40, "n64_button": null},
    {"scancode": 41, "n64_button": null}, {"scancode": 42, "n64_button": null},
    {"scancode": 44, "n64_button": null}])")));
  // Activation belongs to mod actions, so slots 100 and 101 have no entry.
  EXPECT_TRUE(json::equal(v["activation"], parse_or_null(R"({"1": {"active": true, "reason": ""},
    "2": {"active": true, "reason": ""}, "3": {"active": true, "reason": ""}})")));
  EXPECT_FALSE(v["diverged"].get<bool>());
}

TEST(LoadControls, Divergence) {
  struct Case {
    std::string name;
    std::string controls;
    bool diverged;
  };
  Json no_keyboard = parse_or_null(DEFAULT_CONTROLS_JSON);
  no_keyboard.erase("keyboard");
  Json float_id = parse_or_null(DEFAULT_CONTROLS_JSON);
  float_id["controller"]["X_AXIS_POS"][0]["input_id"] = 3.0;
  Json extra = parse_or_null(DEFAULT_CONTROLS_JSON);
  extra["mouse"] = Json::object();
  // The keyboard takes no part in the comparison, whether changed or missing. An id written as 3.0
  // counts as a difference, and so does an empty extra object. A document of the wrong shape, such
  // as [], is reported as diverged and does not fail the command.
  const Case cases[] = {
      {"default bytes", std::string(DEFAULT_CONTROLS_JSON), false},
      {"two-space form, other keyboard", with_keyboard(R"({"B": []})"), false},
      {"without keyboard", json::dump_compact(no_keyboard), false},
      {"input_id 3.0", json::dump_pretty(float_id), true},
      {"extra member", json::dump_pretty(extra), true},
      {"a list", "[]", true},
      {"only keyboard", R"({"keyboard": {}})", true},
  };
  for (const Case& c : cases) {
    Installation inst(kOneAction);
    inst.write("controls.json", c.controls);
    Json v = inst.ok("load_controls");
    ASSERT_TRUE(v.is_object()) << c.name;
    EXPECT_EQ(v["diverged"].get<bool>(), c.diverged) << c.name;
  }
}

TEST(LoadControls, FailuresEndTheCommand) {
  {
    Installation inst(kOneAction);
    // JSON that breaks off after the colon. The message is the file's path, a colon and the
    // parser's text; just its start is compared.
    inst.write("controls.json", "{\"controller\": ");
    const std::string path = fs::canonical(inst.root()).string() + "/controls.json";
    const std::string e = inst.error("load_controls");
    EXPECT_EQ(e.rfind(path + ": EOF while parsing", 0), 0u) << e;
  }
  {
    Installation inst(kOneAction);
    inst.write("controls.json", "{\"x\": \"\xFF\"}");
    const std::string path = fs::canonical(inst.root()).string() + "/controls.json";
    EXPECT_EQ(inst.error("load_controls"), path + ": stream did not contain valid UTF-8");
    // Valid JSON padded past the reading limit.
    inst.write("controls.json",
               std::string(DEFAULT_CONTROLS_JSON) + std::string(kMaxFileBytes, ' '));
    EXPECT_EQ(inst.error("load_controls"),
              path + ": File too large (os error 27); a file may hold at most 4 MiB");
  }
  {
    // The whole text is 29 characters long, so column 29 is the closing brace, where `blacklist`
    // is found to be missing.
    Installation inst(R"({"version": 1, "actions": []})");
    const std::string path =
        fs::canonical(inst.root()).string() + "/thornbury/keybind_actions.json";
    EXPECT_EQ(inst.error("load_controls"),
              path + ": missing field `blacklist` at line 1 column 29");
  }
  {
    Installation inst(kOneAction);
    // Both files are looked for before the command gives up, so one message names both, a line for
    // each. A folder with the right name does not count as the file; the file has to go first, or
    // the folder could not be created.
    fs::remove(inst.root() / "controls.json");
    fs::remove(inst.project() / "keybind_actions.json");
    fs::create_directory(inst.project() / "keybind_actions.json");
    const std::string root = fs::canonical(inst.root()).string();
    EXPECT_EQ(inst.error("load_controls"), "Required file not found: " + root +
                                               "/controls.json\nRequired file not found: " + root +
                                               "/thornbury/keybind_actions.json");
  }
}

TEST(LoadControls, SavedBindings) {
  Installation inst(kOneAction);
  // No file, or a folder of that name: the defaults and no error.
  EXPECT_TRUE(json::equal(inst.ok("load_controls")["bindings"], parse_or_null(R"({"3": 7})")));
  fs::create_directory(inst.project() / "keybinds.json");
  Json folder = inst.ok("load_controls");
  EXPECT_TRUE(folder["keybinds_error"].is_null());
  EXPECT_TRUE(json::equal(folder["bindings"], parse_or_null(R"({"3": 7})")));
  fs::remove(inst.project() / "keybinds.json");

  // A broken keybinds.json does not end the command, unlike a broken controls.json: the error is
  // returned in "keybinds_error" and the defaults stay in force. Column 14 is the closing brace.
  inst.write("thornbury/keybinds.json", R"({"version": 1})");
  Json missing = inst.ok("load_controls");
  const std::string path = fs::canonical(inst.root()).string() + "/thornbury/keybinds.json";
  EXPECT_EQ(missing["keybinds_error"].get<std::string>(),
            path + ": missing field `bindings` at line 1 column 14");
  EXPECT_TRUE(json::equal(missing["bindings"], parse_or_null(R"({"3": 7})")));

  inst.write("thornbury/keybinds.json", "{\"version\": 1, \"bindings\": {\"\xC0\": 1}}");
  Json unreadable = inst.ok("load_controls");
  EXPECT_EQ(unreadable["keybinds_error"].get<std::string>(),
            path + ": stream did not contain valid UTF-8");
  EXPECT_TRUE(json::equal(unreadable["bindings"], parse_or_null(R"({"3": 7})")));

  // Within the limit this file would set slot 3 to 1; the default 7 shows that none of it was
  // used.
  inst.write("thornbury/keybinds.json",
             R"({"version": 1, "bindings": {"3": 1}})" + std::string(kMaxFileBytes, ' '));
  Json too_large = inst.ok("load_controls");
  EXPECT_EQ(too_large["keybinds_error"].get<std::string>(),
            path + ": File too large (os error 27); a file may hold at most 4 MiB");
  EXPECT_TRUE(json::equal(too_large["bindings"], parse_or_null(R"({"3": 7})")));

  // Names are read as u32 slot numbers. A leading plus or zero is accepted, so "+8" is 8 and "09"
  // is 9. "-1", "x", the empty name, "+", " 5" with its blank and 4294967296, one past the largest
  // u32, are dropped without an error. Slots that no action has, such as 500, are kept, and 11
  // replaces the default 7 of slot 3.
  inst.write("thornbury/keybinds.json",
             R"({"version": 0, "bindings": {"7": 1, "+8": 2, "09": 3, "-1": 4, "x": 5, "": 6,
                 "4294967296": 7, "+": 8, " 5": 9, "500": 10, "3": 11, "4294967295": 12}})");
  Json names = inst.ok("load_controls");
  EXPECT_TRUE(names["keybinds_error"].is_null());
  EXPECT_TRUE(json::equal(names["bindings"], parse_or_null(R"({"3": 11, "7": 1, "8": 2, "9": 3,
    "500": 10, "4294967295": 12})")))
      << json::dump_compact(names["bindings"]);
  EXPECT_TRUE(
      json::equal(names["activation"], parse_or_null(R"({"3": {"active": true, "reason": ""}})")));

  // "+7" sorts before "7", so the plain name's value counts.
  inst.write("thornbury/keybinds.json", R"({"version": 1, "bindings": {"7": 1, "+7": 2}})");
  // Both names mean slot 7. The bindings are applied in map order: "+7" writes 2, then "7" writes
  // 1, although "+7" stands later in the file.
  EXPECT_EQ(inst.ok("load_controls")["bindings"]["7"].get<int>(), 1);
}

TEST(LoadControls, Activation) {
  // Slots 1 and 2 share the option name but belong to different mods, and slot 3 has no option, so
  // mod and option effects can be told apart.
  const char* catalogue = R"({"version": 1, "blacklist": [], "actions": [
    [1, "a", "A", "C", 0, "m", "opt"], [2, "b", "B", "C", 0, "other", "opt"],
    [3, "c", "C", "C", 0, "m", null]]})";
  struct Case {
    std::string value;
    bool off;
  };
  // Off is a fixed set of values, not a test for truth: false, the integer 0 and three strings in
  // this exact spelling. 0.0, -0, 0e0, null and empty containers leave the feature on.
  const Case values[] = {
      {"false", true},        {"0", true},
      {"\"Off\"", true},      {"\"None\"", true},
      {"\"Disabled\"", true}, {"0.0", false},
      {"-0", false},          {"0e0", false},
      {"\"off\"", false},     {"\"disabled\"", false},
      {"null", false},        {"1", false},
      {"true", false},        {"[]", false},
      {"{}", false},
  };
  for (const Case& c : values) {
    Installation inst(catalogue);
    // The option is looked up in the mod_config file named after the mod_id, under "storage", by
    // the name in enabled_config.
    inst.write("mod_config/m.json", "{\"storage\": {\"opt\": " + c.value + "}}");
    Json v = inst.ok("load_controls");
    const std::string expected = c.off ? R"({"active": false, "reason": "feature off"})"
                                       : R"({"active": true, "reason": ""})";
    EXPECT_TRUE(json::equal(v["activation"]["1"], parse_or_null(expected))) << c.value;
    // No enabled_config: never "feature off".
    EXPECT_TRUE(v["activation"]["3"]["active"].get<bool>()) << c.value;
  }

  Installation inst(catalogue);
  inst.write("mod_config/m.json", R"({"storage": {"opt": false}})");
  inst.write("mod_config/other.json", R"({"storage": {"opt": false}})");
  // mods.json decides "mod off" before any option counts.
  inst.write("mods.json", R"({"enabled_mods": ["other"]})");
  // Slot 1 has both reasons, a disabled mod and a false option, and "mod off" wins. Slot 2 belongs
  // to the enabled mod, so its option decides.
  Json v = inst.ok("load_controls");
  EXPECT_EQ(v["activation"]["1"]["reason"].get<std::string>(), "mod off");
  EXPECT_EQ(v["activation"]["2"]["reason"].get<std::string>(), "feature off");
  EXPECT_EQ(v["activation"]["3"]["reason"].get<std::string>(), "mod off");
  // An empty list is still a list and disables all mods, unlike a null or missing one below.
  inst.write("mods.json", R"({"enabled_mods": []})");
  v = inst.ok("load_controls");
  for (const char* slot : {"1", "2", "3"})
    EXPECT_EQ(v["activation"][slot]["reason"].get<std::string>(), "mod off") << slot;
  // A mods.json without a list, or a broken one, enables every mod.
  for (const char* mods : {R"({"enabled_mods": null})", R"({"mod_order": []})", "[", "[[1]]"}) {
    // The settings files are still there, so slot 1 now shows "feature off": the options count
    // again once no mod is off.
    inst.write("mods.json", mods);
    v = inst.ok("load_controls");
    EXPECT_EQ(v["activation"]["3"]["reason"].get<std::string>(), "") << mods;
    EXPECT_EQ(v["activation"]["1"]["reason"].get<std::string>(), "feature off") << mods;
  }
  // A settings file that is broken, or whose storage is not an object, switches nothing off.
  fs::remove(inst.root() / "mods.json");
  for (const char* settings :
       {"{", R"({"storage": [false]})", R"([{"storage": {"opt": false}}])", R"({"opt": false})"}) {
    // Slot 2 is not checked here, since other.json still turns it off.
    inst.write("mod_config/m.json", settings);
    v = inst.ok("load_controls");
    EXPECT_EQ(v["activation"]["1"]["reason"].get<std::string>(), "") << settings;
  }
}

TEST(LoadControls, ModIdsWithSeparatorsNameNoSettingsFile) {
  // The catalogue needs the root's path, which is known only after construction, so it starts
  // empty and is written below.
  Installation inst("");
  const std::string outside = (inst.root() / "outside").string();
  inst.write("thornbury/keybind_actions.json",
             R"({"version": 1, "blacklist": [], "actions": [
               [1, "a", "A", "C", 0, "../up", "opt"], [2, "b", "B", "C", 0, ")" +
                 outside + R"(", "opt"], [3, "c", "C", "C", 0, "sub\\x", "opt"]]})");
  // The places the ids could lead to if they were used as paths: "../up" to the root, the absolute
  // id to itself plus ".json", and the backslash id to a subfolder or to a file with a backslash
  // in its name. Each file sets opt to false, so an empty reason shows that none was used.
  for (const char* file :
       {"up.json", "outside.json", "mod_config/sub/x.json", "mod_config/sub\\x.json"})
    inst.write(file, R"({"storage": {"opt": false}})");
  Json v = inst.ok("load_controls");
  for (const char* slot : {"1", "2", "3"})
    EXPECT_EQ(v["activation"][slot]["reason"].get<std::string>(), "") << slot;
}

TEST(LoadControls, GamepadSlotsOverrideTheCatalogue) {
  Installation inst(R"({"version": 1, "blacklist": [0], "actions": [
    [100, "clash", "Clash", "C", 5, "m", null]], "gamepad": [["DPAD_UP", "Up"]]})");
  inst.write("thornbury/keybinds.json", R"({"version": 1, "bindings": {"100": 9}})");
  Json v = inst.ok("load_controls");
  // Slot 100 has three candidates: the catalogue's default 5, the saved 9 and the gamepad's key 43
  // from controls.json. The gamepad wins.
  EXPECT_EQ(v["bindings"]["100"].get<int>(), 43);
  EXPECT_TRUE(v["activation"].contains("100"));
  EXPECT_EQ(v["reserved"][0]["scancode"].get<int>(), 0);

  // Without "keyboard" every gamepad slot is 0; a button whose value is no list too.
  Json d = parse_or_null(DEFAULT_CONTROLS_JSON);
  d.erase("keyboard");
  inst.write("controls.json", json::dump_pretty(d));
  // Neither the built-in 43 nor the saved 9 steps in for the missing key.
  EXPECT_EQ(inst.ok("load_controls")["bindings"]["100"].get<int>(), 0);
  inst.write("controls.json", with_keyboard(R"({"DPAD_UP": {"input_id": 43, "input_type": 1}})"));
  EXPECT_EQ(inst.ok("load_controls")["bindings"]["100"].get<int>(), 0);
}

TEST(LoadControls, EmptyGamepadAddsNoSlots) {
  Installation inst(R"({"version": 1, "blacklist": [], "actions": [], "gamepad": []})");
  Json v = inst.ok("load_controls");
  // Empty results are [] and {}, not null or missing members.
  EXPECT_TRUE(json::equal(v["actions"], Json::array()));
  EXPECT_TRUE(json::equal(v["bindings"], Json::object()));
  EXPECT_TRUE(json::equal(v["activation"], Json::object()));
}

}  // namespace
