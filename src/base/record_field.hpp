// What the record readers of JSON and TOML files share: what they say of a declared field,
// and how a field's reader, which returns the value it reads, fills the record's member.
#pragma once

#include <utility>

#include "base/result.hpp"

namespace brackwell {

// Whether the object or table form of a record must carry the field. A field with a
// default, or of type "X or null", is optional: absent, it keeps the record's own value.
enum class Presence { Required, Optional };

// The value type a reader returns: T of Result<T, E>.
template <class R>
struct read_value;
template <class T, class E>
struct read_value<Result<T, E>> {
  using type = T;
};

// Moves a read value into `target`, or passes the failure on: `return store(x.id, read(v));`
template <class T, class U, class E>
Status<E> store(T& target, Result<U, E> read) {
  if (!read.ok()) return Err{std::move(read).error()};
  target = std::move(read).value();
  return Unit{};
}

// How a record reader ends: `record`, whose fields `status` reports having read, or the
// failure. `return filled_record(read_json_record(node, shape, fields), record);`
template <class T, class E>
Result<T, E> filled_record(Status<E> status, T& record) {
  if (!status.ok()) return Err{std::move(status).error()};
  return std::move(record);
}

// `read` bound to the member it fills: called with the reader's own arguments, it stores
// the value read into `target` or passes the failure on.
template <class T, class F>
auto bind_reader(T& target, F read) {
  return [&target, read](const auto&... source) { return store(target, read(source...)); };
}

}  // namespace brackwell
