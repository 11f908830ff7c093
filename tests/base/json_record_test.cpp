/*
 * Checks how JSON records are read through a table of fields, in object and array form.
 * `read_action` shows the usual pattern: bind a local record's members, let `read_json_record`
 * fill them, then return the record or pass on the error. The tests pin the values read, the
 * defaults that stay, and the full text and position of each message. The same is done for lists
 * of records, a record with one field, and object keys read as numbers.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json_record.hpp"

namespace brackwell::json {
namespace {

// A record shaped like a keybind action: two required fields, an optional text that the
// positional form must still carry, then trailing optional fields.
struct Action {
  std::string id;
  std::uint32_t slot = 0;
  std::optional<std::string> config;
  // This default survives when the field is left out, because the reader then leaves the member
  // untouched.
  std::string target = "keybinds";
  std::vector<std::string> tags;
};

Read<Action> read_action(const Node& node) {
  using enum Presence;
  Action a;
  // Each entry refers to a member of `a`, so `a` must outlive the table. The order sets the array
  // form: element 0 is `id`, element 1 is `slot`, and so on.
  const JsonField fields[] = {
      json_field("id", Required, a.id, read_string),
      json_field("slot", Required, a.slot, read_u32),
      json_field("config", Optional, a.config, read_optional_string),
      json_field("target", Optional, a.target, read_string),
      json_field("tags", Optional, a.tags, read_string_list),
  };
  // The 3 is the least length of the array form. It covers `config`, so an array must hold at
  // least a null there, while an object may leave the field out.
  auto status = read_json_record(node, {"Action", 3}, fields);
  // The status carries no record, so its error is moved into a result of this function's type.
  if (!status.ok()) return Err{std::move(status).error()};
  return a;
}

// Yields the message alone; "(read)" stands for success and matches no expected message.
std::string action_error(std::string_view text) {
  auto r = read_json_document(text, read_action);
  return r.ok() ? "(read)" : r.error();
}

TEST(JsonRecord, ReadsBothForms) {
  // Members may come in another order than the table's, and the unknown `x` is skipped with all
  // that is nested in it.
  auto obj = read_json_document(
      R"({"slot": 7, "x": {"nested": [1]}, "id": "jump", "tags": ["a", "b"]})", read_action);
  ASSERT_TRUE(obj.ok()) << obj.error();
  EXPECT_EQ(obj.value().id, "jump");
  EXPECT_EQ(obj.value().slot, 7u);
  EXPECT_FALSE(obj.value().config.has_value());
  EXPECT_EQ(obj.value().target, "keybinds");
  EXPECT_EQ(obj.value().tags, (std::vector<std::string>{"a", "b"}));

  // Three elements are the shortest accepted array. The slot is the largest 32-bit value, and
  // `target` keeps its default.
  auto pos = read_json_document(R"(["jump", 4294967295, null])", read_action);
  ASSERT_TRUE(pos.ok()) << pos.error();
  EXPECT_EQ(pos.value().slot, 4294967295u);
  EXPECT_EQ(pos.value().target, "keybinds");

  auto full = read_json_document(R"(["a", 0, "cfg", "menu", []])", read_action);
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full.value().config, "cfg");
  EXPECT_EQ(full.value().target, "menu");

  // One list may mix the two forms, as the form is chosen for each element.
  auto list = read_json_document(R"([{"id": "a", "slot": 1}, ["b", 2, null]])",
                                 [](const Node& n) { return read_json_list(n, read_action); });
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list.value().size(), 2u);
  EXPECT_EQ(list.value()[1].id, "b");
}

TEST(JsonRecord, Messages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A wrong scalar is reported at its last byte, so `-1` in columns 21 and 22 gives 22. A wrong
  // array or object is reported just before its opening bracket, a duplicate at the closing quote
  // of the repeated name, and a missing field at the closing brace. Optional means that a field
  // may be left out, not that it may be null: `target` rejects null, while `config` accepts it
  // through its own reader. A short array's message names all five fields, although three elements
  // would do.
  const Case cases[] = {
      {R"({"id": "a", "slot": -1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"id": "a", "slot": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"id": "a", "slot": 1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 23"},
      {R"({"id": "a", "slot": 1e0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 23"},
      {R"({"id": "a", "slot": 2.5e20})",
       "invalid type: floating point `250000000000000000000.0`, expected u32 at line 1 column 26"},
      {R"({"id": "a", "slot": "1"})",
       "invalid type: string \"1\", expected u32 at line 1 column 23"},
      {R"({"id": "a", "slot": [1]})", "invalid type: sequence, expected u32 at line 1 column 20"},
      {R"({"id": "a", "slot": {}})", "invalid type: map, expected u32 at line 1 column 20"},
      {R"({"id": null, "slot": 1})", "invalid type: null, expected a string at line 1 column 11"},
      {R"({"id": true, "slot": 1})",
       "invalid type: boolean `true`, expected a string at line 1 column 11"},
      {R"({"id": 5, "slot": 1})",
       "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"({"id": "a", "slot": 1, "target": null})",
       "invalid type: null, expected a string at line 1 column 37"},
      {R"({"id": "a", "slot": 1, "config": 3})",
       "invalid type: integer `3`, expected a string at line 1 column 34"},
      {R"({"id": "a", "slot": 1, "tags": null})",
       "invalid type: null, expected a sequence at line 1 column 35"},
      {R"({"id": "a", "slot": 1, "tags": ["x", 2]})",
       "invalid type: integer `2`, expected a string at line 1 column 38"},
      {R"({"id": "a", "id": "b", "slot": 1})", "duplicate field `id` at line 1 column 16"},
      {"{\"id\": \"a\",\n \"id\"  : \"b\", \"slot\": 1}",
       "duplicate field `id` at line 2 column 7"},
      {R"({"id": "a"})", "missing field `slot` at line 1 column 11"},
      {"{\n}", "missing field `id` at line 2 column 1"},
      {R"(["a", 1])",
       "invalid length 2, expected struct Action with 5 elements at line 1 column 8"},
      {R"([])", "invalid length 0, expected struct Action with 5 elements at line 1 column 2"},
      {R"(["a", 1, null, "t", [], 6])", "trailing characters at line 1 column 25"},
      {R"(["a", 1, null,])", "trailing comma at line 1 column 15"},
      {R"("a")", "invalid type: string \"a\", expected struct Action at line 1 column 3"},
      {R"(  [1, 1, null])", "invalid type: integer `1`, expected a string at line 1 column 4"},
      {R"({"id": "a", "slot": 1} {})", "trailing characters at line 1 column 24"},
  };
  for (const Case& c : cases) EXPECT_EQ(action_error(c.text), c.message) << c.text;
}

TEST(JsonRecord, DescribesFoundValues) {
  struct Case {
    const char* text;
    const char* description;
  };
  const Case cases[] = {
      {"-0", "floating point `-0.0`"},
      {"1e-7", "floating point `0.0000001`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"\"a\\\"b\\\\c\\n\\u0001\\u007f\\u0085\\u00e9\"",
       "string \"a\\\"b\\\\c\\n\\u{1}\\u{7f}\\u{85}\xC3\xA9\""},
  };
  for (const Case& c : cases) {
    auto tree = parse_tree(c.text);
    ASSERT_TRUE(tree.ok()) << c.text;
    EXPECT_EQ(describe(tree.value()), c.description) << c.text;
  }
}

TEST(JsonRecord, SingleFieldShapeSaysElement) {
  // Declared outside the reader, so each successful read below replaces what the one before it
  // left here.
  std::optional<std::vector<std::string>> mods;
  auto read = [&](const Node& n) -> Read<bool> {
    const JsonField fields[] = {
        json_field("enabled_mods", Presence::Optional, mods,
                   [](const Node& v) { return read_optional(v, read_string_list); }),
    };
    auto status = read_json_record(n, {"ModsFile", 1}, fields);
    if (!status.ok()) return Err{std::move(status).error()};
    return true;
  };
  // With a single field the message must say "1 element", not "elements".
  EXPECT_EQ(read_json_document("[]", read).error(),
            "invalid length 0, expected struct ModsFile with 1 element at line 1 column 2");
  // The outer array is the record and the inner one is the value of its only field.
  ASSERT_TRUE(read_json_document(R"([["a"]])", read).ok());
  EXPECT_EQ(mods, (std::vector<std::string>{"a"}));
  ASSERT_TRUE(read_json_document(R"({"enabled_mods": null})", read).ok());
  // An explicit null clears the list left by the previous read instead of leaving it in place.
  EXPECT_FALSE(mods.has_value());
}

TEST(JsonRecord, U32Keys) {
  auto tree =
      parse_tree(R"({"100": 1, "4294967295": 2, "x": 3, "-1": 4, "1.5": 5, "12a": 6, "": 7})");
  ASSERT_TRUE(tree.ok());
  const auto& m = tree.value().members();
  // A key is text in JSON, so its content is read again as a number; 100 and the largest 32-bit
  // value pass.
  EXPECT_EQ(read_u32_key(m[0]).value(), 100u);
  EXPECT_EQ(read_u32_key(m[1]).value(), 4294967295u);
  // The position depends on how far the key could be read. "x" starts no number and is reported at
  // its opening quote, column 29. "-1" and "1.5" are complete numbers of the wrong kind, reported
  // at their last character. "12a" fails at the "a", where the closing quote was expected.
  EXPECT_EQ(read_u32_key(m[2]).error(),
            "invalid value: expected key to be a number in quotes at line 1 column 29");
  EXPECT_EQ(read_u32_key(m[3]).error(),
            "invalid value: integer `-1`, expected u32 at line 1 column 39");
  EXPECT_EQ(read_u32_key(m[4]).error(),
            "invalid type: floating point `1.5`, expected u32 at line 1 column 49");
  EXPECT_EQ(read_u32_key(m[5]).error(), "expected double quote at line 1 column 59");
  // For the empty key only the failure is fixed, not its wording.
  EXPECT_FALSE(read_u32_key(m[6]).ok());
}

}  // namespace
}  // namespace brackwell::json
