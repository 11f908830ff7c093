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
#include "base/result.hpp"
#include "base/target_folder.hpp"
#include "wizard/write_op.hpp"

namespace brackwell {

// The document the folder's target holds: an empty object when there is no file, a blank
// one (Unicode white space only), or a link to a file outside the installation (never read);
// else the one JSON value it holds, of any kind. Fails with "<target>: <error>" when it
// cannot be read as UTF-8 text or is not valid JSON.
Result<json::Json, std::string> read_json_or_empty(const TargetFolder& target);

// The object that holds the member named by `path`, and that member's name; objects on the
// way are created, and any other value on the way (the document itself included) is
// replaced by an empty object. None, with the document untouched, when the path names no
// member or has more pieces than the JSON reader accepts levels.
std::optional<std::pair<json::Json*, std::string>> set_json_path(json::Json& document,
                                                                 std::string_view path);

// `text` stored as `type` says: "bool" maps true/On/on and false/Off/off, "number" gives a
// 64-bit integer or a finite float; any other text, and any other type, a JSON string.
json::Json typed_write_value(std::string_view text, const std::optional<std::string>& type);

// One array of a document under edit, with a lookup of the texts it holds, so that many
// edits of one array take time in proportion to the edits and the array's elements together,
// not to their product. For each text it has held as a string element the lookup keeps the
// index from which its elements are live (those before it are removed), or none left; removed
// elements stay in the array until compact() takes them out.
class EditedArray {
 public:
  // Only a JSON string can equal a text, byte for byte: the lookup holds the strings.
  explicit EditedArray(json::Json::array_t& elements);

  // Takes the removed elements out of the array; the others keep their order.
  void compact();

 private:
  friend void remove_json_strings(EditedArray& array, const std::vector<std::string>& remove);
  friend void add_json_strings(EditedArray& array, const std::vector<std::string>& add);
  static constexpr std::size_t kRemoved = static_cast<std::size_t>(-1);

  json::Json::array_t* elements_;
  std::unordered_map<std::string, std::size_t> live_from_;
  bool removed_any_ = false;
};

// Removes from the array every element that is a JSON string equal, byte for byte, to one
// of `remove`; other elements stay, in their order.
void remove_json_strings(EditedArray& array, const std::vector<std::string>& remove);

// Appends, in the list's order, every text of `add` that the array does not hold as a JSON
// string (texts appended before it counting).
void add_json_strings(EditedArray& array, const std::vector<std::string>& add);

// A document edited by write operations, one after another, with the arrays they reached.
class JsonEdit {
 public:
  explicit JsonEdit(json::Json document) : document_(std::move(document)) {}
  JsonEdit(const JsonEdit&) = delete;
  JsonEdit& operator=(const JsonEdit&) = delete;

  // The document with every operation applied.
  json::Json finish() &&;

 private:
  friend bool apply_write_op(JsonEdit& document, std::string_view path, const WriteOp& op);
  void forget_around(const std::string& key);
  void forget(std::map<std::string, EditedArray, std::less<>>::iterator at);

  json::Json document_;
  // The arrays reached, by their path's pieces joined with dots. None holds another: an
  // operation on a path that holds or is held by one of them forgets it first.
  std::map<std::string, EditedArray, std::less<>> arrays_;
};

// Applies `op` at `path`: a list operation (add or remove present) edits the array there,
// removals first, then additions of texts not yet present; a value operation stores the
// typed value. A path naming no member changes nothing. False, with the document
// untouched, when the result would nest deeper than the JSON reader accepts (kMaxDepth
// levels: a value at a path of 128 pieces, a list at one of 127), so it could not be read
// back.
[[nodiscard]] bool apply_write_op(JsonEdit& document, std::string_view path, const WriteOp& op);

}  // namespace brackwell
