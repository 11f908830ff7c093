#include "base/toml_record.hpp"

#include "base/json_record.hpp"
#include "base/text_excerpt.hpp"
#include "base/toml_bounds.hpp"

#include <algorithm>
#include <exception>
#include <sstream>

namespace brackwell::toml_record {

std::string Path::dotted() const {
  std::vector<std::string_view> keys;
  for (const Path* p = this; p != nullptr; p = p->parent) {
    if (!p->key.empty()) keys.push_back(p->key);
  }
  std::string out;
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    if (!out.empty()) out += '.';
    out.append(*it);
  }
  return out;
}

namespace {

bool known(const toml::source_position& position) { return position.line != 0; }

// Line `number` (1-based) of the text, without its line end; "" past the end.
std::string_view source_line(std::string_view text, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t line = 1; line < number; ++line) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  std::string_view rest = text.substr(start);
  rest = rest.substr(0, rest.find('\n'));
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  return rest;
}

// Blanks under the first `column - 1` characters of the line (tabs kept, so the marker
// lines up), columns counting characters, not bytes.
std::string marker_indent(std::string_view line, std::size_t column) {
  std::string indent;
  std::size_t characters = 0;
  for (char c : line) {
    if (characters + 1 >= column) break;
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte of the same character
    indent += (c == '\t') ? '\t' : ' ';
    ++characters;
  }
  while (characters + 1 < column) {  // a column past the line's end
    indent += ' ';
    ++characters;
  }
  return indent;
}

// A line longer than this many characters, or bytes, is shown only around the column.
constexpr std::size_t kWholeLineCharacters = 200;
constexpr std::size_t kWholeLineBytes = 400;
// How many characters are shown before the column, and from it on; at most this many bytes
// on each side.
constexpr std::size_t kShownAroundColumn = 80;
constexpr std::size_t kShownBytesAroundColumn = 160;
// Stands where the shown part of a line was cut.
constexpr std::string_view kCutMark = kExcerptMark;

bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::size_t character_count(std::string_view line) {
  std::size_t characters = 0;
  for (char c : line) characters += starts_character(c) ? 1 : 0;
  return characters;
}

// The byte offset of the character with index `n` (0-based); the size when there is none.
std::size_t character_offset(std::string_view line, std::size_t n) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!starts_character(line[i])) continue;
    if (characters == n) return i;
    ++characters;
  }
  return line.size();
}

// The source line as the message shows it and the blanks that put the marker under the
// column: a line of up to kWholeLineCharacters whole, a longer one only around the column
// with a cut mark at each end that was cut, so the message stays short whatever the line.
std::pair<std::string, std::string> shown_line(std::string_view line, std::size_t column) {
  const std::size_t characters = character_count(line);
  if (characters <= kWholeLineCharacters && line.size() <= kWholeLineBytes)
    return {std::string(line), marker_indent(line, column)};
  const std::size_t marked = std::min(column - 1, characters);  // just past the end at most
  std::size_t first = marked > kShownAroundColumn ? marked - kShownAroundColumn : 0;
  std::size_t end = std::min(characters, marked + kShownAroundColumn);
  std::size_t from = character_offset(line, first);
  std::size_t to = character_offset(line, end);
  const std::size_t at = character_offset(line, marked);
  // Fewer characters where they are long: at most kShownBytesAroundColumn bytes each side.
  while (at - from > kShownBytesAroundColumn) {
    do ++from;
    while (from < at && !starts_character(line[from]));
    ++first;
  }
  while (to - at > kShownBytesAroundColumn) {
    do --to;
    while (to > at && !starts_character(line[to]));
    --end;
  }
  const std::string_view part = line.substr(from, to - from);
  std::string shown;
  std::string indent;
  if (first > 0) {
    shown += kCutMark;
    indent += ' ';
  }
  shown.append(part);
  if (end < characters) shown += kCutMark;
  indent += marker_indent(part, marked - first + 1);
  return {std::move(shown), std::move(indent)};
}

bool is_date_time(const toml::node& node) {
  return node.is_date() || node.is_time() || node.is_date_time();
}

Failure failure_at(const toml::node& node, const Path& path, std::string problem) {
  return Failure{std::move(problem), node.source().begin, path.dotted()};
}

Failure missing_field(const toml::node& table, const Path& path, std::string_view key,
                      bool is_root) {
  Failure failure{"missing field `" + std::string(key) + "`", {}, path.dotted()};
  if (!is_root) failure.position = table.source().begin;
  return failure;
}

// The table's entries sorted into the order in which the document holds their keys.
std::vector<std::pair<const toml::key*, const toml::node*>> entries_in_order(
    const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  entries.reserve(table.size());
  for (const auto& [key, value] : table) entries.emplace_back(&key, &value);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const toml::source_position& pa = a.first->source().begin;
    const toml::source_position& pb = b.first->source().begin;
    if (pa.line != pb.line) return pa.line < pb.line;
    return pa.column < pb.column;
  });
  return entries;
}

TomlStatus read_fields_from_table(const toml::table& table, const toml::node& node,
                                  const Path& path, std::span<const TomlField> fields,
                                  bool is_root) {
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, value] : entries_in_order(table)) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key->str()) continue;
      seen[i] = true;
      const Path field_path{&path, fields[i].key};
      TomlStatus status = fields[i].read(*value, field_path);
      if (!status) return status;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].presence == Presence::Required && !seen[i]) {
      return Err{missing_field(node, path, fields[i].key, is_root)};
    }
  }
  return Unit{};
}

}  // namespace

std::string render(const Failure& failure, std::string_view text) {
  if (!known(failure.position)) {
    if (failure.path.empty()) return failure.problem;
    return failure.problem + " for key `" + text_excerpt(failure.path) + "`";
  }
  const std::size_t line = failure.position.line;
  const std::size_t column = std::max<std::size_t>(failure.position.column, 1);
  const std::string number = std::to_string(line);
  const std::string gutter(number.size(), ' ');
  const auto [source, indent] = shown_line(source_line(text, line), column);
  std::string out =
      "TOML parse error at line " + number + ", column " + std::to_string(column) + "\n";
  out += gutter + " |\n";
  out += number + " | ";
  out.append(source);
  out += "\n" + gutter + " | " + indent + "^\n";
  out += failure.problem;
  return out;
}

namespace {

// The TOML parser's description of a fault, with the key or text it quotes between single
// quotes ("cannot redefine existing table '…'") cut to an excerpt. The parser cuts its
// descriptions at 511 bytes, so the closing quote may be missing.
std::string parser_problem(std::string_view description) {
  const std::size_t open = description.find('\'');
  if (open == std::string_view::npos) return std::string(description);
  std::size_t close = description.rfind('\'');
  if (close == open) close = description.size();
  const std::string_view quoted = description.substr(open + 1, close - open - 1);
  if (quoted.size() <= kExcerptBytes) return std::string(description);
  std::string out(description.substr(0, open + 1));
  out += text_excerpt(quoted);
  out.append(description.substr(close));
  return out;
}

}  // namespace

Result<toml::table, std::string> parse_document(std::string_view text) {
  // Refused before the library would recurse through it, or search its tables too often.
  if (const auto past = find_past_bounds(text)) {
    const std::string problem =
        past->bound == PastBound::Bound::Nesting
            ? "exceeded maximum nesting depth of " + std::to_string(kMaxNesting) +
                  " levels of keys, tables and values"
            : "exceeded maximum of " + std::to_string(kMaxKeyParts) +
                  " parts of table headers and dotted keys in one document ([a.b] and a.b = 1 "
                  "have two each)";
    return Err{render(Failure{problem, past->where, {}}, text)};
  }
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    Failure failure{parser_problem(error.description()), error.source().begin, {}};
    return Err{render(failure, text)};
  }
}

TomlValue clone(const toml::node& node) {
  return node.visit([](const auto& value) -> TomlValue {
    return std::make_shared<std::decay_t<decltype(value)>>(value);
  });
}

std::string toml_notation(const toml::node& node) {
  std::ostringstream out;
  node.visit([&out](const auto& value) { out << value; });
  return out.str();
}

namespace {

// The text quoted as the type errors quote it ("a\n"), at most kExcerptBytes bytes of the
// quoted form between its quotes; a longer text is cut between two characters, "…" marking
// the cut inside the quotes.
std::string quoted_excerpt(std::string_view text) {
  std::size_t shown = 0;  // bytes of the quoted form between its quotes
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = end + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    const std::size_t size = json::debug_quoted(text.substr(end, next - end)).size() - 2;
    if (shown + size > kExcerptBytes) break;
    shown += size;
    end = next;
  }
  std::string out = json::debug_quoted(text.substr(0, end));
  if (end < text.size()) out.insert(out.size() - 1, kExcerptMark);
  return out;
}

// How a value is described in a type error: `string "x"`, `integer `5``, `sequence`, …
std::string describe_found(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string " + quoted_excerpt(node.as_string()->get());
    case toml::node_type::integer: return "integer `" + toml_notation(node) + "`";
    case toml::node_type::floating_point: return "floating point `" + toml_notation(node) + "`";
    case toml::node_type::boolean: return "boolean `" + toml_notation(node) + "`";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "date-time `" + toml_notation(node) + "`";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    default: return "nothing";
  }
}

}  // namespace

Failure type_error(const toml::node& node, const Path& path, std::string_view expected) {
  return failure_at(
      node, path, "invalid type: " + describe_found(node) + ", expected " + std::string(expected));
}

TomlStatus read_toml_record(const toml::node& node, const Path& path, std::string_view name,
                            std::span<const TomlField> fields, RecordPlace place) {
  if (const toml::table* table = node.as_table()) {
    return read_fields_from_table(*table, node, path, fields, place == RecordPlace::DocumentRoot);
  }
  if (const toml::array* array = node.as_array()) {
    const std::size_t given = std::min(array->size(), fields.size());
    for (std::size_t i = 0; i < given; ++i) {
      const Path field_path{&path, fields[i].key};
      TomlStatus status = fields[i].read(*array->get(i), field_path);
      if (!status) return status;
    }
    for (std::size_t i = given; i < fields.size(); ++i) {
      if (fields[i].array_form == ArrayForm::MustGive) {
        return Err{failure_at(node, path,
                              "invalid length " + std::to_string(i) + ", expected " +
                                  std::string(name) + " with " + std::to_string(fields.size()) +
                                  " elements")};
      }
    }
    return Unit{};
  }
  if (is_date_time(node)) {
    for (const TomlField& field : fields) {
      if (field.presence == Presence::Required)
        return Err{missing_field(node, path, field.key, false)};
    }
    return Unit{};
  }
  return Err{type_error(node, path, name)};
}

TomlRead<std::string> read_toml_string(const toml::node& node, const Path& path) {
  const toml::value<std::string>* text = node.as_string();
  if (text == nullptr) return Err{type_error(node, path, "a string")};
  return text->get();
}

TomlRead<std::uint64_t> read_u64(const toml::node& node, const Path& path) {
  const toml::value<std::int64_t>* integer = node.as_integer();
  if (integer == nullptr) return Err{type_error(node, path, "u64")};
  if (integer->get() < 0) {
    return Err{failure_at(
        node, path,
        "invalid value: integer `" + std::to_string(integer->get()) + "`, expected u64")};
  }
  return static_cast<std::uint64_t>(integer->get());
}

TomlRead<double> read_f64(const toml::node& node, const Path& path) {
  if (const toml::value<double>* number = node.as_floating_point()) return number->get();
  if (const toml::value<std::int64_t>* integer = node.as_integer()) {
    return static_cast<double>(integer->get());
  }
  return Err{type_error(node, path, "f64")};
}

TomlRead<std::vector<std::string>> read_text_list(const toml::node& node, const Path& path) {
  return read_toml_list(node, path, read_toml_string);
}

TomlRead<OrderedMap<std::string>> read_text_map(const toml::node& node, const Path& path) {
  const toml::table* table = node.as_table();
  if (table == nullptr) return Err{type_error(node, path, "a map")};
  OrderedMap<std::string> entries;
  for (const auto& [key, value] : entries_in_order(*table)) {
    const Path entry_path{&path, key->str()};
    auto text = read_toml_string(*value, entry_path);
    if (!text) return Err{std::move(text).error()};
    entries.emplace_back(std::string(key->str()), std::move(text).value());
  }
  return entries;
}

TomlRead<OrderedMap<TomlValue>> read_value_map(const toml::node& node, const Path& path) {
  const toml::table* table = node.as_table();
  if (table == nullptr) return Err{type_error(node, path, "a map")};
  OrderedMap<TomlValue> entries;
  for (const auto& [key, value] : entries_in_order(*table)) {
    entries.emplace_back(std::string(key->str()), clone(*value));
  }
  return entries;
}

TomlRead<TomlValue> read_toml_value(const toml::node& node, const Path&) { return clone(node); }

}  // namespace brackwell::toml_record
