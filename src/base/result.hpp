// Failures are values: a command body answers a Result, never an exception.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace brackwell {

// The failure side of a Result; `return Err{message};` converts to any Result<T, E>.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

// The success value of a Result that carries none.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

// Either a value of T or a failure of E. Test with ok(), then take value() or error().
template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Err<F> err) : v_(std::in_place_index<1>, std::move(err.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// A Result without a success value.
template <class E>
using Status = Result<Unit, E>;

}  // namespace brackwell
