#include "controls/save_keybinds.hpp"

#include <exception>
#include <utility>

#include "controls/controls_json.hpp"
#include "mod_config/text_file.hpp"
#include "controls/keybind_files.hpp"
#include "controls/load_controls.hpp"
#include "outputs/write_file_atomic.hpp"
#include "shell/installation.hpp"

namespace brackwell::controls {

namespace {

namespace fs = std::filesystem;
using json::Json;

Json input_entry(std::uint32_t scancode) {
  Json entry = Json::object();
  entry["input_id"] = static_cast<std::uint64_t>(scancode);
  entry["input_type"] = static_cast<std::uint64_t>(scancode != 0 ? 1 : 0);
  return entry;
}

}  // namespace

Status<std::string> validate_bindings(const std::map<std::uint32_t, std::uint32_t>& bindings,
                                      const std::set<std::uint32_t>& reserved) {
  std::map<std::uint32_t, std::size_t> holders;  // scancode → number of slots holding it
  for (const auto& [slot, scancode] : bindings) ++holders[scancode];
  for (const auto& [slot, scancode] : bindings) {
    if (scancode == 0) continue;
    if (reserved.contains(scancode))
      return Err{"Scancode " + std::to_string(scancode) + " is reserved and cannot be bound."};
    if (holders[scancode] > 1)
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
  auto entries = keyboard->find(button);
  if (entries == keyboard->end()) entries = keyboard->emplace(button, Json::array()).first;
  if (!entries->is_array()) return;
  Json second = entries->size() >= 2 ? (*entries)[1] : input_entry(0);
  Json list = Json::array();
  list.push_back(input_entry(scancode));
  list.push_back(std::move(second));
  *entries = std::move(list);
}

std::string format_keybinds_file(const std::map<std::string, std::uint32_t>& bindings) {
  // Members in the order given: "version" before "bindings", the names in the map's
  // ascending byte order.
  json::OrderedJson file = json::OrderedJson::object();
  file["version"] = std::uint64_t{1};
  file["bindings"] = json::OrderedJson::object_t(bindings.begin(), bindings.end());
  return json::dump_pretty(file);
}

Status<std::string> save_keybinds(const std::map<std::uint32_t, std::uint32_t>& bindings) {
  auto required = resolve_required_files();
  if (!required) return Err{joined_message(required.error())};
  const fs::path root = required.value();
  const fs::path project = root / kProjectFolder;

  auto catalogue_read = load_keybind_actions(root);
  if (!catalogue_read) return Err{std::move(catalogue_read.error())};
  const KeybindActionsFile& catalogue = catalogue_read.value();

  if (auto valid = validate_bindings(bindings, collect_reserved_keys(catalogue.blacklist)); !valid)
    return valid;

  auto controls_read = read_controls_json(root);
  if (!controls_read) return Err{std::move(controls_read.error())};
  Json& controls = controls_read.value();

  bool write_controls = false;
  std::map<std::string, std::uint32_t> keybinds;
  for (const auto& [slot, scancode] : bindings) {
    if (slot >= GAMEPAD_SLOT_BASE && slot - GAMEPAD_SLOT_BASE < catalogue.gamepad.size()) {
      apply_gamepad_binding(controls, catalogue.gamepad[slot - GAMEPAD_SLOT_BASE].button, scancode);
      write_controls = true;
    } else {
      keybinds[std::to_string(slot)] = scancode;
    }
  }

  if (write_controls) {
    const fs::path controls_file = root / kControlsFile;
    std::string bytes;
    try {
      bytes = json::dump_pretty(controls);
    } catch (const std::exception& e) {
      return Err{format_path_error(controls_file, e.what())};
    }
    if (auto written = write_file_atomic(controls_file, bytes, root); !written) return written;
  }

  const fs::path keybinds_file = project / "keybinds.json";
  return write_file_atomic(keybinds_file, format_keybinds_file(keybinds), root);
}

}  // namespace brackwell::controls
