// "keybind_actions.json" (the catalogue of bindable actions) and "keybinds.json" (the
// player's saved keys), read from their text. A record may be a JSON object or an array of
// its field values in field order; the first problem ends the read with the JSON reader's
// message, which ends in " at line L column C".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace brackwell {

// The `target` of an action that names none.
std::string default_keybind_target();

// One bindable action; fields in their reading order.
struct KeybindAction {
  std::uint32_t slot = 0;
  std::string id;
  std::string label;
  std::string category;
  std::uint32_t default_scancode = 0;  // the file's `default`; 0 = unbound
  std::string mod_id;
  std::optional<std::string> enabled_config;
  std::string target = default_keybind_target();
  std::optional<std::string> n64_button;
  std::optional<std::string> mouse_badge;

  friend bool operator==(const KeybindAction&, const KeybindAction&) = default;
};

// One virtual-gamepad button whose keyboard keys the editor rebinds.
struct GamepadButton {
  std::string button;  // a button name of "controls.json", such as "DPAD_UP"
  std::string label;
  std::optional<std::string> mouse_badge;

  friend bool operator==(const GamepadButton&, const GamepadButton&) = default;
};

struct KeybindActionsFile {
  std::uint32_t version = 0;
  std::vector<KeybindAction> actions;
  std::vector<std::uint32_t> blacklist;  // order and repeats as written
  std::vector<GamepadButton> gamepad;    // entry i has slot 100 + i
};

struct KeybindsFile {
  std::uint32_t version = 0;
  // Member name as written → scancode; of a repeated name the later value counts.
  std::map<std::string, std::uint32_t> bindings;
};

// The field a member name of an action object stands for: its index in the order of
// KeybindAction's fields (slot 0 … mouse_badge 9), for exactly its name (case-sensitive);
// none for any other name, which the reader skips.
std::optional<std::size_t> match_keybind_action_field(std::string_view name);

Result<KeybindAction, std::string> read_keybind_action(const json::Node& node);
Result<GamepadButton, std::string> read_gamepad_button(const json::Node& node);
Result<std::vector<KeybindAction>, std::string> read_keybind_action_list(const json::Node& node);
Result<std::vector<GamepadButton>, std::string> read_gamepad_button_list(const json::Node& node);

Result<KeybindActionsFile, std::string> read_keybind_actions_file(std::string_view text);
Result<KeybindsFile, std::string> read_keybinds_file(std::string_view text);

}  // namespace brackwell
