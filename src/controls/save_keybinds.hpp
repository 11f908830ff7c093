// save_keybinds: stores the editor's working bindings. Keys of virtual-gamepad slots go into
// the "keyboard" member of "controls.json", every other slot into "thornbury/keybinds.json".
// A refused save writes nothing, also one that would leave a file the next load could not
// read (longer than kMaxFileBytes); one whose "keybinds.json" cannot be written puts the old
// "controls.json" back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "controls/keybind_files.hpp"

namespace brackwell {

// Scancode → the slots whose key it is in the game once the save is written.
using KeyHolders = std::map<std::uint32_t, std::set<std::uint32_t>>;

// The keys the slots of `bindings` hold in the game: each catalogue action's and gamepad
// button's key as sent, and every keyboard key in the list of a gamepad button that the
// save leaves as it is (not sent, or sent with the key `controls` shows for it), a second
// key the editor does not show included. A slot of no action and of no button holds none.
KeyHolders keys_in_play(const std::map<std::uint32_t, std::uint32_t>& bindings,
                        const KeybindActionsFile& catalogue, const json::Json& controls);

// Refuses a reserved scancode, or one that `holders` gives to this slot and to another,
// visiting slots in ascending order; scancode 0 (unbound) is never refused.
Status<std::string> validate_bindings(const std::map<std::uint32_t, std::uint32_t>& bindings,
                                      const std::set<std::uint32_t>& reserved,
                                      const KeyHolders& holders);

// Sets `button`'s keyboard list to [the new key, the zero entry]; a key equal to the one
// `controls` shows for the button leaves its list exactly as it is. Changes nothing when
// `controls` has no "keyboard" object or the button's value is not a list.
void apply_gamepad_binding(json::Json& controls, const std::string& button, std::uint32_t scancode);

// "keybinds.json" as written: `version` 1 before `bindings`, whose names sort by bytes; none
// when it would be longer than kMaxFileBytes, which the next load could not read.
std::optional<std::string> format_keybinds_file(
    const std::map<std::string, std::uint32_t>& bindings);

// The command: null on success, or one message.
Status<std::string> save_keybinds(const std::map<std::uint32_t, std::uint32_t>& bindings);

}  // namespace brackwell
