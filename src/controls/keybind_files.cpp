#include "controls/keybind_files.hpp"

#include <array>
#include <utility>

#include "shell/json_record.hpp"

namespace brackwell::controls {

namespace {

using json::Node;
using json::ReadStatus;
using json::store;

constexpr json::Field kKeybindActionFields[] = {
    {"slot"},   {"id"},     {"label"},          {"category"},          {"default"},
    {"mod_id"}, {"enabled_config", false}, {"target", false}, {"n64_button", false},
    {"mouse_badge", false}};
// `enabled_config` has no default in the positional form: an action needs 7 elements there.
constexpr json::RecordShape kKeybindActionShape{"KeybindAction", kKeybindActionFields, 7};

constexpr json::Field kGamepadButtonFields[] = {{"button"}, {"label"}, {"mouse_badge", false}};
constexpr json::RecordShape kGamepadButtonShape{"GamepadButton", kGamepadButtonFields, 2};

constexpr json::Field kKeybindActionsFileFields[] = {
    {"version"}, {"actions"}, {"blacklist"}, {"gamepad", false}};
constexpr json::RecordShape kKeybindActionsFileShape{"KeybindActionsFile",
                                                     kKeybindActionsFileFields, 3};

constexpr json::Field kKeybindsFileFields[] = {{"version"}, {"bindings"}};
constexpr json::RecordShape kKeybindsFileShape{"KeybindsFile", kKeybindsFileFields, 2};

// An object of any member names to u32 values; of a repeated name the later value counts.
json::Read<std::map<std::string, std::uint32_t>> read_u32_map(const Node& node) {
  if (node.kind != Node::Kind::Object) return Err{json::invalid_type(node, "a map")};
  std::map<std::string, std::uint32_t> out;
  for (const Node::Member& member : node.members) {
    auto value = json::read_u32(member.value);
    if (!value.ok()) return Err{std::move(value).error()};
    out[member.name] = value.value();
  }
  return out;
}

json::Read<KeybindActionsFile> read_actions_file_node(const Node& node) {
  KeybindActionsFile file;
  auto status = json::read_record(
      node, kKeybindActionsFileShape, [&](std::size_t field, const Node& value) -> ReadStatus {
        switch (field) {
          case 0: return store(file.version, json::read_u32(value));
          case 1: return store(file.actions, read_keybind_action_list(value));
          case 2: return store(file.blacklist, json::read_list(value, json::read_u32));
          default: return store(file.gamepad, read_gamepad_button_list(value));
        }
      });
  if (!status.ok()) return Err{std::move(status).error()};
  return file;
}

json::Read<KeybindsFile> read_keybinds_file_node(const Node& node) {
  KeybindsFile file;
  auto status = json::read_record(
      node, kKeybindsFileShape, [&](std::size_t field, const Node& value) -> ReadStatus {
        if (field == 0) return store(file.version, json::read_u32(value));
        return store(file.bindings, read_u32_map(value));
      });
  if (!status.ok()) return Err{std::move(status).error()};
  return file;
}

}  // namespace

std::string default_keybind_target() { return "keybinds"; }

std::optional<KeybindActionField> match_keybind_action_field(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kKeybindActionFields); ++i) {
    if (kKeybindActionFields[i].name == name) return static_cast<KeybindActionField>(i);
  }
  return std::nullopt;
}

Result<KeybindAction, std::string> read_keybind_action(const json::Node& node) {
  KeybindAction action;  // absent optional fields keep these values
  auto status = json::read_record(
      node, kKeybindActionShape, [&](std::size_t field, const Node& value) -> ReadStatus {
        switch (static_cast<KeybindActionField>(field)) {
          case KeybindActionField::slot: return store(action.slot, json::read_u32(value));
          case KeybindActionField::id: return store(action.id, json::read_string(value));
          case KeybindActionField::label: return store(action.label, json::read_string(value));
          case KeybindActionField::category:
            return store(action.category, json::read_string(value));
          case KeybindActionField::default_scancode:
            return store(action.default_scancode, json::read_u32(value));
          case KeybindActionField::mod_id: return store(action.mod_id, json::read_string(value));
          case KeybindActionField::enabled_config:
            return store(action.enabled_config, json::read_optional_string(value));
          case KeybindActionField::target: return store(action.target, json::read_string(value));
          case KeybindActionField::n64_button:
            return store(action.n64_button, json::read_optional_string(value));
          case KeybindActionField::mouse_badge:
            return store(action.mouse_badge, json::read_optional_string(value));
        }
        return Unit{};
      });
  if (!status.ok()) return Err{std::move(status).error()};
  return action;
}

Result<GamepadButton, std::string> read_gamepad_button(const json::Node& node) {
  GamepadButton button;
  auto status = json::read_record(
      node, kGamepadButtonShape, [&](std::size_t field, const Node& value) -> ReadStatus {
        switch (field) {
          case 0: return store(button.button, json::read_string(value));
          case 1: return store(button.label, json::read_string(value));
          default: return store(button.mouse_badge, json::read_optional_string(value));
        }
      });
  if (!status.ok()) return Err{std::move(status).error()};
  return button;
}

Result<std::vector<KeybindAction>, std::string> read_keybind_action_list(const json::Node& node) {
  return json::read_list(node, read_keybind_action);
}

Result<std::vector<GamepadButton>, std::string> read_gamepad_button_list(const json::Node& node) {
  return json::read_list(node, read_gamepad_button);
}

Result<KeybindActionsFile, std::string> read_keybind_actions_file(std::string_view text) {
  return json::read_text(text, read_actions_file_node);
}

Result<KeybindsFile, std::string> read_keybinds_file(std::string_view text) {
  return json::read_text(text, read_keybinds_file_node);
}

}  // namespace brackwell::controls
