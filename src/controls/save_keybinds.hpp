// save_keybinds: stores the editor's working bindings. Keys of virtual-gamepad slots go into
// the "keyboard" member of "controls.json", every other slot into "thornbury/keybinds.json";
// a gamepad button that the save leaves out keeps its list, less the keys it keeps unseen
// that the save gives to a slot. A refused save writes nothing, also one that would leave a
// file the next load could not read (longer than kMaxFileBytes); one whose "keybinds.json"
// cannot be written puts the old "controls.json" back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "controls/keybind_files.hpp"

namespace brackwell {

// Refuses a reserved scancode, or one that two slots of the catalogue's actions and gamepad
// buttons are given, visiting slots in ascending order; scancode 0 (unbound) is never
// refused. A slot of no action and of no button takes no part in the test for repeats.
Status<std::string> validate_bindings(const std::map<std::uint32_t, std::uint32_t>& bindings,
                                      const std::set<std::uint32_t>& reserved,
                                      const KeybindActionsFile& catalogue);

// Sets `button`'s keyboard list in `controls` for the key `scancode` that the save gives it;
// `shown` is the key load_controls showed for it, `defaults` the built-in default controls
// and `given` every non-zero key the save gives to any slot. The player's choice wins over a
// key the editor never shows (one after the first key of a list): every such key that
// `given` holds becomes the zero entry.
// - `scancode` is `shown`: the list stays as it is, less those keys;
// - `scancode` is the built-in default's key for the button: the built-in default's list,
//   less those keys;
// - any other key, or 0: [the key, the zero entry].
// Changes nothing when `controls` has no "keyboard" object or the button's value is not a
// list; a button missing from it is added unless left as shown.
void apply_gamepad_binding(json::Json& controls, const std::string& button, std::uint32_t scancode,
                           std::uint32_t shown, const json::Json& defaults,
                           const std::set<std::uint32_t>& given);

// "keybinds.json" as written: `version` 1 before `bindings`, whose names sort by bytes; none
// when it would be longer than kMaxFileBytes, which the next load could not read.
std::optional<std::string> format_keybinds_file(
    const std::map<std::string, std::uint32_t>& bindings);

// The command: null on success, or one message.
Status<std::string> save_keybinds(const std::map<std::uint32_t, std::uint32_t>& bindings);

}  // namespace brackwell
