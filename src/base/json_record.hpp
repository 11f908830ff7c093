// Reading records and their fields from a parsed JSON tree (json::Node), with the reader's
// messages: "invalid type: integer `5`, expected a string at line 3 column 12" and the like.
// Every failure ends in " at line L column C", taken from the position of the node at fault.
//
// A record is an object (members in any order, unknown members skipped) or a positional array
// of its field values in declared order. Example, a record {id: text, slot: u32,
// label: text or null} whose positional form needs at least two elements:
//
//   struct Action { std::string id; std::uint32_t slot = 0; std::optional<std::string> label; };
//
//   json::Read<Action> read_action(const json::Node& node) {
//     Action a;  // absent optional fields keep these values
//     const json::JsonField fields[] = {
//         json::json_field("id", Presence::Required, a.id, json::read_string),
//         json::json_field("slot", Presence::Required, a.slot, json::read_u32),
//         json::json_field("label", Presence::Optional, a.label, json::read_optional_string),
//     };
//     return filled_record(json::read_json_record(node, {"Action", 2}, fields), a);
//   }
//
//   // A list of them, and a whole file (syntax failures come with the reader's message):
//   json::read_json_list(node, read_action);       // Read<std::vector<Action>>
//   json::read_json_document(text, read_action);   // Read<Action>
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record_field.hpp"
#include "base/result.hpp"

namespace brackwell::json {

template <class T>
using Read = Result<T, std::string>;
using JsonStatus = Status<std::string>;

// " at line L column C".
std::string at(Position where);

// The found value as the reader names it: "null", "boolean `true`", "integer `5`",
// "floating point `1.0`", "string \"x\"", "sequence", "map".
std::string describe(const Node& found);

// `text` in double quotes as the reader's messages show a found string: quote, backslash
// and unprintable characters escaped ("\n", "\0", "\u{1b}"), the rest as it is.
std::string debug_quoted(std::string_view text);

// Where the reader reports a wrong value: just before an array or object, at the last
// character of anything else.
Position found_at(const Node& found);

// "invalid type: <found>, expected <expected>" at found_at(found).
std::string invalid_type(const Node& found, std::string_view expected);
// "invalid value: <found>, expected <expected>" at found_at(found).
std::string invalid_value(const Node& found, std::string_view expected);
// "invalid length <length>, expected <expected>".
std::string invalid_length(std::size_t length, std::string_view expected, Position where);
// "missing field `<field>`".
std::string missing_field(std::string_view field, Position where);
// "duplicate field `<field>`".
std::string duplicate_field(std::string_view field, Position where);
// "trailing characters".
std::string trailing_characters(Position where);

// A whole number written without fraction or exponent, 0 to 2^32 - 1 ("expected u32").
Read<std::uint32_t> read_u32(const Node& node);
// An object member name holding a u32 in decimal ("bindings" keys such as "100").
Read<std::uint32_t> read_u32_key(const Node::Member& member);
// A JSON string only; null fails ("expected a string").
Read<std::string> read_string(const Node& node);
// A string, or null for none.
Read<std::optional<std::string>> read_optional_string(const Node& node);
// An array of strings; the first bad element's message ends the read ("expected a sequence").
Read<std::vector<std::string>> read_string_list(const Node& node);

namespace detail {
template <class F>
using read_value_t = typename read_value<std::invoke_result_t<F&, const Node&>>::type;
}  // namespace detail

// An array whose elements are read in order by `read_element` (const Node& -> Read<T>); the
// first bad element's message ends the read; a non-array fails ("expected a sequence").
template <class F>
Read<std::vector<detail::read_value_t<F>>> read_json_list(const Node& node, F&& read_element) {
  if (node.kind() != Node::Kind::Array) return Err{invalid_type(node, "a sequence")};
  std::vector<detail::read_value_t<F>> out;
  out.reserve(node.items().size());
  for (const Node& item : node.items()) {
    auto element = read_element(item);
    if (!element.ok()) return Err{std::move(element).error()};
    out.push_back(std::move(element).value());
  }
  return out;
}

// null gives none, anything else `read` (const Node& -> Read<T>).
template <class F>
Read<std::optional<detail::read_value_t<F>>> read_optional(const Node& node, F&& read) {
  if (node.kind() == Node::Kind::Null) return std::optional<detail::read_value_t<F>>();
  auto value = read(node);
  if (!value.ok()) return Err{std::move(value).error()};
  return std::optional<detail::read_value_t<F>>(std::move(value).value());
}

// parse_tree(text), then `read` (const Node& -> Read<T>) on the whole document.
template <class F>
Read<detail::read_value_t<F>> read_json_document(std::string_view text, F&& read) {
  auto tree = parse_tree(text);
  if (!tree.ok()) return Err{std::move(tree).error()};
  return read(tree.value());
}

// One declared field of a record: its member name, whether the object form must carry it,
// and what reads its value into the record.
struct JsonField {
  std::string_view name;
  Presence presence = Presence::Required;
  std::function<JsonStatus(const Node& value)> read;
};

// The field `name` whose value `read` (const Node& -> Read<T>) stores into `target`.
template <class T, class F>
JsonField json_field(std::string_view name, Presence presence, T& target, F read) {
  return {name, presence, bind_reader(target, std::move(read))};
}

// What maps a member name of a record's object form to its field: the field's index in
// declared order, or none for a member to skip.
using JsonFieldMatch = std::optional<std::size_t> (*)(std::string_view member);

// A record's name in messages ("KeybindAction" gives "struct KeybindAction"), the fewest
// elements its positional form may have (only trailing fields may be left off there), and
// the record's own field match; without one, a member is the field of exactly its name.
struct JsonRecordShape {
  std::string_view name;
  std::size_t min_elements;
  JsonFieldMatch match_field = nullptr;
};

// Object form: members in source order, those that name no field skipped, a repeated field fails
// after its name (and the blanks before its colon), then the first missing required field in
// declared order fails at the closing brace. Positional form: elements in field order; fewer than
// min_elements fail with invalid length at the closing bracket, more than the fields with trailing
// characters at the first extra. Anything else: invalid type, expected "struct <name>". Each field
// present is read once, by its own reader, in the order it stands.
JsonStatus read_json_record(const Node& node, const JsonRecordShape& shape,
                            std::span<const JsonField> fields);

}  // namespace brackwell::json
