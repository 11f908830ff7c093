// The JSON document and its reader and writer, shared by every command.
//
// A document is an nlohmann::json whose objects keep their keys in sorted byte order and
// whose numbers keep their kind: non-negative integers are number_unsigned, negative ones
// number_integer, anything written with a fraction or an exponent number_float.
// The library's own operator== and dump() are not used: json::equal never matches numbers
// of different kinds, and the writers below format floats in the shortest round-trip form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace brackwell::json {

using Json = nlohmann::json;
// A document whose objects keep their members in insertion order: for writing records with
// their fields in declared order. The writers below take it as well.
using OrderedJson = nlohmann::ordered_json;

// No text may nest arrays and objects deeper than this.
inline constexpr std::size_t kMaxDepth = 128;

// Where something stands in a text: 1-based line and column (bytes on the line).
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

// A parsed value that remembers its source: object members in source order with repeats
// kept, and where the value starts and ends. Record readers work on this tree.
//
// A file at the reading limit can hold two million values, so a node is kept small: one
// payload for whichever kind it is, and two positions in 32 bits each (texts of 4 GiB or
// more, which no reader is given, would see their positions saturate).
class Node {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };
  struct Member;
  using Items = std::vector<Node>;
  using Members = std::vector<Member>;

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  // The value of its kind; of any other kind false, 0, the empty text or no elements.
  bool boolean() const { return scalar<bool>(); }
  std::uint64_t unsigned_value() const { return scalar<std::uint64_t>(); }  // Kind::Unsigned
  std::int64_t negative_value() const { return scalar<std::int64_t>(); }    // Kind::Negative
  double float_value() const { return scalar<double>(); }                   // Kind::Float
  const std::string& text() const;  // Kind::String: the decoded UTF-8 text
  const Items& items() const;       // Kind::Array
  const Members& members() const;   // Kind::Object, in source order, repeats kept

  // Position of the value's first character.
  Position start() const { return {start_line_, start_column_}; }
  // The reader's position just before that character (column 0 at a line start).
  Position before() const { return {start_line_, start_column_ == 0 ? 0 : start_column_ - 1}; }
  // Position of the value's last character.
  Position end() const { return {end_line_, end_column_}; }

  // Building a node (the reader's side): each setter makes it a value of that kind.
  // (Defined below Member: the payload's vector of members needs it complete.)
  void set_null();
  void set_bool(bool value);
  void set_unsigned(std::uint64_t value);
  void set_negative(std::int64_t value);
  void set_float(double value);
  std::string& set_string();
  Items& set_array();
  Members& set_object();
  void set_start(Position at);
  void set_end(Position at);

 private:
  template <class T>
  T scalar() const {
    const T* value = std::get_if<T>(&payload_);
    return value != nullptr ? *value : T{};
  }

  // In the order of Kind.
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Items,
               Members>
      payload_;
  std::uint32_t start_line_ = 1;
  std::uint32_t start_column_ = 0;
  std::uint32_t end_line_ = 1;
  std::uint32_t end_column_ = 0;
};

struct Node::Member {
  std::string name;
  Position name_start;  // position of the opening quote of the name
  Position name_end;    // position of the closing quote of the name
  Position name_after;  // position after the name and the blanks that follow it (before the colon)
  Node value;
};

inline void Node::set_null() { payload_.emplace<std::monostate>(); }
inline void Node::set_bool(bool value) { payload_.emplace<bool>(value); }
inline void Node::set_unsigned(std::uint64_t value) { payload_.emplace<std::uint64_t>(value); }
inline void Node::set_negative(std::int64_t value) { payload_.emplace<std::int64_t>(value); }
inline void Node::set_float(double value) { payload_.emplace<double>(value); }
inline std::string& Node::set_string() { return payload_.emplace<std::string>(); }
inline Node::Items& Node::set_array() { return payload_.emplace<Items>(); }
inline Node::Members& Node::set_object() { return payload_.emplace<Members>(); }

// The value of the member `name` of an object; of repeated members the later one counts,
// as in the document. Null when absent or when `object` is not an object.
const Node* find_member(const Node& object, std::string_view name);

// Strict JSON (one value, optional blanks around it, no comments, no trailing commas,
// at most kMaxDepth levels). On failure: the reader's message ending in
// " at line L column C", such as "trailing characters at line 3 column 1".
Result<Node, std::string> parse_tree(std::string_view text);

// The document of a tree; of repeated object members the later one counts.
Json to_document(const Node& node);

// parse_tree() then to_document().
Result<Json, std::string> parse(std::string_view text);

// Kind-exact equality: integers never match floats (1 vs 1.0), integers compare by value
// whichever of the library's two integer types holds them; objects compare by member names
// and values, arrays element by element, texts byte for byte.
bool equal(const Json& a, const Json& b);

// The shortest text that reads back to `value`: plain with at least one digit after the
// point from 1e-5 up to below 1e16 ("1000.0", "0.5", "-0.0"), exponent form outside
// ("1e-6", "9.223372036854776e18"). NaN and the infinities have no JSON form: "null".
std::string format_number(double value);

// The shortest round-trip digits of a finite `value` in plain decimal at any magnitude,
// with at least one digit after the point ("1e20" gives "100000000000000000000.0").
std::string format_plain(double value);

// `text` as a JSON string literal: quotes, backslash and control characters escaped,
// everything else (non-ASCII included) written as it is.
void append_string(std::string& out, std::string_view text);
std::string quote(std::string_view text);

// Building answers and files as ordered documents, members in the order they are added.

// `value` as a document value; null when absent.
template <class T>
OrderedJson optional_value(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// An array of `convert(item)` for each of `items`, in order.
template <class Range, class Convert>
OrderedJson array_of(const Range& items, Convert convert) {
  OrderedJson array = OrderedJson::array();
  for (const auto& item : items) array.push_back(convert(item));
  return array;
}

// An array of the texts or numbers `items` as they are.
template <class Range>
OrderedJson array_of(const Range& items) {
  return array_of(items, [](const auto& item) { return OrderedJson(item); });
}

// Appends the member `name` to `object`, whose members must all have other names: no search
// for a repeat, so large records are built in linear time.
void add_member(OrderedJson& object, std::string name, OrderedJson value);

// One line, no blanks.
std::string dump_compact(const Json& value);
void append_compact(std::string& out, const Json& value);
std::string dump_compact(const OrderedJson& value);
void append_compact(std::string& out, const OrderedJson& value);

// Two-space indentation, line feeds, no line feed after the last bracket; empty objects
// and arrays as {} and []. The form of every JSON file the program writes.
std::string dump_pretty(const Json& value);
std::string dump_pretty(const OrderedJson& value);
// The same text, or none when it would be longer than `max_bytes`; the writing stops as
// soon as it passes the bound, so a document that would grow large costs no more than that.
std::optional<std::string> dump_pretty_within(const Json& value, std::size_t max_bytes);
std::optional<std::string> dump_pretty_within(const OrderedJson& value, std::size_t max_bytes);

}  // namespace brackwell::json
