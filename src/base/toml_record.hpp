// Reading TOML documents into records, as the wizard file and the built-in manifests need:
// keys matched exactly and taken in document order, undeclared keys skipped, the first
// missing required key reported, a record also accepted as an array of its fields in
// declared order, a date-time read as a table without keys, and the first problem ending
// the reading with one message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "base/record_field.hpp"
#include "base/result.hpp"

namespace brackwell::toml_record {

// A TOML value of any kind, held unchanged.
using TomlValue = std::shared_ptr<const toml::node>;

// A table's entries in document order (TOML refuses repeated keys, so keys are unique).
template <class V>
using OrderedMap = std::vector<std::pair<std::string, V>>;

// The keys that lead to a value, innermost last; lives on the stack of the reading code.
struct Path {
  const Path* parent = nullptr;
  std::string_view key;
  std::string dotted() const;  // "steps.options.writes"; "" for the root
};

// A reading problem: what went wrong, where (line 0 when unknown) and the keys leading there.
struct Failure {
  std::string problem;
  toml::source_position position{};
  std::string path;
};

using TomlStatus = brackwell::Status<Failure>;

// The message of a failure: with a position, a header naming line and column, the source
// line with a marker under the column, then the problem; without one, the problem and the
// key path ("missing field `id` for key `steps`").
std::string render(const Failure& failure, std::string_view text);

// The whole text parsed as one document; a syntax error, a repeated key or a table
// defined twice fails with the rendered message, and so does a text past the bounds of
// toml_bounds.hpp, before the library reads it. A failed allocation throws std::bad_alloc.
Result<toml::table, std::string> parse_document(std::string_view text);

// The node copied deep, so it outlives the document.
TomlValue clone(const toml::node& node);

// The node written in TOML value notation, such as `[ 1, 2 ]` or `{ a = 1 }`.
std::string toml_notation(const toml::node& node);

Failure type_error(const toml::node& node, const Path& path, std::string_view expected);

// Where a record stands: a missing field of the document's root table has no position.
enum class RecordPlace { Nested, DocumentRoot };

// Whether the array form of a record must give the field, or may end before it.
enum class ArrayForm { MustGive, MayOmit };

// One declared field of a record: its key, whether the table form fails when the key is
// absent, whether the array form must give it, and what reads its value into the record.
// Absent fields keep the value the record held before reading, which is its default.
struct TomlField {
  std::string_view key;
  Presence presence = Presence::Optional;
  ArrayForm array_form = ArrayForm::MayOmit;
  std::function<TomlStatus(const toml::node&, const Path&)> read;
};

// A value read from a TOML node, or the failure that ends the reading.
template <class T>
using TomlRead = Result<T, Failure>;

// The field `key` whose value `read` (const toml::node&, const Path& -> TomlRead<T>) stores
// into `target`.
template <class T, class F>
TomlField toml_field(std::string_view key, Presence presence, ArrayForm form, T& target, F read) {
  return {key, presence, form, bind_reader(target, std::move(read))};
}

// A record read from `node` by its kind: a table (keys in document order), an array (fields
// in declared order), a date-time (a table without keys) or else a type error expecting
// `name` ("struct RawStep"). Missing fields of a root table carry no position.
TomlStatus read_toml_record(const toml::node& node, const Path& path, std::string_view name,
                            std::span<const TomlField> fields,
                            RecordPlace place = RecordPlace::Nested);

// Field values.
TomlRead<std::string> read_toml_string(const toml::node& node, const Path& path);
// A TOML integer of 0 or more; a negative one is an invalid value.
TomlRead<std::uint64_t> read_u64(const toml::node& node, const Path& path);
// A float, or an integer converted to one.
TomlRead<double> read_f64(const toml::node& node, const Path& path);
// An array whose every element is a string.
TomlRead<std::vector<std::string>> read_text_list(const toml::node& node, const Path& path);
// A table whose every value is a string.
TomlRead<OrderedMap<std::string>> read_text_map(const toml::node& node, const Path& path);
// A table of any values, each taken unchanged.
TomlRead<OrderedMap<TomlValue>> read_value_map(const toml::node& node, const Path& path);
// Any value, taken unchanged (a clone); never fails.
TomlRead<TomlValue> read_toml_value(const toml::node& node, const Path& path);

namespace detail {
template <class F>
using toml_read_value_t =
    typename read_value<std::invoke_result_t<F&, const toml::node&, const Path&>>::type;
}  // namespace detail

// An array whose elements are read in order by `read_element` (const toml::node&, const Path&
// -> TomlRead<T>), each at the array's own path; the first bad element ends the read.
template <class F>
TomlRead<std::vector<detail::toml_read_value_t<F>>> read_toml_list(const toml::node& node,
                                                                   const Path& path,
                                                                   F&& read_element) {
  const toml::array* array = node.as_array();
  if (array == nullptr) return Err{type_error(node, path, "a sequence")};
  std::vector<detail::toml_read_value_t<F>> items;
  items.reserve(array->size());
  for (const toml::node& element : *array) {
    auto item = read_element(element, path);
    if (!item) return Err{std::move(item).error()};
    items.push_back(std::move(item).value());
  }
  return items;
}

// The reader of an array of what `read_element` reads, for a field: `list_of(read_raw_step)`.
template <class F>
auto list_of(F read_element) {
  return [read_element](const toml::node& node, const Path& path) {
    return read_toml_list(node, path, read_element);
  };
}

}  // namespace brackwell::toml_record
