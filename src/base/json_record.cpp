/*
 * Turns parsed nodes into typed values and records, or into one error text that ends in a source
 * position. The message builders share `describe` for naming what was found and `found_at` for
 * choosing the column, and the scalar readers return their errors through them. `read_json_record`
 * drives a table of fields: it picks the node for a field, hands it to that field's own reader and
 * stops at the first failure. Records may be written as an object or as an array in field order.
 */
#include "base/json_record.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace brackwell::json {

namespace {

// A float as the reader's messages print it: plain decimal, never an exponent.
std::string plain_float(double value) {
  // Must come before `format_plain`, which takes finite values only.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return format_plain(value);
}

std::string with_elements(std::string_view name, std::size_t count) {
  std::string out = "struct ";
  out += name;
  out += " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
  return out;
}

}  // namespace

// Works byte by byte, so UTF-8 sequences other than the C1 controls pass through unchanged. Line
// feeds and other control characters become escapes, which keeps a message on one line.
std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t k = 0; k < text.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else if (c == 0xC2 && k + 1 < text.size() &&
                   static_cast<unsigned char>(text[k + 1]) < 0xA0) {
          // C1 control characters (U+0080 to U+009F) are not printable either.
          unsigned char cp = static_cast<unsigned char>(text[k + 1]);
          out += "\\u{";
          out += kHex[cp >> 4];
          out += kHex[cp & 0xF];
          out += '}';
          // Skips the second byte, which the escape already covers.
          ++k;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string at(Position where) {
  return " at line " + std::to_string(where.line) + " column " + std::to_string(where.column);
}

std::string describe(const Node& found) {
  switch (found.kind()) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return found.boolean() ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Unsigned: return "integer `" + std::to_string(found.unsigned_value()) + "`";
    case Node::Kind::Negative: return "integer `" + std::to_string(found.negative_value()) + "`";
    case Node::Kind::Float: return "floating point `" + plain_float(found.float_value()) + "`";
    case Node::Kind::String: return "string " + debug_quoted(found.text());
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "null";
}

// Scalars are reported at their last character, containers just before their opening bracket: `42`
// starting at column 5 gives column 6, `[` at column 5 gives column 4.
Position found_at(const Node& found) {
  bool container = found.kind() == Node::Kind::Array || found.kind() == Node::Kind::Object;
  return container ? found.before() : found.end();
}

std::string invalid_type(const Node& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected) +
         at(found_at(found));
}

std::string invalid_value(const Node& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected) +
         at(found_at(found));
}

std::string invalid_length(std::size_t length, std::string_view expected, Position where) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected) +
         at(where);
}

std::string missing_field(std::string_view field, Position where) {
  return "missing field `" + std::string(field) + "`" + at(where);
}

std::string duplicate_field(std::string_view field, Position where) {
  return "duplicate field `" + std::string(field) + "`" + at(where);
}

std::string trailing_characters(Position where) { return "trailing characters" + at(where); }

// A number of the wrong size or sign is an invalid value; a float, even 1.0, is an invalid type
// like any non-number.
Read<std::uint32_t> read_u32(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::Unsigned:
      if (node.unsigned_value() > std::numeric_limits<std::uint32_t>::max()) {
        return Err{invalid_value(node, "u32")};
      }
      return static_cast<std::uint32_t>(node.unsigned_value());
    case Node::Kind::Negative: return Err{invalid_value(node, "u32")};
    default: return Err{invalid_type(node, "u32")};
  }
}

Read<std::uint32_t> read_u32_key(const Node::Member& member) {
  const std::string& key = member.name;
  Position quote = member.name_start;
  // Checking the first character limits what `parse_tree` is given to number-like text; an empty
  // key, a word or a leading blank stops here.
  if (key.empty() || !((key[0] >= '0' && key[0] <= '9') || key[0] == '-')) {
    return Err{"invalid value: expected key to be a number in quotes" + at(quote)};
  }
  // The key's text read as a number, with positions moved onto the key in its line.
  auto number = parse_tree(key);
  if (!number.ok()) {
    const std::string& message = number.error();
    // Searches from the back because the position ends the message. The text before it is kept and
    // only the column is read, as 8 is the length of " column ".
    std::size_t cut = message.rfind(" at line ");
    std::size_t column = 0;
    std::size_t col_at = message.rfind(" column ");
    std::from_chars(message.data() + col_at + 8, message.data() + message.size(), column);
    std::string text = message.substr(0, cut);
    // Columns in the key count from 1 and the quote stands just before it, so adding them is
    // enough: an error at column 3 of a key whose quote is at column 5 lands on column 8.
    Position where{quote.line, quote.column + column};
    if (text == "trailing characters") text = "expected double quote";
    return Err{text + at(where)};
  }
  Node value = std::move(number).value();
  // Moved before `read_u32`, whose range and type errors take their position from the node.
  value.set_start({quote.line, quote.column + value.start().column});
  value.set_end({quote.line, quote.column + value.end().column});
  return read_u32(value);
}

Read<std::string> read_string(const Node& node) {
  if (node.kind() != Node::Kind::String) return Err{invalid_type(node, "a string")};
  return node.text();
}

Read<std::optional<std::string>> read_optional_string(const Node& node) {
  return read_optional(node, read_string);
}

Read<std::vector<std::string>> read_string_list(const Node& node) {
  return read_json_list(node, read_string);
}

// Object members are read in source order, array elements in field order. A failure returns at
// once, after the readers of earlier fields have already run.
JsonStatus read_json_record(const Node& node, const JsonRecordShape& shape,
                            std::span<const JsonField> fields) {
  const std::size_t count = fields.size();
  if (node.kind() == Node::Kind::Object) {
    std::vector<bool> seen(count, false);
    for (const Node::Member& member : node.members()) {
      std::size_t field = 0;
      if (shape.match_field != nullptr) {
        // No match becomes `count`, the same out-of-range index the linear search ends with, so
        // both paths skip unknown members below.
        field = shape.match_field(member.name).value_or(count);
      } else {
        while (field < count && fields[field].name != member.name) ++field;
      }
      if (field >= count) continue;
      // Tested before the value is read, so a repeat is reported even if its value is bad too. The
      // message carries the name as written, which may differ from the field's when `match_field`
      // maps several names to one index.
      if (seen[field]) return Err{duplicate_field(member.name, member.name_after)};
      seen[field] = true;
      auto status = fields[field].read(member.value);
      if (!status.ok()) return status;
    }
    // Runs only once all members have been read, so a bad value is reported ahead of a missing
    // field; of several missing ones the first in table order is named.
    for (std::size_t field = 0; field < count; ++field) {
      if (!seen[field] && fields[field].presence == Presence::Required) {
        return Err{missing_field(fields[field].name, node.end())};
      }
    }
    return Unit{};
  }
  if (node.kind() == Node::Kind::Array) {
    // Reads only the positions that have both an element and a field. `presence` plays no part in
    // this form; `min_elements` decides how many may be left out.
    const std::size_t present = std::min(node.items().size(), count);
    for (std::size_t field = 0; field < present; ++field) {
      auto status = fields[field].read(node.items()[field]);
      if (!status.ok()) return status;
    }
    // With 3 fields and a minimum of 2, one element fails as "invalid length 1", two pass with the
    // third field unread, and four fail below at the start of the fourth.
    if (node.items().size() < shape.min_elements) {
      return Err{invalid_length(node.items().size(), with_elements(shape.name, count), node.end())};
    }
    if (node.items().size() > count) return Err{trailing_characters(node.items()[count].start())};
    return Unit{};
  }
  return Err{invalid_type(node, "struct " + std::string(shape.name))};
}

}  // namespace brackwell::json
