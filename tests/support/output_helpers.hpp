// Small helpers for the tests of JSON edits and writes: documents, write operations and
// the answer lines of apply_outputs (with the folder-tree and child-process helpers they use).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "support/test_support.hpp"
#include "wizard/write_op.hpp"

namespace brackwell::test {

// The document of a JSON text that the test knows to be valid.
inline json::Json doc(std::string_view text) { return expect_ok(json::parse(text), text); }

// A WriteOp built field by field: Op("x.json").path("a").value("1").
struct Op {
  WriteOp op;
  explicit Op(std::string file) { op.file = std::move(file); }
  Op& path(std::string p) {
    op.path = std::move(p);
    return *this;
  }
  Op& value(std::string v) {
    op.value = std::move(v);
    return *this;
  }
  Op& type(std::string t) {
    op.type = std::move(t);
    return *this;
  }
  Op& add(std::vector<std::string> a) {
    op.add = std::move(a);
    return *this;
  }
  Op& remove(std::vector<std::string> r) {
    op.remove = std::move(r);
    return *this;
  }
  operator WriteOp() const { return op; }
};

inline std::string compact(const json::Json& value) { return json::dump_compact(value); }

// The answer line of an apply_outputs run that succeeded, and of one refused with `message`.
inline const std::string kOk = R"({"ok":null})";
inline std::string refused(const std::string& message) {
  return "{\"error\":" + json::quote(message) + "}";
}

// brackwell-invoke's arguments for apply_outputs with `ops_json` (a JSON array text) into
// `output_root`.
inline std::vector<std::string> apply_outputs_args(const std::string& output_root,
                                                   const std::string& ops_json) {
  return {"apply_outputs",
          "{\"outputRoot\":" + json::quote(output_root) + ",\"ops\":" + ops_json + "}"};
}

}  // namespace brackwell::test
