// Editing a target file's JSON document in memory with the wizard's write operations.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "wizard/write_op.hpp"

namespace brackwell {

// The object that holds the member named by `path`, and that member's name; objects on the
// way are created, and any other value on the way (the document itself included) is
// replaced by an empty object. None, with the document untouched, when the path names no
// member or has more pieces than the JSON reader accepts levels.
std::optional<std::pair<json::Json*, std::string>> set_json_path(json::Json& document,
                                                                 std::string_view path);

// `text` stored as `type` says: "bool" maps true/On/on and false/Off/off, "number" gives a
// 64-bit integer or a finite float; any other text, and any other type, a JSON string.
json::Json typed_write_value(std::string_view text, const std::optional<std::string>& type);

// A document edited by write operations, one after another. The texts of every array a list
// operation has reached are kept, with the edit, in a lookup of that array, so that many
// operations on one array take time in proportion to the operations and the array's elements
// together, not to their product.
class JsonEdit {
 public:
  explicit JsonEdit(json::Json document) : document_(std::move(document)) {}
  JsonEdit(const JsonEdit&) = delete;
  JsonEdit& operator=(const JsonEdit&) = delete;

  // Applies `op` at `path`: a list operation (add or remove present) edits the array there,
  // removals first, then additions of texts not yet present; a value operation stores the
  // typed value. A path naming no member changes nothing. False, with the document
  // untouched, when the result would nest deeper than the JSON reader accepts (kMaxDepth
  // levels: a value at a path of 128 pieces, a list at one of 127), so it could not be read
  // back.
  [[nodiscard]] bool apply(std::string_view path, const WriteOp& op);

  // The document with every operation applied.
  json::Json finish() &&;

 private:
  // The texts of one array: for each text it has held as a string element, the index from
  // which its elements are live (those before it were removed), or kRemoved when none is
  // left. Removed elements stay in the array until drop_removed takes them out.
  struct ArrayTexts {
    json::Json::array_t* elements = nullptr;
    std::unordered_map<std::string, std::size_t> live_from;
    bool removed_any = false;
  };
  static constexpr std::size_t kRemoved = static_cast<std::size_t>(-1);

  void edit_list(ArrayTexts& texts, const WriteOp& op);
  ArrayTexts& track(const std::string& key, json::Json::array_t& elements);
  void forget_around(const std::string& key);
  void forget(std::map<std::string, ArrayTexts, std::less<>>::iterator at);
  static void drop_removed(ArrayTexts& texts);

  json::Json document_;
  // The arrays reached, by their path's pieces joined with dots. None holds another: an
  // operation on a path that holds or is held by one of them forgets it first.
  std::map<std::string, ArrayTexts, std::less<>> arrays_;
};

}  // namespace brackwell
