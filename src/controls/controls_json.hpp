// What load_controls and save_keybinds share: the built-in default "controls.json", the
// reading of the installation's "controls.json" and the keyboard keys a "controls.json"
// document gives its buttons, the reserved keys, and the installation with its action
// catalogue.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_list.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/target_folder.hpp"
#include "controls/keybind_files.hpp"

namespace brackwell::embedded {
std::string_view default_controls_json();
}

namespace brackwell {

// The built-in default "controls.json" (resources/controls.json, embedded as it is): ASCII
// text with CR LF line ends, written out byte for byte by reset_controls.
inline const std::string_view DEFAULT_CONTROLS_JSON = embedded::default_controls_json();

// Enter, Escape and Backspace: never bindable, whatever the catalogue's blacklist says.
inline constexpr std::array<std::uint32_t, 3> BUILTIN_RESERVED_SCANCODES{40, 41, 42};

// The failure of the required-files check as one message: its messages joined by line feeds.
std::string joined_message(const ErrorList& list);

// The action catalogue "thornbury/keybind_actions.json" of the installation folder `root`,
// or "<path>: <error>" when it cannot be read or parsed.
Result<KeybindActionsFile, std::string> load_keybind_actions(const std::filesystem::path& root);

// Where load_controls and save_keybinds start: the installation folder (the required-files
// check, its messages joined) and its action catalogue (load_keybind_actions).
struct ControlsInstallation {
  std::filesystem::path root;
  KeybindActionsFile catalogue;
};
Result<ControlsInstallation, std::string> open_controls_installation();

// DEFAULT_CONTROLS_JSON read afresh, or "embedded controls.json: {reader's message}".
Result<json::Json, std::string> default_controls();

// "controls.json" as one read of it finds it.
struct ControlsJson {
  // The file's bytes; or why there are none, "<path>: <error>" (also for no file there).
  Result<std::string, std::string> bytes = std::string();
  // Why the file gives no document: the failure of `bytes`, or "<path>: <error>" for bytes
  // that are not UTF-8 text or not JSON; none when `document` is the file's.
  std::optional<std::string> failure;
  // The file's document (any JSON value), or the built-in default in its place when it has
  // none; fails only when the built-in default does.
  Result<json::Json, std::string> document = json::Json();
};

// "controls.json" in the installation folder `folder`, read by its path (a link there is
// followed wherever it leads): for load_controls, which writes nothing.
ControlsJson read_controls_json(const std::filesystem::path& folder);

// "controls.json" read through `folder`, the folder a save holds open for replacing it (or
// the failure to open it): a link there that leads out of the installation is never read,
// and counts as no file ("<path>: outside the installation folder").
ControlsJson read_controls_json(const Result<TargetFolder, std::string>& folder);

// The list of input entries that `controls` gives `button` under "keyboard", or null when
// it has none (no "keyboard" object, no such member, or a value that is not a list).
const json::Json* keyboard_list(const json::Json& controls, std::string_view button);
json::Json* keyboard_list(json::Json& controls, std::string_view button);

// The keyboard scancode an input entry holds: the low 32 bits of its "input_id" when its
// "input_type" is the integer 1 and its "input_id" a whole number from 0 to 2^63 - 1
// written as an integer; 0 for any other entry.
std::uint32_t keyboard_key_of(const json::Json& entry);

// The first non-zero keyboard scancode listed for `button` under "keyboard" (the key the
// editor shows for it), or 0.
std::uint32_t keyboard_scancode_for(const json::Json& controls, std::string_view button);

// The built-in reserved keys and every blacklist entry, ascending, each once.
std::set<std::uint32_t> collect_reserved_keys(const std::vector<std::uint32_t>& blacklist);

}  // namespace brackwell
