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

Json input_entry(std::uint32_t scancode) {
  Json entry = Json::object();
  entry["input_id"] = static_cast<std::uint64_t>(scancode);
  entry["input_type"] = static_cast<std::uint64_t>(scancode != 0 ? 1 : 0);
  return entry;
}

bool is_gamepad_slot(std::uint32_t slot, const KeybindActionsFile& catalogue) {
  return slot >= GAMEPAD_SLOT_BASE && slot - GAMEPAD_SLOT_BASE < catalogue.gamepad.size();
}

}  // namespace

KeyHolders keys_in_play(const std::map<std::uint32_t, std::uint32_t>& bindings,
                        const KeybindActionsFile& catalogue, const json::Json& controls) {
  std::set<std::uint32_t> action_slots;
  for (const auto& action : catalogue.actions) action_slots.insert(action.slot);
  KeyHolders holders;
  for (const auto& [slot, scancode] : bindings) {
    if (scancode != 0 && (action_slots.contains(slot) || is_gamepad_slot(slot, catalogue)))
      holders[scancode].insert(slot);
  }
  for (std::size_t i = 0; i < catalogue.gamepad.size(); ++i) {
    const std::uint32_t slot = GAMEPAD_SLOT_BASE + static_cast<std::uint32_t>(i);
    const std::string& button = catalogue.gamepad[i].button;
    const auto sent = bindings.find(slot);
    if (sent != bindings.end() && sent->second != keyboard_scancode_for(controls, button)) continue;
    for (const std::uint32_t scancode : keyboard_scancodes_for(controls, button))
      holders[scancode].insert(slot);
  }
  return holders;
}

Status<std::string> validate_bindings(const std::map<std::uint32_t, std::uint32_t>& bindings,
                                      const std::set<std::uint32_t>& reserved,
                                      const KeyHolders& holders) {
  for (const auto& [slot, scancode] : bindings) {
    if (scancode == 0) continue;
    if (reserved.contains(scancode))
      return Err{"Scancode " + std::to_string(scancode) + " is reserved and cannot be bound."};
    const auto held = holders.find(scancode);
    if (held != holders.end() && held->second.contains(slot) && held->second.size() > 1)
      return Err{"Scancode " + std::to_string(scancode) +
                 " is already assigned to another action."};
  }
  return Unit{};
}

void apply_gamepad_binding(json::Json& controls, const std::string& button,
                           std::uint32_t scancode) {
  if (!controls.is_object()) return;
  const auto keyboard = controls.find("keyboard");
  if (keyboard == controls.end() || !keyboard->is_object()) return;
  // The key the editor showed for the button: its list stays as it is, further keys included.
  if (scancode == keyboard_scancode_for(controls, button)) return;
  auto entries = keyboard->find(button);
  if (entries == keyboard->end()) entries = keyboard->emplace(button, Json::array()).first;
  if (!entries->is_array()) return;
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
  file["bindings"] = json::OrderedJson::object_t(bindings.begin(), bindings.end());
  return json::dump_pretty_within(file, kMaxFileBytes);
}

Status<std::string> save_keybinds(const std::map<std::uint32_t, std::uint32_t>& bindings) {
  auto installation = open_controls_installation();
  if (!installation) return Err{std::move(installation.error())};
  const fs::path& root = installation.value().root;
  const fs::path project = root / kProjectFolder;
  const KeybindActionsFile& catalogue = installation.value().catalogue;

  // The conflict test needs the current keyboard lists; it still answers first when they
  // cannot be had (only a broken built-in default fails here).
  const fs::path controls_file = root / kControlsFile;
  const auto controls_folder = TargetFolder::open(controls_file, root, true);
  ControlsJson found = read_controls_json(controls_folder);
  auto& controls_read = found.document;
  const Json no_controls;
  if (auto valid = validate_bindings(
          bindings, collect_reserved_keys(catalogue.blacklist),
          keys_in_play(bindings, catalogue, controls_read ? controls_read.value() : no_controls));
      !valid)
    return valid;
  if (!controls_read) return Err{std::move(controls_read.error())};
  Json& controls = controls_read.value();

  bool write_controls = false;
  std::map<std::string, std::uint32_t> keybinds;
  for (const auto& [slot, scancode] : bindings) {
    if (is_gamepad_slot(slot, catalogue)) {
      apply_gamepad_binding(controls, catalogue.gamepad[slot - GAMEPAD_SLOT_BASE].button, scancode);
      write_controls = true;
    } else {
      keybinds[std::to_string(slot)] = scancode;
    }
  }

  // Both files as they will be written, before either is: never a file longer than the
  // next read takes, and a save refused for one writes neither.
  std::optional<std::string> controls_text;
  if (write_controls) {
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

  if (write_controls) {
    if (!controls_folder) return Err{controls_folder.error()};
    if (auto written = replace_file_atomic(controls_folder.value(), *controls_text); !written)
      return written;
  }
  auto written = write_file_atomic(keybinds_file, *keybinds_text, root);
  if (!written && write_controls) {
    // What "controls.json" held before goes back, so that a failed save changes nothing.
    const Status<std::string> restored =
        found.bytes ? replace_file_atomic(controls_folder.value(), found.bytes.value())
                    : Status<std::string>(Err{found.bytes.error()});
    if (!restored)
      return Err{written.error() +
                 "; the previous \"controls.json\" could not be put back: " + restored.error()};
  }
  return written;
}

}  // namespace brackwell
