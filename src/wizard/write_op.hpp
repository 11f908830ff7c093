// WriteOp: one write operation of a wizard option, carried unchanged from "wizard.toml"
// through the page to apply_outputs; read from the TOML file, written to the page as JSON
// and read back from apply_outputs' arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/json_record.hpp"
#include "base/toml_record.hpp"

namespace brackwell {

struct WriteOp {
  std::string file;                             // target file, relative to the output folder
  std::optional<std::string> path;              // dotted path of the member to set
  std::optional<std::string> value;             // always a text; `type` says how it is stored
  std::optional<std::string> type;              // "string" (also when absent), "number" or "bool"
  std::optional<std::vector<std::string>> add;  // texts to add to the array at `path`
  std::optional<std::vector<std::string>> remove;  // texts to remove from it

  friend bool operator==(const WriteOp&, const WriteOp&) = default;
};

// A write of "wizard.toml" ("struct WriteOp"): a table, an array of the fields in declared
// order (at least `file`) or a date-time (a table without keys, so `file` is missing).
toml_record::TomlRead<WriteOp> read_write_op_toml(const toml::node& node,
                                                  const toml_record::Path& path);

// A write as the page sends it back ("WriteOp"): an object, or an array of at least `file`;
// `path`, `value`, `type`, `add` and `remove` may also be null.
json::Read<WriteOp> read_write_op_json(const json::Node& node);

// A write as the page receives it: `file`, then each optional member only when present.
json::OrderedJson write_op_json(const WriteOp& op);

}  // namespace brackwell
