// WriteOp: one write operation of a wizard option, carried unchanged from "wizard.toml"
// through the page to apply_outputs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brackwell {

struct WriteOp {
  std::string file;                // target file, relative to the output folder
  std::optional<std::string> path;   // dotted path of the member to set
  std::optional<std::string> value;  // always a text; `type` says how it is stored
  std::optional<std::string> type;   // "string" (also when absent), "number" or "bool"
  std::optional<std::vector<std::string>> add;     // texts to add to the array at `path`
  std::optional<std::vector<std::string>> remove;  // texts to remove from it

  friend bool operator==(const WriteOp&, const WriteOp&) = default;
};

}  // namespace brackwell
