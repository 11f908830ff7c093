/*
 * Moves a write operation between its struct and its TOML and JSON forms. Both readers bind a
 * table of named fields to the members of a local record, let the shared record reader fill it in
 * place, and return it through `filled_record`; the writer goes the other way.
 */
#include "wizard/write_op.hpp"

#include <utility>

namespace brackwell {

toml_record::TomlRead<WriteOp> read_write_op_toml(const toml::node& node,
                                                  const toml_record::Path& path) {
  using enum Presence;
  using enum toml_record::ArrayForm;
  using toml_record::read_text_list;
  using toml_record::read_toml_string;
  using toml_record::toml_field;
  WriteOp op;
  // The entry order is also the element order of the array form, so reordering entries changes how
  // arrays are read.
  const toml_record::TomlField fields[] = {
      toml_field("file", Required, MustGive, op.file, read_toml_string),
      toml_field("path", Optional, MayOmit, op.path, read_toml_string),
      toml_field("value", Optional, MayOmit, op.value, read_toml_string),
      toml_field("type", Optional, MayOmit, op.type, read_toml_string),
      toml_field("add", Optional, MayOmit, op.add, read_text_list),
      toml_field("remove", Optional, MayOmit, op.remove, read_text_list),
  };
  return filled_record(toml_record::read_toml_record(node, path, "struct WriteOp", fields), op);
}

json::Read<WriteOp> read_write_op_json(const json::Node& node) {
  using enum Presence;
  const auto optional_list = [](const json::Node& value) {
    return json::read_optional(value, json::read_string_list);
  };
  WriteOp op;
  // Keep this order equal to the TOML table's, so both array forms agree.
  const json::JsonField fields[] = {
      json::json_field("file", Required, op.file, json::read_string),
      json::json_field("path", Optional, op.path, json::read_optional_string),
      json::json_field("value", Optional, op.value, json::read_optional_string),
      json::json_field("type", Optional, op.type, json::read_optional_string),
      json::json_field("add", Optional, op.add, optional_list),
      json::json_field("remove", Optional, op.remove, optional_list),
  };
  // The 1 is the fewest elements an array may have: `["a.json"]` fills `file` and leaves the rest
  // empty.
  return filled_record(json::read_json_record(node, {"WriteOp", 1}, fields), op);
}

json::OrderedJson write_op_json(const WriteOp& op) {
  json::OrderedJson out = json::OrderedJson::object();
  out["file"] = op.file;
  // An absent member gets no key, never a null; a present but empty text or list is still written.
  if (op.path) out["path"] = *op.path;
  if (op.value) out["value"] = *op.value;
  if (op.type) out["type"] = *op.type;
  if (op.add) out["add"] = json::array_of(*op.add);
  if (op.remove) out["remove"] = json::array_of(*op.remove);
  return out;
}

}  // namespace brackwell
