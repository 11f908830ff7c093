// What every fuzz target shares: the input as text, and a finding that stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

namespace brackwell::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A broken property: printed, then abort() so libFuzzer saves the input as a crash.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "FUZZ FINDING: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The JSON reader's messages all end by naming where the reader stood.
inline void expect_position(std::string_view message) {
  static const std::regex tail(" at line [0-9]+ column [0-9]+$");
  if (!std::regex_search(std::string(message), tail)) fail("message without its position", message);
}

}  // namespace brackwell::fuzz
