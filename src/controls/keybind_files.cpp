/*
 * Reads the action catalogue and the saved bindings from JSON text into records. The two functions
 * that take text pass it to json::read_json_document with a node reader. Each record reader
 * declares a table of fields bound to a local record, lets json::read_json_record fill it, and has
 * filled_record give back the record or the failure. Lists inside the catalogue apply the same
 * pattern to their elements.
 */
#include "controls/keybind_files.hpp"

#include <array>
#include <utility>

#include "base/json_record.hpp"

namespace brackwell {

namespace {

using json::Node;

using enum Presence;

// An object of any member names to u32 values; of a repeated name the later value counts.
json::Read<std::map<std::string, std::uint32_t>> read_u32_map(const Node& node) {
  if (node.kind() != Node::Kind::Object) return Err{json::invalid_type(node, "a map")};
  std::map<std::string, std::uint32_t> out;
  for (const Node::Member& member : node.members()) {
    auto value = json::read_u32(member.value);
    if (!value.ok()) return Err{std::move(value).error()};
    // Assigning through the index is what lets the later value win: {"a": 1, "a": 2} gives 2,
    // while insert would keep 1.
    out[member.name] = value.value();
  }
  return out;
}

json::Read<KeybindActionsFile> read_actions_file_node(const Node& node) {
  // The record must be declared before the table and outlive the reading, because the fields write
  // into its members.
  KeybindActionsFile file;
  const json::JsonField fields[] = {
      json::json_field("version", Required, file.version, json::read_u32),
      json::json_field("actions", Required, file.actions, read_keybind_action_list),
      json::json_field(
          "blacklist", Required, file.blacklist,
          [](const Node& value) { return json::read_json_list(value, json::read_u32); }),
      json::json_field("gamepad", Optional, file.gamepad, read_gamepad_button_list),
  };
  // The 3 is how many elements the array form needs: version, actions and blacklist. `gamepad`
  // comes last in the table, so an array may end before it.
  return filled_record(json::read_json_record(node, {"KeybindActionsFile", 3}, fields), file);
}

// Names and scancodes are taken as they stand: nothing here compares them with the catalogue, and
// two names may hold the same scancode.
json::Read<KeybindsFile> read_keybinds_file_node(const Node& node) {
  KeybindsFile file;
  const json::JsonField fields[] = {
      json::json_field("version", Required, file.version, json::read_u32),
      json::json_field("bindings", Required, file.bindings, read_u32_map),
  };
  return filled_record(json::read_json_record(node, {"KeybindsFile", 2}, fields), file);
}

}  // namespace

std::string default_keybind_target() { return "keybinds"; }

// The result is an index into the field table of read_keybind_action, so both lists must keep the
// same order: "target" gives 7, the eighth entry in each. Names are compared exactly, so "Target"
// gives no index. A new field has to be added at the same place in both, and the array size raised
// with it.
std::optional<std::size_t> match_keybind_action_field(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kFields = {
      "slot",           "id",     "label",      "category",   "default", "mod_id",
      "enabled_config", "target", "n64_button", "mouse_badge"};
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (kFields[i] == name) return i;
  return std::nullopt;
}

Result<KeybindAction, std::string> read_keybind_action(const json::Node& node) {
  KeybindAction action;  // absent optional fields keep these values
  // In the order of match_keybind_action_field.
  const json::JsonField fields[] = {
      json::json_field("slot", Required, action.slot, json::read_u32),
      json::json_field("id", Required, action.id, json::read_string),
      json::json_field("label", Required, action.label, json::read_string),
      json::json_field("category", Required, action.category, json::read_string),
      json::json_field("default", Required, action.default_scancode, json::read_u32),
      json::json_field("mod_id", Required, action.mod_id, json::read_string),
      json::json_field("enabled_config", Optional, action.enabled_config,
                       json::read_optional_string),
      json::json_field("target", Optional, action.target, json::read_string),
      json::json_field("n64_button", Optional, action.n64_button, json::read_optional_string),
      json::json_field("mouse_badge", Optional, action.mouse_badge, json::read_optional_string),
  };
  // `enabled_config` has no default in the positional form: an action needs 7 elements there.
  return filled_record(
      json::read_json_record(node, {"KeybindAction", 7, match_keybind_action_field}, fields),
      action);
}

Result<GamepadButton, std::string> read_gamepad_button(const json::Node& node) {
  GamepadButton button;
  const json::JsonField fields[] = {
      json::json_field("button", Required, button.button, json::read_string),
      json::json_field("label", Required, button.label, json::read_string),
      json::json_field("mouse_badge", Optional, button.mouse_badge, json::read_optional_string),
  };
  // The array form needs only `button` and `label`; without a badge, `mouse_badge` keeps the value
  // a new GamepadButton starts with.
  return filled_record(json::read_json_record(node, {"GamepadButton", 2}, fields), button);
}

// Also the reader of the `actions` field in read_actions_file_node, so a change to how one action
// is read reaches the whole catalogue.
Result<std::vector<KeybindAction>, std::string> read_keybind_action_list(const json::Node& node) {
  return json::read_json_list(node, read_keybind_action);
}

Result<std::vector<GamepadButton>, std::string> read_gamepad_button_list(const json::Node& node) {
  return json::read_json_list(node, read_gamepad_button);
}

// The error names no file, since only the text is known here; load_keybind_actions puts the path
// in front of it.
Result<KeybindActionsFile, std::string> read_keybind_actions_file(std::string_view text) {
  return json::read_json_document(text, read_actions_file_node);
}

Result<KeybindsFile, std::string> read_keybinds_file(std::string_view text) {
  return json::read_json_document(text, read_keybinds_file_node);
}

}  // namespace brackwell
