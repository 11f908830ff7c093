// save_keybinds and reset_controls through brackwell-invoke; written files compared byte
// for byte.
#include <gtest/gtest.h>

#include <string>

#include "installation.hpp"

namespace {

using namespace brackwell;
using brackwell::test::Installation;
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

// The files a refused save must leave alone ("" for a file that does not exist).
struct Snapshot {
  explicit Snapshot(const Installation& inst)
      : inst(inst), controls(content("controls.json")), keybinds(content("thornbury/keybinds.json")) {}
  std::string content(const fs::path& rel) const {
    return fs::exists(inst.root() / rel) ? inst.read(rel) : "";
  }
  void expect_unchanged() const {
    EXPECT_EQ(content("controls.json"), controls);
    EXPECT_EQ(content("thornbury/keybinds.json"), keybinds);
    EXPECT_FALSE(fs::exists(inst.root() / "controls.tmp"));
    EXPECT_FALSE(fs::exists(inst.project() / "keybinds.tmp"));
  }
  const Installation& inst;
  std::string controls, keybinds;
};

TEST(SaveKeybinds, KeybindsFileInByteOrderOfSlotNames) {
  Installation inst(kNoGamepad);
  EXPECT_EQ(inst.invoke("save_keybinds", bindings(R"("1":4,"2":5,"10":6,"100":7,"99":0)")),
            "{\"ok\":null}");
  EXPECT_EQ(inst.read("thornbury/keybinds.json"),
            "{\n  \"version\": 1,\n  \"bindings\": {\n    \"1\": 4,\n    \"10\": 6,\n"
            "    \"100\": 7,\n    \"2\": 5,\n    \"99\": 0\n  }\n}");
  // No gamepad slot: "controls.json" is not touched.
  EXPECT_EQ(inst.read("controls.json"), std::string(controls::DEFAULT_CONTROLS_JSON));
  EXPECT_FALSE(fs::exists(inst.project() / "keybinds.tmp"));
}

TEST(SaveKeybinds, EmptyArgumentWritesEmptyBindings) {
  Installation inst(kNoGamepad);
  inst.write("thornbury/keybinds.json", R"({"version": 1, "bindings": {"1": 9}})");
  EXPECT_EQ(inst.invoke("save_keybinds", "{\"bindings\":{}}"), "{\"ok\":null}");
  EXPECT_EQ(inst.read("thornbury/keybinds.json"), "{\n  \"version\": 1,\n  \"bindings\": {}\n}");
  EXPECT_EQ(inst.read("controls.json"), std::string(controls::DEFAULT_CONTROLS_JSON));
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
      // A slot no action has still conflicts; so does a gamepad slot.
      {R"("1":4,"77":4)", "Scancode 4 is already assigned to another action."},
      {R"("1":26,"100":26)", "Scancode 26 is already assigned to another action."},
      {R"("100":41)", "Scancode 41 is reserved and cannot be bound."},
  };
  for (const Case& c : cases) {
    Installation inst(R"({"version": 1, "blacklist": [44], "actions": [
      [1, "a", "A", "C", 4, "m", null]], "gamepad": [["DPAD_UP", "Up"]]})");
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
  EXPECT_EQ(inst.invoke("save_keybinds", bindings(R"("100":26,"101":0,"102":9)")),
            "{\"ok\":null}");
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
            "        \"input_id\": 82,\n"
            "        \"input_type\": 1\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(inst.read("thornbury/keybinds.json"),
            "{\n  \"version\": 1,\n  \"bindings\": {\n    \"102\": 9\n  }\n}");
  EXPECT_FALSE(fs::exists(inst.root() / "controls.tmp"));
}

TEST(SaveKeybinds, DpadUpKeepsItsSecondKey) {
  Installation inst(R"({"version": 1, "blacklist": [], "actions": [],
    "gamepad": [["DPAD_UP", "Up"]]})");
  ASSERT_EQ(inst.invoke("save_keybinds", bindings(R"("100":0)")), "{\"ok\":null}");
  Json expected = parse_or_null(controls::DEFAULT_CONTROLS_JSON);
  expected["keyboard"]["DPAD_UP"] =
      parse_or_null(R"([{"input_id": 0, "input_type": 0}, {"input_id": 82, "input_type": 1}])");
  EXPECT_EQ(inst.read("controls.json"), json::dump_pretty(expected));
  // The next load shows the second key as the slot's binding.
  EXPECT_EQ(inst.ok("load_controls")["bindings"]["100"].get<int>(), 82);
  EXPECT_TRUE(inst.ok("load_controls")["diverged"].is_boolean());
  EXPECT_FALSE(inst.ok("load_controls")["diverged"].get<bool>());
}

TEST(SaveKeybinds, KeyboardListShapes) {
  Installation inst(R"({"version": 1, "blacklist": [], "actions": [],
    "gamepad": [["THREE", "3"], ["ONE", "1"], ["MISSING", "M"], ["TEXT", "T"]]})");
  inst.write("controls.json", R"({"keyboard": {"THREE": [1, 2, 3], "ONE": [{"input_id": 9,
    "input_type": 1}], "TEXT": "keep"}})");
  ASSERT_EQ(inst.invoke("save_keybinds", bindings(R"("100":10,"101":11,"102":12,"103":13)")),
            "{\"ok\":null}");
  // Three entries become two, one gets the zero entry, a missing button is added and a
  // text stays as it is.
  EXPECT_EQ(inst.read("controls.json"), json::dump_pretty(parse_or_null(R"({"keyboard": {
    "MISSING": [{"input_id": 12, "input_type": 1}, {"input_id": 0, "input_type": 0}],
    "ONE": [{"input_id": 11, "input_type": 1}, {"input_id": 0, "input_type": 0}],
    "TEXT": "keep",
    "THREE": [{"input_id": 10, "input_type": 1}, 2]}})")));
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
  Json expected = parse_or_null(controls::DEFAULT_CONTROLS_JSON);
  expected["keyboard"]["B"] =
      parse_or_null(R"([{"input_id": 6, "input_type": 1}, {"input_id": 0, "input_type": 0}])");
  EXPECT_EQ(inst.read("controls.json"), json::dump_pretty(expected));
}

TEST(SaveKeybinds, WithoutGamepadEntriesHighSlotsAreKeybinds) {
  Installation inst(R"({"version": 1, "blacklist": [], "actions": [], "gamepad": []})");
  ASSERT_EQ(inst.invoke("save_keybinds", bindings(R"("99":1,"100":2)")), "{\"ok\":null}");
  EXPECT_EQ(inst.read("thornbury/keybinds.json"),
            "{\n  \"version\": 1,\n  \"bindings\": {\n    \"100\": 2,\n    \"99\": 1\n  }\n}");
  EXPECT_EQ(inst.read("controls.json"), std::string(controls::DEFAULT_CONTROLS_JSON));
}

TEST(SaveKeybinds, FailuresBeforeWriting) {
  {
    Installation inst(R"({"version": 1, "actions": [], "blacklist": [1.5]})");
    const Snapshot before(inst);
    const std::string path =
        fs::canonical(inst.root()).string() + "/thornbury/keybind_actions.json";
    EXPECT_EQ(inst.error("save_keybinds", bindings("")).rfind(path + ": invalid type: floating point", 0), 0u);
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
  EXPECT_EQ(inst.read("controls.json"), std::string(controls::DEFAULT_CONTROLS_JSON));
  EXPECT_EQ(inst.read("thornbury/keybinds.json"), "old keys");
}

TEST(ResetControls, WritesTheDefaultBytes) {
  Installation inst(kNoGamepad);
  inst.write("controls.json", "anything at all, not even JSON");
  inst.write("thornbury/keybinds.json", "old keys");
  EXPECT_EQ(inst.invoke("reset_controls"), "{\"ok\":null}");
  const std::string written = inst.read("controls.json");
  EXPECT_EQ(written.size(), 9515u);
  EXPECT_EQ(written, std::string(controls::DEFAULT_CONTROLS_JSON));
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
