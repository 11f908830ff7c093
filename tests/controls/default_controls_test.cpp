// The built-in default "controls.json", rebuilt here from the table of buttons with a
// printer of its own, must match the embedded bytes and the resource file exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/controls_json.hpp"
#include "support/test_support.hpp"

namespace {

using namespace brackwell;

// One binding slot. An id of 0 does not by itself mean an empty slot: ACCEPT_MENU has {0, 3} on
// the controller, while unused slots hold {0, 0}.
struct Entry {
  long id;
  int type;
};

// Rows are printed in table order, so a new button must stand where the resource file has it, and
// the expected size below changes with it.
struct ButtonRow {
  const char* name;
  Entry controller[2];
  Entry keyboard[2];
};

// Button, controller 1st / 2nd, keyboard 1st / 2nd, each input_id / input_type.
const ButtonRow kRows[] = {
    {"A", {{1, 3}, {0, 0}}, {{0, 0}, {0, 0}}},
    {"ACCEPT_MENU", {{0, 3}, {0, 0}}, {{40, 1}, {0, 0}}},
    {"APPLY_MENU", {{2, 3}, {6, 3}}, {{9, 1}, {0, 0}}},
    {"B", {{2, 3}, {0, 0}}, {{8, 1}, {0, 0}}},
    {"C_DOWN", {{2, 4}, {3, 3}}, {{22, 1}, {0, 0}}},
    {"C_LEFT", {{-1, 4}, {8, 3}}, {{4, 1}, {0, 0}}},
    {"C_RIGHT", {{1, 4}, {8, 3}}, {{7, 1}, {0, 0}}},
    {"C_UP", {{-2, 4}, {3, 3}}, {{26, 1}, {0, 0}}},
    {"DPAD_DOWN", {{12, 3}, {0, 0}}, {{0, 0}, {81, 1}}},
    {"DPAD_LEFT", {{13, 3}, {10, 3}}, {{80, 1}, {0, 0}}},
    {"DPAD_RIGHT", {{14, 3}, {5, 4}}, {{79, 1}, {0, 0}}},
    {"DPAD_UP", {{11, 3}, {5, 4}}, {{43, 1}, {82, 1}}},
    {"L", {{7, 3}, {9, 3}}, {{20, 1}, {0, 0}}},
    {"R", {{0, 3}, {9, 3}}, {{44, 1}, {0, 0}}},
    {"START", {{6, 3}, {10, 3}}, {{40, 1}, {0, 0}}},
    {"TOGGLE_MENU", {{4, 3}, {0, 0}}, {{41, 1}, {0, 0}}},
    {"X_AXIS_NEG", {{-3, 4}, {0, 0}}, {{0, 0}, {0, 0}}},
    {"X_AXIS_POS", {{3, 4}, {0, 0}}, {{0, 0}, {0, 0}}},
    {"Y_AXIS_NEG", {{-4, 4}, {0, 0}}, {{0, 0}, {0, 0}}},
    {"Y_AXIS_POS", {{4, 4}, {0, 0}}, {{0, 0}, {0, 0}}},
    {"Z", {{6, 4}, {0, 0}}, {{0, 0}, {0, 0}}},
};

std::string indent(int level) { return std::string(4 * level, ' '); }

// Appends one top-level member, taking either the controller or the keyboard column of each row.
// The flag also settles the closing comma: the keyboard member is printed last, so it gets none.
void print_member(std::string& out, const char* which, bool keyboard) {
  // Lines end in CR LF, so a checkout or editor that converts the line ends of the resource file
  // makes the byte comparison fail.
  const std::string nl = "\r\n";
  out += indent(1) + "\"" + which + "\": {" + nl;
  const std::size_t n = std::size(kRows);
  for (std::size_t r = 0; r < n; ++r) {
    const ButtonRow& row = kRows[r];
    const Entry* entries = keyboard ? row.keyboard : row.controller;
    out += indent(2) + "\"" + row.name + "\": [" + nl;
    for (int e = 0; e < 2; ++e) {
      out += indent(3) + "{" + nl;
      out += indent(4) + "\"input_id\": " + std::to_string(entries[e].id) + "," + nl;
      out += indent(4) + "\"input_type\": " + std::to_string(entries[e].type) + nl;
      out += indent(3) + (e == 0 ? "}," : "}") + nl;
    }
    // JSON allows no trailing comma, so the last row closes without one, as the second entry of
    // each row does above.
    out += indent(2) + (r + 1 < n ? "]," : "]") + nl;
  }
  out += indent(1) + (keyboard ? "}" : "},") + nl;
}

// Both members inside one pair of braces, with no line end after the last brace.
std::string expected_default_text() {
  std::string out = "{\r\n";
  print_member(out, "controller", false);
  print_member(out, "keyboard", true);
  out += "}";
  return out;
}

TEST(DefaultControls, EmbeddedBytesMatchTheTableOfButtons) {
  const std::string expected = expected_default_text();
  // A check on the printer itself: 3 bytes for the opening line, 4756 for the controller member,
  // 4755 for the keyboard member and 1 for the closing brace make 9515.
  EXPECT_EQ(expected.size(), 9515u);
  EXPECT_EQ(std::string(DEFAULT_CONTROLS_JSON), expected);
  EXPECT_EQ(test::read_file(test::source_path("resources/controls.json")), expected);
}

// Checks the parsed values against the table, then the key looked up for each button. DPAD_DOWN
// has an empty first slot and gives 81 from its second, DPAD_UP has two keys and gives the first,
// 43, and a button without a key or an unknown name gives 0.
TEST(DefaultControls, ReadsAsTheTableAndGivesTheKeyboardKeys) {
  auto doc = default_controls();
  ASSERT_TRUE(doc.ok()) << doc.error();
  const json::Json& d = doc.value();
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d.size(), 2u);
  for (const ButtonRow& row : kRows) {
    for (int e = 0; e < 2; ++e) {
      const auto& c = d["controller"][row.name][e];
      const auto& k = d["keyboard"][row.name][e];
      EXPECT_EQ(c["input_id"].get<long>(), row.controller[e].id) << row.name;
      // get<long> would also convert a float, so the stored kind is checked separately; the lookup
      // does not count a float id.
      EXPECT_EQ(c["input_id"].is_number_integer() && !c["input_id"].is_number_float(), true);
      EXPECT_EQ(k["input_id"].get<long>(), row.keyboard[e].id) << row.name;
      EXPECT_EQ(k["input_type"].get<int>(), row.keyboard[e].type) << row.name;
    }
  }
  // The table keeps its columns.
  // clang-format off
  const std::vector<std::pair<const char*, std::uint32_t>> keys = {
      {"ACCEPT_MENU", 40}, {"APPLY_MENU", 9},  {"B", 8},          {"C_DOWN", 22},
      {"C_LEFT", 4},       {"C_RIGHT", 7},     {"C_UP", 26},      {"DPAD_DOWN", 81},
      {"DPAD_LEFT", 80},   {"DPAD_RIGHT", 79}, {"DPAD_UP", 43},   {"L", 20},
      {"R", 44},           {"START", 40},      {"TOGGLE_MENU", 41}, {"A", 0},
      {"X_AXIS_NEG", 0},   {"X_AXIS_POS", 0},  {"Y_AXIS_NEG", 0}, {"Y_AXIS_POS", 0},
      {"Z", 0},            {"NOT_A_BUTTON", 0}};
  // clang-format on
  for (const auto& [button, scancode] : keys)
    EXPECT_EQ(keyboard_scancode_for(d, button), scancode) << button;
}

// The lookup gives the first usable entry of the button's keyboard array, or 0 if there is none.
// An entry counts when its type is the integer 1 and its id is a positive integer whose low 32
// bits are not zero. Others are passed over, so an id of -5 followed by 6 gives 6. A button whose
// value is not an array, or a document that is not an object, gives 0.
TEST(DefaultControls, KeyboardScancodeRules) {
  struct Case {
    const char* controls;
    std::uint32_t expected;
  };
  // In the wide ids, 4294967338 is 2^32 + 42 and gives 42. 4294967296 is exactly 2^32, so its low
  // 32 bits are 0 and the search goes on to the next entry, 7.
  const Case cases[] = {
      {R"({"keyboard":{"X":[{"input_id":0,"input_type":1},{"input_id":30,"input_type":1}]}})", 30},
      {R"({"keyboard":{"X":[{"input_id":30,"input_type":1.0}]}})", 0},
      {R"({"keyboard":{"X":[{"input_id":-5,"input_type":1},{"input_id":6,"input_type":1}]}})", 6},
      {R"({"keyboard":{"X":[{"input_id":30.0,"input_type":1}]}})", 0},
      {R"({"keyboard":{"X":[{"input_id":30,"input_type":3}]}})", 0},
      {R"({"keyboard":{"X":[5,"a",null,{"input_id":31,"input_type":1}]}})", 31},
      {R"({"keyboard":{"X":{"input_id":30,"input_type":1}}})", 0},
      {R"({"keyboard":{"X":"30"}})", 0},
      {R"({"controller":{"X":[{"input_id":30,"input_type":1}]}})", 0},
      {R"([{"keyboard":{"X":[{"input_id":30,"input_type":1}]}}])", 0},
      // The low 32 bits of a 63-bit id; beyond 2^63 - 1 nothing counts.
      {R"({"keyboard":{"X":[{"input_id":4294967338,"input_type":1}]}})", 42},
      {R"({"keyboard":{"X":[{"input_id":9223372036854775808,"input_type":1}]}})", 0},
      {R"({"keyboard":{"X":[{"input_id":4294967296,"input_type":1},{"input_id":7,"input_type":1}]}})",
       7},
  };
  for (const Case& c : cases) {
    auto doc = json::parse(c.controls);
    // Stops on a text that does not parse, so an expected 0 always comes from the lookup rules.
    ASSERT_TRUE(doc.ok()) << c.controls;
    EXPECT_EQ(keyboard_scancode_for(doc.value(), "X"), c.expected) << c.controls;
  }
}

TEST(DefaultControls, ReservedKeysAreTheBuiltInsAndTheBlacklist) {
  EXPECT_EQ((std::vector<std::uint32_t>(BUILTIN_RESERVED_SCANCODES.begin(),
                                        BUILTIN_RESERVED_SCANCODES.end())),
            (std::vector<std::uint32_t>{40, 41, 42}));
  // The input is unsorted, repeats 44 and names 40, which is built in already; the result is
  // ascending with each key once. The 0 is kept, although the lookup above uses 0 for no key.
  const auto reserved = collect_reserved_keys({44, 40, 44, 0});
  EXPECT_EQ((std::vector<std::uint32_t>(reserved.begin(), reserved.end())),
            (std::vector<std::uint32_t>{0, 40, 41, 42, 44}));
}

}  // namespace
