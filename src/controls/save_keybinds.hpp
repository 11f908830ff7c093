// save_keybinds: stores the editor's working bindings. Keys of virtual-gamepad slots go into
// the "keyboard" member of "controls.json", every other slot into "thornbury/keybinds.json".
// A refused save writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace brackwell::controls {

// Refuses a reserved scancode or one held by two slots, visiting slots in ascending order;
// scancode 0 (unbound) is never refused.
Status<std::string> validate_bindings(const std::map<std::uint32_t, std::uint32_t>& bindings,
                                      const std::set<std::uint32_t>& reserved);

// Sets `button`'s keyboard list to [the new key, its old second entry or the zero entry].
// Changes nothing when `controls` has no "keyboard" object or the button's value is not a list.
void apply_gamepad_binding(json::Json& controls, const std::string& button,
                           std::uint32_t scancode);

// "keybinds.json" as written: `version` 1 before `bindings`, whose names sort by bytes.
std::string format_keybinds_file(const std::map<std::string, std::uint32_t>& bindings);

// The command: null on success, or one message.
Status<std::string> save_keybinds(const std::map<std::uint32_t, std::uint32_t>& bindings);

}  // namespace brackwell::controls

namespace brackwell {
using controls::save_keybinds;
}  // namespace brackwell
