// Small helpers shared by the outputs tests.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/json.hpp"
#include "wizard/write_op.hpp"

namespace brackwell::test {

// The document of a JSON text that the test knows to be valid.
inline json::Json doc(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error());
  return parsed.ok() ? parsed.value() : json::Json();
}

// A WriteOp built field by field: Op("x.json").path("a").value("1").
struct Op {
  WriteOp op;
  explicit Op(std::string file) { op.file = std::move(file); }
  Op& path(std::string p) { op.path = std::move(p); return *this; }
  Op& value(std::string v) { op.value = std::move(v); return *this; }
  Op& type(std::string t) { op.type = std::move(t); return *this; }
  Op& add(std::vector<std::string> a) { op.add = std::move(a); return *this; }
  Op& remove(std::vector<std::string> r) { op.remove = std::move(r); return *this; }
  operator WriteOp() const { return op; }
};

inline std::string compact(const json::Json& value) { return json::dump_compact(value); }

}  // namespace brackwell::test
