// save_keybinds and reset_controls through brackwell-invoke; written files compared byte
// for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "base/text_file.hpp"
#include "installation.hpp"

namespace {

using namespace brackwell;
using brackwell::test::Installation;
using brackwell::test::ChildSetup;
using brackwell::test::parse_or_null;
using json::Json;
namespace fs = std::filesystem;

const char* kNoGamepad = R"({"version": 1, "blacklist": [44], "actions": [
  [1, "a", "A", "C", 4, "m", null], [2, "b", "B", "C", 5, "m", null]]})";
const char* kTwoButtons = R"({"version": 1, "blacklist": [], "actions": [],
  "gamepad": [["DPAD_UP", "Up"], ["B", "Bee"]]})";

std::string bindings(std::string_view members) {
  return "{\"bindings\":{" + std::string(members) + "}}";
}

// The installation a refused save must leave alone: every file's bytes, and no file more.
struct Snapshot {
  explicit Snapshot(const Installation& inst) : inst(inst), entries(inst.tree()) {}
  // Names the entries that changed, came or went (their bytes may be megabytes).
  void expect_unchanged() const {
    const auto now = inst.tree();
    std::string changed;
    for (const auto& [name, bytes] : now)
      if (const auto was = entries.find(name); was == entries.end() || was->second != bytes)
        changed += " " + name;
    for (const auto& [name, bytes] : entries)
      if (!now.contains(name)) changed += " " + name + " (gone)";
    EXPECT_EQ(changed, "");
  }
  const Installation& inst;
  std::map<std::string, std::string> entries;
};

// The bindings load_controls shows, as the page sends them back to save_keybinds.
Json shown_bindings(const Installation& inst) { return inst.ok("load_controls")["bindings"]; }
std::string save_args(const Json& bindings) {
  Json args = Json::object();
  args["bindings"] = bindings;
  return json::dump_compact(args);
}

TEST(SaveKeybinds, KeybindsFileInByteOrderOfSlotNames) {
  Installation inst(kNoGamepad);
  EXPECT_EQ(inst.invoke("save_keybinds", bindings(R"("1":4,"2":5,"10":6,"100":7,"99":0)")),
            "{\"ok\":null}");
  EXPECT_EQ(inst.read("thornbury/keybinds.json"),
            "{\n  \"version\": 1,\n  \"bindings\": {\n    \"1\": 4,\n    \"10\": 6,\n"
            "    \"100\": 7,\n    \"2\": 5,\n    \"99\": 0\n  }\n}");
  // No gamepad slot: "controls.json" is not touched.
  EXPECT_EQ(inst.read("controls.json"), std::string(DEFAULT_CONTROLS_JSON));
  EXPECT_FALSE(fs::exists(inst.project() / "keybinds.tmp"));
}

TEST(SaveKeybinds, EmptyArgumentWritesEmptyBindings) {
  Installation inst(kNoGamepad);
  inst.write("thornbury/keybinds.json", R"({"version": 1, "bindings": {"1": 9}})");
  EXPECT_EQ(inst.invoke("save_keybinds", "{\"bindings\":{}}"), "{\"ok\":null}");
  EXPECT_EQ(inst.read("thornbury/keybinds.json"), "{\n  \"version\": 1,\n  \"bindings\": {}\n}");
  EXPECT_EQ(inst.read("controls.json"), std::string(DEFAULT_CONTROLS_JSON));
}

TEST(SaveKeybinds, RefusedBindingsWriteNothing) {
  struct Case {
    std::string members;
    std::string message;
  };
  const Case cases[] = {
      {R"("5":40)", "Scancode 40 is reserved and cannot be bound."},
      {R"("5":42)", "Scancode 42 is reserved and cannot be bound."},
      {R"("5":44)", "Scancode 44 is reserved and cannot be bound."},
      {R"("5":20,"7":20)", "Scancode 20 is already assigned to another action."},
      {R"("1":20,"2":40,"3":20)", "Scancode 20 is already assigned to another action."},
      {R"("3":40,"1":20,"2":20)", "Scancode 20 is already assigned to another action."},
      // A gamepad slot takes part in the conflict test like an action's.
      {R"("1":26,"100":26)", "Scancode 26 is already assigned to another action."},
      {R"("100":41)", "Scancode 41 is reserved and cannot be bound."},
  };
  for (const Case& c : cases) {
    // Every slot of the cases is an action's: a slot of no action never conflicts.
    Installation inst(R"({"version": 1, "blacklist": [44], "actions": [
      [1, "a", "A", "C", 4, "m", null], [2, "b", "B", "C", 0, "m", null],
      [3, "c", "C", "C", 0, "m", null], [5, "e", "E", "C", 0, "m", null],
      [7, "g", "G", "C", 0, "m", null]], "gamepad": [["DPAD_UP", "Up"]]})");
    inst.write("thornbury/keybinds.json", R"({"version": 1, "bindings": {"1": 9}})");
    const Snapshot before(inst);
    EXPECT_EQ(inst.error("save_keybinds", bindings(c.members)), c.message) << c.members;
    before.expect_unchanged();
  }
}

TEST(SaveKeybinds, UnboundSlotsNeverConflict) {
  Installation inst(kNoGamepad);
  EXPECT_EQ(inst.invoke("save_keybinds", bindings(R"("5":0,"7":0)")), "{\"ok\":null}");
  EXPECT_EQ(inst.read("thornbury/keybinds.json"),
            "{\n  \"version\": 1,\n  \"bindings\": {\n    \"5\": 0,\n    \"7\": 0\n  }\n}");
}

TEST(SaveKeybinds, GamepadSlotsGoIntoControls) {
  Installation inst(kTwoButtons);
  inst.write("controls.json", R"({"keyboard": {
    "DPAD_UP": [{"input_id": 43, "input_type": 1}, {"input_id": 82, "input_type": 1}],
    "B": [{"input_id": 8, "input_type": 1}, {"input_id": 0, "input_type": 0}, 5]},
    "controller": {"A": [{"input_id": -1, "input_type": 4.0}]}, "extra": 1.5})");
  EXPECT_EQ(inst.invoke("save_keybinds", bindings(R"("100":26,"101":0,"102":9)")), "{\"ok\":null}");
  EXPECT_EQ(inst.read("controls.json"),
            "{\n"
            "  \"controller\": {\n"
            "    \"A\": [\n"
            "      {\n"
            "        \"input_id\": -1,\n"
            "        \"input_type\": 4.0\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  \"extra\": 1.5,\n"
            "  \"keyboard\": {\n"
            "    \"B\": [\n"
            "      {\n"
            "        \"input_id\": 0,\n"
            "        \"input_type\": 0\n"
            "      },\n"
            "      {\n"
            "        \"input_id\": 0,\n"
            "        \"input_type\": 0\n"
            "      }\n"
            "    ],\n"
            "    \"DPAD_UP\": [\n"
            "      {\n"
            "        \"input_id\": 26,\n"
            "        \"input_type\": 1\n"
            "      },\n"
            "      {\n"
            "        \"input_id\": 0,\n"
            "        \"input_type\": 0\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(inst.read("thornbury/keybinds.json"),
            "{\n  \"version\": 1,\n  \"bindings\": {\n    \"102\": 9\n  }\n}");
  EXPECT_FALSE(fs::exists(inst.root() / "controls.tmp"));
}

TEST(SaveKeybinds, DpadUpUnboundLosesItsSecondKey) {
  Installation inst(R"({"version": 1, "blacklist": [], "actions": [],
    "gamepad": [["DPAD_UP", "Up"]]})");
  ASSERT_EQ(inst.invoke("save_keybinds", bindings(R"("100":0)")), "{\"ok\":null}");
  Json expected = parse_or_null(DEFAULT_CONTROLS_JSON);
  expected["keyboard"]["DPAD_UP"] =
      parse_or_null(R"([{"input_id": 0, "input_type": 0}, {"input_id": 0, "input_type": 0}])");
  EXPECT_EQ(inst.read("controls.json"), json::dump_pretty(expected));
  // The next load shows the slot unbound, as the editor did.
  EXPECT_EQ(inst.ok("load_controls")["bindings"]["100"].get<int>(), 0);
  EXPECT_TRUE(inst.ok("load_controls")["diverged"].is_boolean());
  EXPECT_FALSE(inst.ok("load_controls")["diverged"].get<bool>());
}

// The default "controls.json" gives DPAD_UP 43 with the second key 82, and DPAD_DOWN an
// unbound first entry with 81 second: the editor shows 43 and 81.
const char* kDpads = R"({"version": 1, "blacklist": [], "actions": [
  [5, "pocket", "Pocket", "C", 10, "m", null]],
  "gamepad": [["DPAD_UP", "Inventory"], ["DPAD_DOWN", "Use item"]]})";
const char* kUpList = R"([{"input_id": 43, "input_type": 1}, {"input_id": 82, "input_type": 1}])";
const char* kDownList = R"([{"input_id": 0, "input_type": 0}, {"input_id": 81, "input_type": 1}])";
const char* kUnboundList =
    R"([{"input_id": 0, "input_type": 0}, {"input_id": 0, "input_type": 0}])";

// The default "controls.json" with the two buttons' lists, as save_keybinds writes it.
std::string dpads_written(std::string_view up, std::string_view down) {
  Json expected = parse_or_null(DEFAULT_CONTROLS_JSON);
  expected["keyboard"]["DPAD_UP"] = parse_or_null(up);
  expected["keyboard"]["DPAD_DOWN"] = parse_or_null(down);
  return json::dump_pretty(expected);
}

// A button left as the editor showed it keeps its list exactly; a changed one gets the new
// key and the zero entry, so the next load shows what the editor did.
TEST(SaveKeybinds, GamepadButtonsGetWhatTheEditorShowed) {
  struct Case {
    std::string name;
    std::map<std::string, std::uint32_t> changes;  // over what load_controls shows
    const char* up;
    const char* down;
    std::uint32_t next_up, next_down;  // what the next load shows
  };
  const Case cases[] = {
      {"left as shown", {}, kUpList, kDownList, 43, 81},
      {"DPAD_DOWN rebound",
       {{"101", 29}},
       kUpList,
       R"([{"input_id": 29, "input_type": 1}, {"input_id": 0, "input_type": 0}])",
       43,
       29},
      {"DPAD_DOWN unbound", {{"101", 0}}, kUpList, kUnboundList, 43, 0},
      {"DPAD_UP unbound", {{"100", 0}}, kUnboundList, kDownList, 0, 81},
      {"DPAD_UP rebound to its second key",
       {{"100", 82}},
       R"([{"input_id": 82, "input_type": 1}, {"input_id": 0, "input_type": 0}])",
       kDownList,
       82,
       81},
  };
  for (const Case& c : cases) {
    Installation inst(kDpads);
    Json sent = shown_bindings(inst);
    ASSERT_EQ(json::dump_compact(sent), R"({"100":43,"101":81,"5":10})");
    for (const auto& [slot, scancode] : c.changes) sent[slot] = scancode;
    ASSERT_EQ(inst.invoke("save_keybinds", save_args(sent)), "{\"ok\":null}") << c.name;
    EXPECT_EQ(inst.read("controls.json"), dpads_written(c.up, c.down)) << c.name;
    EXPECT_EQ(inst.read("thornbury/keybinds.json"),
              "{\n  \"version\": 1,\n  \"bindings\": {\n    \"5\": 10\n  }\n}")
        << c.name;
    const Json next = shown_bindings(inst);
    EXPECT_EQ(next["100"].get<std::uint32_t>(), c.next_up) << c.name;
    EXPECT_EQ(next["101"].get<std::uint32_t>(), c.next_down) << c.name;
  }
}

// A keyboard list of two entries: the key `first`, then `second`; 0 is the zero entry.
std::string keys(std::uint32_t first, std::uint32_t second) {
  const auto entry = [](std::uint32_t key) {
    return "{\"input_id\": " + std::to_string(key) + ", \"input_type\": " + (key ? "1" : "0") + "}";
  };
  return "[" + entry(first) + ", " + entry(second) + "]";
}

// A key the editor does not show (one an unchanged button keeps after the key it shows)
// never blocks the player's choice: a save that gives it to any slot takes it out of that
// button's list, the zero entry in its place. A button that the save sets back to its
// built-in default key gets the built-in default's whole list, less the keys other slots of
// the save hold.
TEST(SaveKeybinds, KeysTheEditorDoesNotShowGiveWayToThePlayersChoice) {
  struct Case {
    std::string name;
    std::string up_before, down_before;            // the lists on disk before the save
    std::map<std::string, std::uint32_t> changes;  // over what load_controls shows
    bool send_dpad_up;                             // false: slot 100 left out of the save
    std::string up, down;                          // the lists written
    std::map<std::string, std::uint32_t> next;     // what the next load shows
  };
  const Case cases[] = {
      {"an action takes DPAD_UP's unseen key",
       kUpList,
       kDownList,
       {{"5", 82}},
       true,
       keys(43, 0),
       kDownList,
       {{"5", 82}, {"100", 43}, {"101", 81}}},
      {"the same with DPAD_UP left out of the save",
       kUpList,
       kDownList,
       {{"5", 82}},
       false,
       keys(43, 0),
       kDownList,
       {{"5", 82}, {"100", 43}}},
      {"another gamepad button takes it",
       kUpList,
       kDownList,
       {{"101", 82}},
       true,
       keys(43, 0),
       keys(82, 0),
       {{"100", 43}, {"101", 82}}},
      {"a slot of no action takes it",
       kUpList,
       kDownList,
       {{"500", 82}},
       true,
       keys(43, 0),
       kDownList,
       {{"500", 82}, {"100", 43}}},
      {"DPAD_UP set back to its default after an unbind",
       kUnboundList,
       kDownList,
       {{"100", 43}},
       true,
       kUpList,
       kDownList,
       {{"100", 43}}},
      {"the same while an action holds the default's second key",
       kUnboundList,
       kDownList,
       {{"100", 43}, {"5", 82}},
       true,
       keys(43, 0),
       kDownList,
       {{"5", 82}, {"100", 43}}},
      {"DPAD_DOWN set back to its default",
       kUpList,
       keys(29, 0),
       {{"101", 81}},
       true,
       kUpList,
       kDownList,
       {{"101", 81}}},
      {"DPAD_UP set to a key that is not its default",
       kUnboundList,
       kDownList,
       {{"100", 26}},
       true,
       keys(26, 0),
       kDownList,
       {{"100", 26}}},
  };
  for (const Case& c : cases) {
    Installation inst(kDpads);
    Json on_disk = parse_or_null(DEFAULT_CONTROLS_JSON);
    on_disk["keyboard"]["DPAD_UP"] = parse_or_null(c.up_before);
    on_disk["keyboard"]["DPAD_DOWN"] = parse_or_null(c.down_before);
    inst.write("controls.json", json::dump_compact(on_disk));
    Json sent = shown_bindings(inst);
    for (const auto& [slot, scancode] : c.changes) sent[slot] = scancode;
    if (!c.send_dpad_up) sent.erase("100");
    ASSERT_EQ(inst.invoke("save_keybinds", save_args(sent)), "{\"ok\":null}") << c.name;
    EXPECT_EQ(inst.read("controls.json"), dpads_written(c.up, c.down)) << c.name;
    const Json next = shown_bindings(inst);
    for (const auto& [slot, scancode] : c.next)
      EXPECT_EQ(next[slot].get<std::uint32_t>(), scancode) << c.name << ", slot " << slot;
  }
}

// Played as a new user would on the demo's catalogue, whose Inventory (DPAD_UP) shows Tab and
// keeps Arrow Up (82) unseen: Arrow Up binds to Move forward; and once Inventory has been
// unbound and saved, Restore Defaults and Save give back the built-in controls, Arrow Up
// included.
TEST(SaveKeybinds, ThePlayedScenarioOfTheUnseenArrowUp) {
  const std::string demo =
      test::read_file(test::source_path("examples/thornbury/keybind_actions.json"));
  {
    Installation inst(demo);
    Json sent = shown_bindings(inst);
    ASSERT_EQ(sent["110"].get<std::uint32_t>(), 43u);
    sent["100"] = 82;  // Move forward (C_UP)
    ASSERT_EQ(inst.invoke("save_keybinds", save_args(sent)), "{\"ok\":null}");
    const Json keyboard = parse_or_null(inst.read("controls.json"))["keyboard"];
    EXPECT_TRUE(json::equal(keyboard["C_UP"], parse_or_null(keys(82, 0))));
    EXPECT_TRUE(json::equal(keyboard["DPAD_UP"], parse_or_null(keys(43, 0))));
    const Json next = shown_bindings(inst);
    EXPECT_EQ(next["100"].get<std::uint32_t>(), 82u);
    EXPECT_EQ(next["110"].get<std::uint32_t>(), 43u);
  }
  Installation inst(demo);
  Json sent = shown_bindings(inst);
  sent["110"] = 0;  // Inventory unbound and saved
  ASSERT_EQ(inst.invoke("save_keybinds", save_args(sent)), "{\"ok\":null}");
  const Json view = inst.ok("load_controls");
  ASSERT_EQ(view["bindings"]["110"].get<std::uint32_t>(), 0u);
  // Restore Defaults: every action's slot back at its default, the other slots as they are.
  sent = view["bindings"];
  for (const Json& action : view["actions"])
    sent[std::to_string(action["slot"].get<std::uint32_t>())] = action["default"];
  ASSERT_EQ(inst.invoke("save_keybinds", save_args(sent)), "{\"ok\":null}");
  EXPECT_EQ(inst.read("controls.json"), json::dump_pretty(parse_or_null(DEFAULT_CONTROLS_JSON)));
  const Json next = inst.ok("load_controls");
  EXPECT_EQ(next["bindings"]["110"].get<std::uint32_t>(), 43u);
  EXPECT_FALSE(next["diverged"].get<bool>());
}

// A saved slot that no catalogue action has and that is not a gamepad slot is written back
// but never conflicts; the reserved keys stay refused for it.
TEST(SaveKeybinds, SlotsOfNoActionTakeNoPartInTheConflictTest) {
  const char* catalogue = R"({"version": 1, "blacklist": [], "actions": [
    [2, "quick_melee", "Quick melee", "C", 10, "m", null]], "gamepad": [["B", "Interact"]]})";
  {
    // Left from an older catalogue: what load_controls shows saves unchanged.
    Installation inst(catalogue);
    inst.write("thornbury/keybinds.json", R"({"version": 1, "bindings": {"500": 10}})");
    const Json sent = shown_bindings(inst);
    ASSERT_EQ(json::dump_compact(sent), R"({"100":8,"2":10,"500":10})");
    ASSERT_EQ(inst.invoke("save_keybinds", save_args(sent)), "{\"ok\":null}");
    EXPECT_EQ(inst.read("thornbury/keybinds.json"),
              "{\n  \"version\": 1,\n  \"bindings\": {\n    \"2\": 10,\n    \"500\": 10\n  }\n}");
    EXPECT_EQ(inst.read("controls.json"), json::dump_pretty(parse_or_null(DEFAULT_CONTROLS_JSON)));
  }
  struct Case {
    std::string members;
    std::string written;  // the bindings of "keybinds.json", or "" when refused with `message`
    std::string message;
  };
  const Case cases[] = {
      {R"("2":4,"77":4)", "    \"2\": 4,\n    \"77\": 4\n", ""},
      {R"("100":8,"500":8)", "    \"500\": 8\n", ""},
      {R"("500":7,"501":7)", "    \"500\": 7,\n    \"501\": 7\n", ""},
      {R"("2":9,"101":9)", "    \"101\": 9,\n    \"2\": 9\n", ""},  // beyond the one button
      {R"("500":40)", "", "Scancode 40 is reserved and cannot be bound."},
      {R"("2":8,"100":8)", "", "Scancode 8 is already assigned to another action."},
  };
  for (const Case& c : cases) {
    Installation inst(catalogue);
    if (c.written.empty()) {
      const Snapshot before(inst);
      EXPECT_EQ(inst.error("save_keybinds", bindings(c.members)), c.message) << c.members;
      before.expect_unchanged();
    } else {
      EXPECT_EQ(inst.invoke("save_keybinds", bindings(c.members)), "{\"ok\":null}") << c.members;
      EXPECT_EQ(inst.read("thornbury/keybinds.json"),
                "{\n  \"version\": 1,\n  \"bindings\": {\n" + c.written + "  }\n}")
          << c.members;
    }
  }
}

TEST(SaveKeybinds, KeyboardListShapes) {
  Installation inst(R"({"version": 1, "blacklist": [], "actions": [],
    "gamepad": [["THREE", "3"], ["ONE", "1"], ["MISSING", "M"], ["TEXT", "T"]]})");
  inst.write("controls.json", R"({"keyboard": {"THREE": [1, 2, 3], "ONE": [{"input_id": 9,
    "input_type": 1}], "TEXT": "keep"}})");
  ASSERT_EQ(inst.invoke("save_keybinds", bindings(R"("100":10,"101":11,"102":12,"103":13)")),
            "{\"ok\":null}");
  // Each list becomes the new key and the zero entry (three entries become two, one gets
  // the zero entry), a missing button is added and a
  // text stays as it is.
  EXPECT_EQ(inst.read("controls.json"), json::dump_pretty(parse_or_null(R"({"keyboard": {
    "MISSING": [{"input_id": 12, "input_type": 1}, {"input_id": 0, "input_type": 0}],
    "ONE": [{"input_id": 11, "input_type": 1}, {"input_id": 0, "input_type": 0}],
    "TEXT": "keep",
    "THREE": [{"input_id": 10, "input_type": 1}, {"input_id": 0, "input_type": 0}]}})")));
}

TEST(SaveKeybinds, ControlsWithoutKeyboardIsRewrittenUnchanged) {
  for (const char* controls : {R"({"controller":   {"A": [1]}})", "[1,  2]"}) {
    Installation inst(kTwoButtons);
    inst.write("controls.json", controls);
    ASSERT_EQ(inst.invoke("save_keybinds", bindings(R"("100":26)")), "{\"ok\":null}");
    EXPECT_EQ(inst.read("controls.json"), json::dump_pretty(parse_or_null(controls)));
  }
}

TEST(SaveKeybinds, InvalidControlsBecomesTheDefaultWithTheKey) {
  Installation inst(kTwoButtons);
  inst.write("controls.json", "not json");
  ASSERT_EQ(inst.invoke("save_keybinds", bindings(R"("101":6)")), "{\"ok\":null}");
  Json expected = parse_or_null(DEFAULT_CONTROLS_JSON);
  expected["keyboard"]["B"] =
      parse_or_null(R"([{"input_id": 6, "input_type": 1}, {"input_id": 0, "input_type": 0}])");
  EXPECT_EQ(inst.read("controls.json"), json::dump_pretty(expected));
}

TEST(SaveKeybinds, WithoutGamepadEntriesHighSlotsAreKeybinds) {
  Installation inst(R"({"version": 1, "blacklist": [], "actions": [], "gamepad": []})");
  ASSERT_EQ(inst.invoke("save_keybinds", bindings(R"("99":1,"100":2)")), "{\"ok\":null}");
  EXPECT_EQ(inst.read("thornbury/keybinds.json"),
            "{\n  \"version\": 1,\n  \"bindings\": {\n    \"100\": 2,\n    \"99\": 1\n  }\n}");
  EXPECT_EQ(inst.read("controls.json"), std::string(DEFAULT_CONTROLS_JSON));
}

TEST(SaveKeybinds, FailuresBeforeWriting) {
  {
    Installation inst(R"({"version": 1, "actions": [], "blacklist": [1.5]})");
    const Snapshot before(inst);
    const std::string path =
        fs::canonical(inst.root()).string() + "/thornbury/keybind_actions.json";
    EXPECT_EQ(
        inst.error("save_keybinds", bindings("")).rfind(path + ": invalid type: floating point", 0),
        0u);
    before.expect_unchanged();
  }
  {
    Installation inst(kNoGamepad);
    fs::remove(inst.root() / "controls.json");
    EXPECT_EQ(inst.error("save_keybinds", bindings("")),
              "Required file not found: " + fs::canonical(inst.root()).string() + "/controls.json");
    EXPECT_FALSE(fs::exists(inst.project() / "keybinds.json"));
  }
  {
    // An argument the dispatcher cannot decode never reaches the body.
    Installation inst(kNoGamepad);
    EXPECT_FALSE(inst.error("save_keybinds", R"({"bindings": {"1": -4}})").empty());
    EXPECT_FALSE(inst.error("save_keybinds", "{}").empty());
    EXPECT_FALSE(fs::exists(inst.project() / "keybinds.json"));
  }
}

TEST(SaveKeybinds, TargetThatCannotBeReplaced) {
  Installation inst(kNoGamepad);
  inst.write("thornbury/keybinds.json/inside", "x");  // a non-empty folder in the way
  const std::string e = inst.error("save_keybinds", bindings(R"("1":4)"));
  const std::string target = fs::canonical(inst.root()).string() + "/thornbury/keybinds.json: ";
  EXPECT_EQ(e.rfind(target, 0), 0u) << e;
  EXPECT_FALSE(fs::exists(inst.project() / "keybinds.tmp"));
  EXPECT_EQ(inst.read("thornbury/keybinds.json/inside"), "x");
}

TEST(SaveKeybinds, ControlsWriteFailureLeavesKeybindsAlone) {
  Installation inst(kTwoButtons);
  inst.write("thornbury/keybinds.json", "old keys");
  fs::permissions(inst.root() / "controls.json",  // read-only: it cannot be replaced
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string e = inst.error("save_keybinds", bindings(R"("1":4,"100":26)"));
  EXPECT_EQ(e, fs::canonical(inst.root()).string() + "/controls.json: Permission denied");
  EXPECT_EQ(inst.read("controls.json"), std::string(DEFAULT_CONTROLS_JSON));
  EXPECT_EQ(inst.read("thornbury/keybinds.json"), "old keys");
}

// "keybinds.json" cannot be replaced after "controls.json" was: the old "controls.json"
// is put back, so the failed save changes nothing.
TEST(SaveKeybinds, KeybindsWriteFailurePutsControlsBack) {
  Installation inst(kTwoButtons);
  inst.write("thornbury/keybinds.json/inside", "x");  // a non-empty folder: the rename fails
  const Snapshot before(inst);
  const std::string e = inst.error("save_keybinds", bindings(R"("1":4,"100":26)"));
  const std::string target = fs::canonical(inst.root()).string() + "/thornbury/keybinds.json: ";
  EXPECT_EQ(e.rfind(target, 0), 0u) << e;
  EXPECT_EQ(e.find("controls.json"), std::string::npos) << e;
  before.expect_unchanged();
}

// When the old "controls.json" cannot be put back either, the message says both.
TEST(SaveKeybinds, ControlsThatCannotBePutBackAreNamedToo) {
  Installation inst(kTwoButtons);
  // Valid JSON padded past the file-size limit below, which the two-space form stays under.
  inst.write("controls.json", std::string(DEFAULT_CONTROLS_JSON) + std::string(40000, ' '));
  inst.write("thornbury/keybinds.json/inside", "x");
  ChildSetup limited;
  limited.file_size_limit = 24 * 1024;
  const std::string e = inst.error("save_keybinds", bindings(R"("1":4,"100":26)"), limited);
  const std::string root = fs::canonical(inst.root()).string();
  const std::string joint = "; the previous \"controls.json\" could not be put back: ";
  const auto at = e.find(joint);
  ASSERT_NE(at, std::string::npos) << e;
  EXPECT_EQ(e.rfind(root + "/thornbury/keybinds.json: ", 0), 0u) << e;
  // Writing the old bytes back ran out of room.
  const std::string restore = e.substr(at + joint.size());
  EXPECT_EQ(restore.rfind(root + "/", 0), 0u) << e;
  EXPECT_TRUE(restore.ends_with(std::string(": ") + std::strerror(EFBIG))) << e;
  EXPECT_EQ(inst.read("thornbury/keybinds.json/inside"), "x");
}

// "keybinds.json" as the save writes it, one slot a line, is far longer than a compact file
// of the same slots: a save whose file the next load could not read is refused before
// anything is written, and one of exactly the reading limit is written and reads back.
TEST(SaveKeybinds, AFileTheNextLoadCouldNotReadIsNeverWritten) {
  Installation inst(kTwoButtons);
  // 240,000 slots of one-digit keys fall short of the limit; longer keys fill it exactly.
  std::map<std::string, std::string> scancodes;  // slot → key, as written
  for (int slot = 1000; slot < 241000; ++slot) scancodes[std::to_string(slot)] = "1";
  const auto save = [&](std::string_view gamepad_key) {
    std::string args = R"({"bindings":{"100":)" + std::string(gamepad_key);
    for (const auto& [slot, key] : scancodes) args += ",\"" + slot + "\":" + key;
    return inst.invoke_piped("save_keybinds", args + "}}");
  };
  ASSERT_EQ(save("43"), "{\"ok\":null}");
  std::size_t short_by = kMaxFileBytes - inst.read("thornbury/keybinds.json").size();
  for (auto it = scancodes.begin(); short_by > 0; ++it) {
    const std::size_t added = std::min<std::size_t>(short_by, 9);  // up to 1000000000
    it->second = "1" + std::string(added, '0');
    short_by -= added;
  }
  ASSERT_EQ(save("43"), "{\"ok\":null}");
  EXPECT_EQ(inst.read("thornbury/keybinds.json").size(), kMaxFileBytes);
  const Json view = inst.ok("load_controls");
  EXPECT_TRUE(view["keybinds_error"].is_null());
  EXPECT_EQ(view["bindings"].size(), 240002u);
  EXPECT_EQ(view["bindings"]["1000"].get<std::uint32_t>(), 1000000000u);

  // One byte more, and a gamepad key changed: neither file changes.
  ASSERT_EQ(scancodes.rbegin()->second, "1");
  scancodes.rbegin()->second = "10";
  const Snapshot before(inst);
  EXPECT_EQ(Installation::error_of(save("26")),
            fs::canonical(inst.root()).string() +
                "/thornbury/keybinds.json: File too large (os error 27); a file may hold at most "
                "4 MiB");
  before.expect_unchanged();
}

TEST(ResetControls, WritesTheDefaultBytes) {
  Installation inst(kNoGamepad);
  inst.write("controls.json", "anything at all, not even JSON");
  inst.write("thornbury/keybinds.json", "old keys");
  EXPECT_EQ(inst.invoke("reset_controls"), "{\"ok\":null}");
  const std::string written = inst.read("controls.json");
  EXPECT_EQ(written.size(), 9515u);
  EXPECT_EQ(written, std::string(DEFAULT_CONTROLS_JSON));
  EXPECT_FALSE(fs::exists(inst.root() / "controls.tmp"));
  EXPECT_EQ(inst.read("thornbury/keybinds.json"), "old keys");
  EXPECT_FALSE(inst.ok("load_controls")["diverged"].get<bool>());
}

TEST(ResetControls, RequiredFilesMissing) {
  Installation inst(kNoGamepad);
  inst.write("controls.json", "mine");
  fs::remove(inst.project() / "keybind_actions.json");
  EXPECT_EQ(inst.error("reset_controls"),
            "Required file not found: " + fs::canonical(inst.root()).string() +
                "/thornbury/keybind_actions.json");
  EXPECT_EQ(inst.read("controls.json"), "mine");

  fs::remove(inst.root() / "portable.txt");
  EXPECT_EQ(inst.error("reset_controls"),
            "Could not find \"portable.txt\" in the folder containing this program.");
}

}  // namespace
