// The readers of "keybind_actions.json" and "keybinds.json": object and positional forms,
// field values, and the reader's messages with their positions.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "base/json_record.hpp"
#include "controls/keybind_files.hpp"

namespace {

using namespace brackwell;

// The failure begins with `start` and ends with the position.
void expect_failure(const std::string& error, const std::string& start) {
  // rfind from position 0 can match at index 0 alone, so 0 means that `start` is the prefix. An
  // empty `start` fits any message and leaves the position check as the real test.
  EXPECT_EQ(error.rfind(start, 0), 0u) << "message: " << error << "\nexpected start: " << start;
  EXPECT_TRUE(std::regex_search(error, std::regex(" at line [0-9]+ column [0-9]+$"))) << error;
}

// The six required values in field order (slot, id, label, category, default, mod_id), with the
// bracket left open. A test appends the rest and the closing bracket, so kSix + ", null]" is an
// array of seven.
const std::string kSix = R"([1, "id", "Label", "Cat", 20, "mod")";

TEST(KeybindActionReader, ObjectFormWithDefaultsAndSkippedMembers) {
  // The members stand in reverse field order. "Target" holds a number: taken for `target` it would
  // fail as a non-string, so a successful read shows that it was skipped, like "extra".
  auto a = json::read_json_document(
      R"({"extra": {"deep": [1, {"x": null}]}, "mod_id": "m", "default": 20,
    "category": "Cat", "label": "Label", "id": "id", "slot": 1, "Target": 5})",
      read_keybind_action);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a.value().slot, 1u);
  EXPECT_EQ(a.value().id, "id");
  EXPECT_EQ(a.value().default_scancode, 20u);
  EXPECT_EQ(a.value().target, "keybinds");
  EXPECT_EQ(a.value().enabled_config, std::nullopt);
  EXPECT_EQ(a.value().n64_button, std::nullopt);
  EXPECT_EQ(a.value().mouse_badge, std::nullopt);

  // An explicit null reads like a missing member for the three optional strings. `target` accepts
  // no null, as FieldFailures shows, although it has a default.
  auto nulls = json::read_json_document(
      R"({"slot": 1, "id": "i", "label": "l", "category": "c", "default": 0,
    "mod_id": "m", "enabled_config": null, "n64_button": null, "mouse_badge": null,
    "target": "controls"})",
      read_keybind_action);
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_EQ(nulls.value().enabled_config, std::nullopt);
  EXPECT_EQ(nulls.value().target, "controls");

  auto all = json::read_json_document(kSix + R"(, "feat", "t", "A", "LMB"])", read_keybind_action);
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(all.value().enabled_config, std::optional<std::string>("feat"));
  EXPECT_EQ(all.value().target, "t");
  EXPECT_EQ(all.value().n64_button, std::optional<std::string>("A"));
  EXPECT_EQ(all.value().mouse_badge, std::optional<std::string>("LMB"));
}

// Each member name in field order stands for its field; any other spelling for none.
TEST(KeybindActionReader, MemberNamesMatchTheirFieldExactly) {
  // The order is a contract: a name's index is the number the function must return, so "slot"
  // gives 0 and "mouse_badge" 9. The positional form uses the same order.
  const char* const fields[] = {"slot",       "id",         "label",          "category",
                                "default",    "mod_id",     "enabled_config", "target",
                                "n64_button", "mouse_badge"};
  for (std::size_t i = 0; i < std::size(fields); ++i)
    EXPECT_EQ(match_keybind_action_field(fields[i]), std::optional<std::size_t>(i)) << fields[i];
  // "default_scancode" is the C++ field's name; in the file the member is "default".
  for (const char* other : {"", "Slot", "ID", "slot ", " id", "mod-id", "modId", "defaults",
                            "default_scancode", "enabled"})
    EXPECT_EQ(match_keybind_action_field(other), std::nullopt) << '"' << other << '"';
}

TEST(KeybindActionReader, PositionalFormLengths) {
  // Seven values are the shortest accepted array: enabled_config may be null but must be there,
  // while the last three may be left off.
  auto seven = json::read_json_document(kSix + ", null]", read_keybind_action);
  ASSERT_TRUE(seven.ok()) << seven.error();
  EXPECT_EQ(seven.value().target, "keybinds");
  EXPECT_EQ(seven.value().enabled_config, std::nullopt);
  EXPECT_EQ(seven.value().n64_button, std::nullopt);
  EXPECT_EQ(seven.value().mouse_badge, std::nullopt);

  auto eight = json::read_json_document(kSix + R"(, "feat", "controls"])", read_keybind_action);
  ASSERT_TRUE(eight.ok()) << eight.error();
  EXPECT_EQ(eight.value().target, "controls");

  // An object may leave out enabled_config, an array may not. The message gives the length found,
  // 6, and the full length, 10, not the minimum of 7.
  auto six = json::read_json_document(kSix + "]", read_keybind_action);
  ASSERT_FALSE(six.ok());
  expect_failure(six.error(), "invalid length 6, expected struct KeybindAction with 10 elements");

  // Six values plus five make eleven. The reader stops after the tenth, so the surplus counts as
  // trailing text, not as a wrong length.
  auto eleven =
      json::read_json_document(kSix + R"(, null, "t", null, null, 5])", read_keybind_action);
  ASSERT_FALSE(eleven.ok());
  expect_failure(eleven.error(), "trailing characters");

  auto comma = json::read_json_document(kSix + ", null,]", read_keybind_action);
  ASSERT_FALSE(comma.ok());
  expect_failure(comma.error(), "trailing comma");

  // A gamepad button needs button and label; mouse_badge may be left off, so two values or three
  // are accepted.
  auto two = json::read_json_document(R"(["DPAD_UP", "Up"])", read_gamepad_button);
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(two.value().button, "DPAD_UP");
  EXPECT_EQ(two.value().mouse_badge, std::nullopt);
  auto three = json::read_json_document(R"(["DPAD_UP", "Up", "RMB"])", read_gamepad_button);
  ASSERT_TRUE(three.ok()) << three.error();
  EXPECT_EQ(three.value().mouse_badge, std::optional<std::string>("RMB"));
  auto one = json::read_json_document(R"(["DPAD_UP"])", read_gamepad_button);
  ASSERT_FALSE(one.ok());
  expect_failure(one.error(), "invalid length 1, expected struct GamepadButton with 3 elements");
}

TEST(KeybindActionReader, FieldFailures) {
  struct Case {
    std::string text;
    std::string message_start;
  };
  // All required members but `slot`, without braces, so that a case can put its slot in front and
  // one more member behind.
  const std::string base =
      R"("id": "i", "label": "l", "category": "c", "default": 0, "mod_id": "m")";
  // An integer outside 0 to 4294967295 has an invalid value; a number written with a point or an
  // exponent has an invalid type, even if it equals 1. A member given twice fails although both
  // values are valid. The first "missing field" case lacks `default` too, and the message names
  // `slot`, the earlier field.
  const Case cases[] = {
      {"{\"slot\": -1, " + base + "}", "invalid value: integer `-1`, expected u32"},
      {"{\"slot\": 4294967296, " + base + "}", "invalid value: integer `4294967296`, expected u32"},
      {"{\"slot\": 1.0, " + base + "}", "invalid type: floating point `1.0`, expected u32"},
      {"{\"slot\": 1e0, " + base + "}", "invalid type: floating point"},
      {"{\"slot\": \"1\", " + base + "}", "invalid type: string \"1\", expected u32"},
      {"{\"slot\": null, " + base + "}", "invalid type: null, expected u32"},
      {"{\"slot\": 1, " + base + ", \"target\": null}", "invalid type: null, expected a string"},
      {"{\"slot\": 1, " + base + ", \"label\": \"again\"}", "duplicate field `label`"},
      {"{\"slot\": 1, " + base + ", \"id\": \"again\"}", "duplicate field `id`"},
      {"{\"slot\": 1, " + base + ", \"mouse_badge\": 3}",
       "invalid type: integer `3`, expected a string"},
      {"{\"slot\": 1, " + base + ", \"enabled_config\": true}",
       "invalid type: boolean `true`, expected a string"},
      {R"({"id": "i", "label": "l", "category": "c", "mod_id": "m"})", "missing field `slot`"},
      {R"({"slot": 1, "label": "l", "category": "c", "default": 0, "mod_id": "m"})",
       "missing field `id`"},
      {R"({"slot": 1, "id": "i", "label": "l", "category": "c", "default": 0})",
       "missing field `mod_id`"},
      {R"("action")", "invalid type: string \"action\", expected struct KeybindAction"},
      {R"(null)", "invalid type: null, expected struct KeybindAction"},
      {R"(7)", "invalid type: integer `7`, expected struct KeybindAction"},
  };
  for (const Case& c : cases) {
    auto a = json::read_json_document(c.text, read_keybind_action);
    ASSERT_FALSE(a.ok()) << c.text;
    expect_failure(a.error(), c.message_start);
  }
  // The largest u32 and 0 are fine.
  auto max = json::read_json_document("{\"slot\": 4294967295, " + base + "}", read_keybind_action);
  ASSERT_TRUE(max.ok()) << max.error();
  EXPECT_EQ(max.value().slot, 4294967295u);
}

TEST(KeybindActionReader, MessagesNameThePosition) {
  auto a = json::read_json_document("{\"slot\": 1,\n \"id\": null}", read_keybind_action);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "invalid type: null, expected a string at line 2 column 11");
  auto missing = json::read_json_document("{\"slot\": 1\n}", read_keybind_action);
  ASSERT_FALSE(missing.ok());
  // Five required members are missing; the first in field order is named. The position is that of
  // the closing brace, where the object turns out to be incomplete.
  EXPECT_EQ(missing.error(), "missing field `id` at line 2 column 1");
}

TEST(KeybindActionsFileReader, WholeFile) {
  // One list may mix the array and object forms, and the top members need not come in field order.
  auto full = read_keybind_actions_file(R"({"version": 3, "blacklist": [44, 40, 44],
    "actions": [[1, "a", "A", "C", 20, "m", null], {"slot": 2, "id": "b", "label": "B",
    "category": "C", "default": 0, "mod_id": "m", "enabled_config": "feat"}],
    "gamepad": [["DPAD_UP", "Up"], {"button": "B", "label": "Bee", "mouse_badge": "LMB"}]})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full.value().version, 3u);
  ASSERT_EQ(full.value().actions.size(), 2u);
  EXPECT_EQ(full.value().actions[1].enabled_config, std::optional<std::string>("feat"));
  // Order and the repeated 44 are kept; load_controls sorts and removes repeats when it builds its
  // "reserved" list.
  EXPECT_EQ(full.value().blacklist, (std::vector<std::uint32_t>{44, 40, 44}));
  ASSERT_EQ(full.value().gamepad.size(), 2u);
  EXPECT_EQ(full.value().gamepad[1].mouse_badge, std::optional<std::string>("LMB"));

  auto no_gamepad = read_keybind_actions_file(R"({"version": 1, "actions": [], "blacklist": []})");
  ASSERT_TRUE(no_gamepad.ok()) << no_gamepad.error();
  EXPECT_TRUE(no_gamepad.value().gamepad.empty());

  // As an array the file is version, actions, blacklist, gamepad. The last may be left off, as in
  // the object form.
  auto positional = read_keybind_actions_file(R"([1, [], [5]])");
  ASSERT_TRUE(positional.ok()) << positional.error();
  EXPECT_EQ(positional.value().blacklist, std::vector<std::uint32_t>{5});

  struct Case {
    std::string text;
    std::string message_start;
  };
  // A missing `gamepad` is fine, a null one is not. A failure inside a list keeps the message of
  // the element's reader, so [[1]] under actions speaks of KeybindAction. The byte order mark case
  // has an empty start: it asks for a failure with a position and leaves the wording open. For 200
  // nested brackets the depth is reported, although a list is no valid `version` either.
  const Case cases[] = {
      {R"({"version": 1, "actions": [], "blacklist": [], "gamepad": null})",
       "invalid type: null, expected a sequence"},
      {R"({"version": 1, "actions": null, "blacklist": []})",
       "invalid type: null, expected a sequence"},
      {R"({"version": 1, "actions": [], "blacklist": [1, -2]})",
       "invalid value: integer `-2`, expected u32"},
      {R"({"version": 1, "actions": [[1]], "blacklist": []})",
       "invalid length 1, expected struct KeybindAction with 10 elements"},
      {R"({"version": 1, "actions": [], "gamepad": [["X", "Y"], ["Z"]], "blacklist": []})",
       "invalid length 1, expected struct GamepadButton with 3 elements"},
      {R"({"version": 1, "blacklist": []})", "missing field `actions`"},
      {R"({"version": 1, "actions": []})", "missing field `blacklist`"},
      {R"({"actions": [], "blacklist": []})", "missing field `version`"},
      {R"([1, []])", "invalid length 2, expected struct KeybindActionsFile with 4 elements"},
      {R"([1, [], [], [], 5])", "trailing characters"},
      {R"({"version": 1, "actions": [], "blacklist": []} {})", "trailing characters"},
      {R"({"version": 1, "actions": [], "blacklist": []} x)", "trailing characters"},
      {R"([1, [], [],])", "trailing comma"},
      {"\xEF\xBB\xBF{\"version\": 1, \"actions\": [], \"blacklist\": []}", ""},
      {R"({"version": 1, "actions": [], "blacklist": [], "version": 2})",
       "duplicate field `version`"},
      {R"(true)", "invalid type: boolean `true`, expected struct KeybindActionsFile"},
      {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    auto f = read_keybind_actions_file(c.text);
    ASSERT_FALSE(f.ok()) << c.text;
    expect_failure(f.error(), c.message_start);
  }
  // Blanks of the four kinds around the value are fine.
  EXPECT_TRUE(read_keybind_actions_file(" \t\r\n[1, [], []] \t\r\n").ok());
}

TEST(KeybindsFileReader, BindingsAndFailures) {
  // A repeated name inside `bindings` is no error, unlike a repeated struct member: the later
  // value wins, so "7" ends as 4. Names stay plain strings here, "x" and the empty one included;
  // load_controls turns them into slot numbers.
  auto f = read_keybinds_file(R"({"bindings": {"7": 1, "x": 2, "": 3, "7": 4}, "version": 9})");
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f.value().version, 9u);
  EXPECT_EQ(f.value().bindings,
            (std::map<std::string, std::uint32_t>{{"", 3}, {"7", 4}, {"x", 2}}));

  auto positional = read_keybinds_file(R"([1, {"3": 0}])");
  ASSERT_TRUE(positional.ok()) << positional.error();
  EXPECT_EQ(positional.value().bindings.at("3"), 0u);

  struct Case {
    std::string text;
    std::string message_start;
  };
  // `bindings` is a map, so unlike the structs it has no array form and [] is refused. Its
  // scancodes follow the same u32 rules as an action's slot.
  const Case cases[] = {
      {R"({"version": 1})", "missing field `bindings`"},
      {R"({"bindings": {}})", "missing field `version`"},
      {R"([1])", "invalid length 1, expected struct KeybindsFile with 2 elements"},
      {R"([1, {}, 3])", "trailing characters"},
      {R"({"version": 1, "bindings": []})", "invalid type: sequence, expected a map"},
      {R"({"version": 1, "bindings": {"1": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"version": 1, "bindings": {"1": 2.5}})",
       "invalid type: floating point `2.5`, expected u32"},
      {R"({"version": 1, "bindings": {"1": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"version": 1.0, "bindings": {}})", "invalid type: floating point `1.0`, expected u32"},
      {R"("keybinds")", "invalid type: string \"keybinds\", expected struct KeybindsFile"},
      {R"({"version": 1, "bindings": {}}])", "trailing characters"},
  };
  for (const Case& c : cases) {
    auto r = read_keybinds_file(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    expect_failure(r.error(), c.message_start);
  }
}

// An action's members are taken by their exact names: "Slot" or "slot " is not `slot`.
TEST(KeybindActionFields, MatchExactly) {
  // The tail of an object that still needs `slot` and `default`. The loop supplies `default`, so
  // the misspelt slot is the one required member missing.
  const std::string rest = R"("id": "i", "label": "l", "category": "c", "mod_id": "m"})";
  auto exact = json::read_json_document(
      R"({"slot": 3, "default": 7, "mouse_badge": "LMB", )" + rest, read_keybind_action);
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact.value().slot, 3u);
  EXPECT_EQ(exact.value().default_scancode, 7u);
  EXPECT_EQ(exact.value().mouse_badge, std::optional<std::string>("LMB"));
  // An unknown name is skipped without an error, so the misspelling is reported as a missing
  // `slot`.
  for (const std::string near : {"Slot", "slot "}) {
    auto r = json::read_json_document("{\"" + near + "\": 3, \"default\": 7, " + rest,
                                      read_keybind_action);
    ASSERT_FALSE(r.ok()) << near;
    expect_failure(r.error(), "missing field `slot`");
  }
  EXPECT_EQ(default_keybind_target(), "keybinds");
}

}  // namespace
