/*
 * Reads `enabled_mods` from JSON text under two sets of rules, one for an installation's file and
 * one for the built-in default. Both readers go through read_node, whose flag picks how null,
 * absence and the positional form are treated.
 */
#include "mods/mods_file.hpp"

#include "base/json.hpp"
#include "base/json_record.hpp"

namespace brackwell {

namespace {

// `is_default` selects the built-in default's rules: absence (also the empty positional
// form) means the empty list, and null is a wrong type.
json::Read<ModsFile> read_node(const json::Node& node, bool is_default) {
  ModsFile file;
  // The field is bound to `file.enabled_mods`, so the record read below fills `file` directly.
  const json::JsonField fields[] = {
      is_default ? json::json_field("enabled_mods", Presence::Optional, file.enabled_mods,
                                    json::read_string_list)
                 : json::json_field("enabled_mods", Presence::Optional, file.enabled_mods,
                                    [](const json::Node& value) {
                                      return json::read_optional(value, json::read_string_list);
                                    }),
  };
  auto status = json::read_json_record(node, {"ModsFile", is_default ? 0u : 1u}, fields);
  if (!status) return Err{std::move(status).error()};
  // Runs after the record is read, when a list still missing can only mean absence;
  // build_mods_json dereferences the list without a test and depends on this.
  if (is_default && !file.enabled_mods) file.enabled_mods.emplace();
  return file;
}

}  // namespace

Result<ModsFile, std::string> read_mods_file(std::string_view text) {
  return json::read_json_document(text,
                                  [](const json::Node& node) { return read_node(node, false); });
}

Result<ModsFile, std::string> read_default_mods_file(std::string_view text) {
  return json::read_json_document(text,
                                  [](const json::Node& node) { return read_node(node, true); });
}

}  // namespace brackwell
