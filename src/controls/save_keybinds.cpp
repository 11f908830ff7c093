/*
 * Divides one set of slot bindings between "controls.json" and "keybinds.json". save_keybinds
 * validates the whole set first, then edits the controls document in memory while collecting the
 * remaining slots, and renders both texts before it writes either. "controls.json" is written
 * first and its earlier bytes are kept, so that a failure on the second file can be undone. The
 * helpers change only the JSON values they are handed and touch no files.
 */
#include "controls/save_keybinds.hpp"

#include <exception>
#include <utility>

#include "base/exception_text.hpp"
#include "base/installation.hpp"
#include "base/text_file.hpp"
#include "controls/controls_json.hpp"
#include "controls/keybind_files.hpp"
#include "controls/load_controls.hpp"
#include "outputs/write_file_atomic.hpp"

namespace brackwell {

namespace {

namespace fs = std::filesystem;
using json::Json;

// A key such as 30 gives input_id 30 with input_type 1; scancode 0 gives 0 for both, which is the
// zero entry used to fill or blank a place in a list.
Json input_entry(std::uint32_t scancode) {
  Json entry = Json::object();
  entry["input_id"] = static_cast<std::uint64_t>(scancode);
  entry["input_type"] = static_cast<std::uint64_t>(scancode != 0 ? 1 : 0);
  return entry;
}

bool is_gamepad_slot(std::uint32_t slot, const KeybindActionsFile& catalogue) {
  // The first test must come first: for a slot below 100 the unsigned subtraction would wrap to a
  // huge number. With 14 buttons, slots 100 to 113 pass.
  return slot >= GAMEPAD_SLOT_BASE && slot - GAMEPAD_SLOT_BASE < catalogue.gamepad.size();
}

// The zero entry in place of every key after the list's first (the one the editor shows)
// that `given` holds; whether there was one.
bool take_out_given_keys(Json& list, const std::set<std::uint32_t>& given) {
  // Entries are blanked in place, so the list keeps its length. With 17 and 30 given, the keys
  // [30, 17, 0, 30] become [30, 0, 0, 0] and the result is true.
  bool shown_passed = false;
  bool taken = false;
  for (Json& entry : list) {
    const std::uint32_t scancode = keyboard_key_of(entry);
    // Skipped before `shown_passed` is set, so leading zero entries do not use up the place of the
    // first key.
    if (scancode == 0) continue;
    if (shown_passed && given.contains(scancode)) {
      entry = input_entry(0);
      taken = true;
    }
    shown_passed = true;
  }
  return taken;
}

}  // namespace

Status<std::string> validate_bindings(const std::map<std::uint32_t, std::uint32_t>& bindings,
                                      const std::set<std::uint32_t>& reserved,
                                      const KeybindActionsFile& catalogue) {
  // Holders are counted in a first pass so that the second can report a repeat at the lowest slot
  // involved: with slots 1 and 2 both given 30, the count is 2 and slot 1 is already refused.
  std::set<std::uint32_t> action_slots;
  for (const auto& action : catalogue.actions) action_slots.insert(action.slot);
  const auto in_play = [&](std::uint32_t slot) {
    return action_slots.contains(slot) || is_gamepad_slot(slot, catalogue);
  };
  std::map<std::uint32_t, std::size_t> holders;  // scancode → the slots in play given it
  for (const auto& [slot, scancode] : bindings)
    if (scancode != 0 && in_play(slot)) ++holders[scancode];
  for (const auto& [slot, scancode] : bindings) {
    if (scancode == 0) continue;
    // Applies to each slot in `bindings`, in play or not, and comes before the test for repeats,
    // so a key that is both reserved and repeated is reported as reserved.
    if (reserved.contains(scancode))
      return Err{"Scancode " + std::to_string(scancode) + " is reserved and cannot be bound."};
    if (in_play(slot) && holders[scancode] > 1)
      return Err{"Scancode " + std::to_string(scancode) +
                 " is already assigned to another action."};
  }
  return Unit{};
}

void apply_gamepad_binding(json::Json& controls, const std::string& button, std::uint32_t scancode,
                           std::uint32_t shown, const json::Json& defaults,
                           const std::set<std::uint32_t>& given) {
  if (!controls.is_object()) return;
  const auto keyboard = controls.find("keyboard");
  if (keyboard == controls.end() || !keyboard->is_object()) return;
  auto entries = keyboard->find(button);
  // Must precede the comparison with the default: a button whose shown key equals the default's
  // keeps its own list, with whatever further entries the player has there.
  if (scancode == shown) {
    if (entries != keyboard->end() && entries->is_array()) take_out_given_keys(*entries, given);
    return;
  }
  // The empty array is just a place to assign to; a list with entries replaces it below.
  if (entries == keyboard->end()) entries = keyboard->emplace(button, Json::array()).first;
  if (!entries->is_array()) return;
  const Json* default_list = keyboard_list(defaults, button);
  if (default_list != nullptr && scancode == keyboard_scancode_for(defaults, button)) {
    // Works on a copy, as `defaults` must stay unchanged for the next button. With default keys
    // [30, 200] and 200 given to another slot, the button gets 30 and a zero entry.
    Json list = *default_list;
    take_out_given_keys(list, given);
    *entries = std::move(list);
    return;
  }
  Json list = Json::array();
  list.push_back(input_entry(scancode));
  list.push_back(input_entry(0));
  *entries = std::move(list);
}

std::optional<std::string> format_keybinds_file(
    const std::map<std::string, std::uint32_t>& bindings) {
  // Members in the order given: "version" before "bindings", the names in the map's
  // ascending byte order.
  json::OrderedJson file = json::OrderedJson::object();
  file["version"] = std::uint64_t{1};
  // Byte order is not numeric order: "10" is written before "9".
  file["bindings"] = json::OrderedJson::object_t(bindings.begin(), bindings.end());
  return json::dump_pretty_within(file, kMaxFileBytes);
}

Status<std::string> save_keybinds(const std::map<std::uint32_t, std::uint32_t>& bindings) {
  auto installation = open_controls_installation();
  if (!installation) return Err{std::move(installation.error())};
  const fs::path& root = installation.value().root;
  const fs::path project = root / kProjectFolder;
  const KeybindActionsFile& catalogue = installation.value().catalogue;

  // Comes before any file is changed, so a refused key leaves both files alone.
  if (auto valid =
          validate_bindings(bindings, collect_reserved_keys(catalogue.blacklist), catalogue);
      !valid)
    return valid;

  const fs::path controls_file = root / kControlsFile;
  const auto controls_folder = TargetFolder::open(controls_file, root, true);
  ControlsJson found = read_controls_json(controls_folder);
  if (!found.document) return Err{std::move(found.document.error())};
  Json& controls = found.document.value();
  const auto defaults = default_controls();
  if (!defaults) return Err{defaults.error()};

  // What load_controls showed for each gamepad button, and every key the save gives.
  const auto shown = virtual_gamepad_bindings(catalogue.gamepad, controls);
  std::set<std::uint32_t> given;
  // Takes keys from all slots, not just gamepad ones, since a key bound to an ordinary action also
  // displaces one hidden in a button's list.
  for (const auto& [slot, scancode] : bindings)
    if (scancode != 0) given.insert(scancode);

  bool write_controls = false;
  std::map<std::string, std::uint32_t> keybinds;
  for (const auto& [slot, scancode] : bindings) {
    // This range test decides alone: a catalogue action whose slot lies in the gamepad range is
    // stored as a button, not in "keybinds.json".
    if (is_gamepad_slot(slot, catalogue)) {
      const std::size_t index = slot - GAMEPAD_SLOT_BASE;
      // `shown` was taken before this loop began editing `controls`, and its positions match those
      // of `catalogue.gamepad`.
      apply_gamepad_binding(controls, catalogue.gamepad[index].button, scancode,
                            shown[index].second, defaults.value(), given);
      write_controls = true;
    } else {
      // Plain decimal text, which load_controls parses back to the same slot.
      keybinds[std::to_string(slot)] = scancode;
    }
  }
  // A button the save leaves out is left as shown too: the keys it keeps unseen give way.
  for (std::size_t index = 0; index < catalogue.gamepad.size(); ++index) {
    if (bindings.contains(GAMEPAD_SLOT_BASE + static_cast<std::uint32_t>(index))) continue;
    // The call stands left of `||` so that it runs for every button; the other way round, the
    // lists would go uncleaned once `write_controls` is true.
    if (Json* list = keyboard_list(controls, catalogue.gamepad[index].button))
      write_controls = take_out_given_keys(*list, given) || write_controls;
  }

  // Both files as they will be written, before either is: never a file longer than the
  // next read takes, and a save refused for one writes neither.
  std::optional<std::string> controls_text;
  if (write_controls) {
    // An exception while rendering becomes a message naming the file, and nothing has been written
    // yet.
    try {
      controls_text = json::dump_pretty_within(controls, kMaxFileBytes);
    } catch (const std::exception&) {
      return Err{format_path_error(controls_file, current_exception_text())};
    }
    if (!controls_text) return Err{format_path_error(controls_file, too_large_text())};
  }
  const fs::path keybinds_file = project / kKeybindsFile;
  const std::optional<std::string> keybinds_text = format_keybinds_file(keybinds);
  if (!keybinds_text) return Err{format_path_error(keybinds_file, too_large_text())};

  // Written first: if this fails, the command returns with "keybinds.json" still untouched.
  if (write_controls) {
    if (!controls_folder) return Err{controls_folder.error()};
    if (auto written = replace_file_atomic(controls_folder.value(), *controls_text); !written)
      return written;
  }
  auto written = write_file_atomic(keybinds_file, *keybinds_text, root);
  // Needed only when "controls.json" was already replaced. After a successful put-back the caller
  // gets the original write error alone; otherwise one message carries both.
  if (!written && write_controls) {
    // What "controls.json" held before goes back, so that a failed save changes nothing.
    const Status<std::string> restored =
        found.bytes ? replace_file_atomic(controls_folder.value(), found.bytes.value())
                    : Status<std::string>(Err{found.bytes.error()});
    if (!restored)
      return Err{written.error() + "; the previous \"" + std::string(kControlsFile) +
                 "\" could not be put back: " + restored.error()};
  }
  return written;
}

}  // namespace brackwell
