// Editing a target file's JSON document in memory with the wizard's write operations.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "wizard/write_op.hpp"

namespace brackwell {

// The file's document: an empty object when the file is missing or blank (Unicode white
// space only), else the one JSON value it holds, of any kind. Fails with "<path>: <error>"
// when it exists but cannot be read as UTF-8 text or is not valid JSON.
Result<json::Json, std::string> read_json_or_empty(const std::filesystem::path& path);

// The object that holds the member named by `path`, and that member's name; objects on the
// way are created, and any other value on the way (the document itself included) is
// replaced by an empty object. None, with the document untouched, when the path names no
// member or has more pieces than the JSON reader accepts levels.
std::optional<std::pair<json::Json*, std::string>> set_json_path(json::Json& document,
                                                                 std::string_view path);

// `text` stored as `type` says: "bool" maps true/On/on and false/Off/off, "number" gives a
// 64-bit integer or a finite float; any other text, and any other type, a JSON string.
json::Json typed_write_value(std::string_view text, const std::optional<std::string>& type);

// Drops every element that is a JSON string equal to one of `remove`; order is kept.
void remove_json_strings(json::Json::array_t& array, const std::vector<std::string>& remove);

// Applies `op` at `path`: a list operation (add or remove present) edits the array there,
// removals first, then additions of texts not yet present; a value operation stores the
// typed value. A path naming no member changes nothing. False, with the document
// untouched, when the result would nest deeper than the JSON reader accepts (kMaxDepth
// levels: a value at a path of 128 pieces, a list at one of 127), so it could not be read
// back.
[[nodiscard]] bool apply_write_op(json::Json& document, std::string_view path, const WriteOp& op);

}  // namespace brackwell
