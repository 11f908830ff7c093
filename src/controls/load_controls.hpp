// load_controls: everything the controls editor shows, read anew from the installation's
// files at every call. Writes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "controls/keybind_files.hpp"

namespace brackwell {

// The virtual-gamepad button at index i of the catalogue's `gamepad` list has slot 100 + i.
inline constexpr std::uint32_t GAMEPAD_SLOT_BASE = 100;

struct ReservedKey {
  std::uint32_t scancode = 0;
  std::optional<std::string> n64_button;  // always none from load_controls
};

struct ActionActivation {
  bool active = true;
  std::string reason;  // "" when active, else "mod off" or "feature off"
};

struct ControlsView {
  std::string portable_root;
  std::vector<KeybindAction> actions;               // catalogue actions, then the gamepad's
  std::map<std::uint32_t, std::uint32_t> bindings;  // slot → scancode
  std::vector<std::uint32_t> blacklist;             // as read
  std::vector<ReservedKey> reserved;                // ascending, each scancode once
  bool diverged = false;  // "controls.json" differs from the default outside "keyboard"
  std::map<std::uint32_t, ActionActivation> activation;  // catalogue slots only
  std::optional<std::string> keybinds_error;             // why "keybinds.json" was not used
};

// Whether the current "controls.json" document differs from the built-in default
// `defaults` outside the keyboard keys: the two compared as JSON values (json::equal) as
// if neither had its "keyboard" member.
bool controls_diverged(const json::Json& current, const json::Json& defaults);

// Each catalogue action's slot → its default; of two actions with one slot the later counts.
std::map<std::uint32_t, std::uint32_t> default_bindings(const std::vector<KeybindAction>& actions);

// One action per gamepad entry: slot 100 + i, id "gp_<button>", its default key taken from
// the built-in default `defaults`.
std::vector<KeybindAction> virtual_gamepad_actions(const std::vector<GamepadButton>& gamepad,
                                                   const json::Json& defaults);

// (100 + i, the key that `controls` gives entry i's button) for every gamepad entry.
std::vector<std::pair<std::uint32_t, std::uint32_t>> virtual_gamepad_bindings(
    const std::vector<GamepadButton>& gamepad, const json::Json& controls);

// The command. Fails with one message: the required-files messages joined by line feeds,
// "<path>: <error>" for an unreadable or invalid catalogue or "controls.json", or
// "embedded controls.json: <error>".
Result<ControlsView, std::string> load_controls();

// The answer as compact JSON, members in the declared order.
std::string serialize_controls_view(const ControlsView& view);

// The answer's records and its members "reserved" (an array) and "activation" (an object
// of the slots as decimal texts, ascending), members in declared order; optional texts
// that are none are null.
json::OrderedJson serialize_keybind_action(const KeybindAction& action);
json::OrderedJson serialize_reserved_key(const ReservedKey& key);
json::OrderedJson serialize_action_activation(const ActionActivation& activation);
json::OrderedJson serialize_reserved_field(const std::vector<ReservedKey>& reserved);
json::OrderedJson serialize_activation_field(
    const std::map<std::uint32_t, ActionActivation>& activation);

}  // namespace brackwell
