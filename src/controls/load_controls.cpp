/*
 * Gathers the controls editor's state into one ControlsView and turns that view into JSON.
 * load_controls opens the installation with its catalogue, then fills the view in layers:
 * catalogue defaults, the player's saved keys over them, and the gamepad slots' keys from
 * "controls.json" last, so a later layer wins for the same slot. A missing or broken catalogue or
 * "controls.json" ends the command, while trouble with "keybinds.json", the mods file or a mod's
 * settings leaves a fallback in place. The serializers work on a finished view and read no files.
 */
#include "controls/load_controls.hpp"

#include <set>
#include <utility>

#include "base/installation.hpp"
#include "base/json_file.hpp"
#include "base/text_file.hpp"
#include "controls/controls_json.hpp"
#include "mod_config/mod_config_file.hpp"
#include "mods/mods_file.hpp"

namespace brackwell {

namespace {

namespace fs = std::filesystem;
using json::Json;

// "+" then ASCII digits, at most 4294967295 once leading zeros are dropped.
std::optional<std::uint32_t> parse_slot_name(std::string_view name) {
  // One leading "+" is dropped, so "+5" and "5" name the same slot; "+" alone is left empty and
  // "++5" stops at its second sign, so both give none.
  if (!name.empty() && name.front() == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit keeps the 64-bit sum from wrapping, however long the name is:
    // "4294967296" reaches 429496729 after nine digits, then 4294967296, one above the limit, and
    // gives none.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The catalogue defaults overlaid by "keybinds.json"; its failure is reported, not fatal.
void load_saved_bindings(const fs::path& keybinds_file, ControlsView& view) {
  // An absent file is the normal state before the first save: the defaults stand and no error is
  // set.
  if (!is_regular_file_at(keybinds_file)) return;
  auto text = read_text_file(keybinds_file);
  if (!text) {
    view.keybinds_error = text.error();
    return;
  }
  // The whole text is read before the first overlay, so a file with a mistake anywhere leaves
  // every default as it was instead of a mixture.
  auto saved = read_keybinds_file(text.value());
  if (!saved) {
    view.keybinds_error = format_path_error(keybinds_file, saved.error());
    return;
  }
  for (const auto& [name, scancode] : saved.value().bindings) {  // ascending byte order
    // Names that are no slot number are skipped without a message. Since "+5" sorts before "5",
    // the plain form wins when the file holds both. A slot unknown to the catalogue still gets its
    // entry.
    if (const auto slot = parse_slot_name(name)) view.bindings[*slot] = scancode;
  }
}

// None means there is no list to judge by, and action_activation then treats every mod as on. That
// differs from an empty list, which gives an empty set and turns every action "mod off".
std::optional<std::set<std::string>> enabled_mod_set(const fs::path& mods_file) {
  if (!is_regular_file_at(mods_file)) return std::nullopt;
  auto text = read_text_file(mods_file);
  if (!text) return std::nullopt;
  auto mods = read_mods_file(text.value());
  if (!mods || !mods.value().enabled_mods) return std::nullopt;
  const auto& ids = *mods.value().enabled_mods;
  return std::set<std::string>(ids.begin(), ids.end());
}

// The "storage" object of "mod_config/<id>.json", when the file holds one. An id that is
// not a plain file name (a separator in it, or empty) names no settings file: joined as a
// path it would reach outside "mod_config", or replace the path outright when absolute.
std::optional<Json> settings_storage(const fs::path& root, const std::string& mod_id) {
  // The explicit length 3 makes the NUL character part of the set; without it the view would end
  // before the NUL and hold just the two slashes.
  if (mod_id.empty() || mod_id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    return std::nullopt;
  const fs::path file = mod_config_path(root, mod_id);
  if (!is_regular_file_at(file)) return std::nullopt;
  auto doc = read_json_file(file);
  if (!doc) return std::nullopt;
  const Json* storage = settings_storage_of(*doc);
  if (!storage) return std::nullopt;
  return *storage;
}

// false, a plain 0, or exactly "Disabled", "None" or "Off".
bool is_off(const Json& value) {
  if (value.is_boolean()) return !value.get<bool>();
  // Zeros held as floating-point numbers, such as 0.0, do not get here and count as on, as do
  // null, arrays and objects.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 0;
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    return s == "Disabled" || s == "None" || s == "Off";
  }
  return false;
}

// The mod is tested before the feature, so an action with both switched off reports "mod off".
// Settings that could not be read, or that lack the option, leave the action active.
ActionActivation action_activation(const KeybindAction& action,
                                   const std::optional<std::set<std::string>>& enabled,
                                   const std::map<std::string, std::optional<Json>>& storages) {
  if (enabled && !enabled->contains(action.mod_id)) return {false, "mod off"};
  if (action.enabled_config) {
    // `at` throws for an unknown id, so the caller must have put an entry, even an empty one, into
    // `storages` for each action's mod.
    const auto& storage = storages.at(action.mod_id);
    if (storage) {
      const auto option = storage->find(*action.enabled_config);
      if (option != storage->end() && is_off(*option)) return {false, "feature off"};
    }
  }
  return {true, ""};
}

}  // namespace

bool controls_diverged(const json::Json& current, const json::Json& defaults) {
  if (!current.is_object() || !defaults.is_object()) return !json::equal(current, defaults);
  // The subtraction cannot wrap: an object that contains "keyboard" has at least one member.
  const auto members = [](const Json& o) { return o.size() - (o.contains("keyboard") ? 1 : 0); };
  // Equal counts are what let the loop look in one direction. With {a} against {a, b}, each member
  // of the first has its equal in the second, and the count alone reveals the missing b.
  if (members(current) != members(defaults)) return true;
  for (auto it = current.begin(); it != current.end(); ++it) {
    if (it.key() == "keyboard") continue;
    auto other = defaults.find(it.key());
    if (other == defaults.end() || !json::equal(it.value(), *other)) return true;
  }
  return false;
}

std::map<std::uint32_t, std::uint32_t> default_bindings(const std::vector<KeybindAction>& actions) {
  std::map<std::uint32_t, std::uint32_t> bindings;
  // An unbound action keeps an entry with 0, so its slot still appears among the bindings.
  for (const auto& action : actions) bindings[action.slot] = action.default_scancode;
  return bindings;
}

std::vector<KeybindAction> virtual_gamepad_actions(const std::vector<GamepadButton>& gamepad,
                                                   const json::Json& defaults) {
  std::vector<KeybindAction> actions;
  actions.reserve(gamepad.size());
  for (std::size_t i = 0; i < gamepad.size(); ++i) {
    const GamepadButton& entry = gamepad[i];
    KeybindAction action;
    // The slot comes from the position in the list, so the fourth entry has slot 103; reordering
    // the catalogue's `gamepad` list moves buttons to other slots. virtual_gamepad_bindings must
    // number them the same way.
    action.slot = GAMEPAD_SLOT_BASE + static_cast<std::uint32_t>(i);
    action.id = "gp_" + entry.button;
    action.label = entry.label;
    action.category = "VIRTUAL GAMEPAD";
    action.default_scancode = keyboard_scancode_for(defaults, entry.button);
    action.mod_id = "";
    action.target = "controls";
    action.n64_button = entry.button;
    action.mouse_badge = entry.mouse_badge;
    actions.push_back(std::move(action));
  }
  return actions;
}

// save_keybinds calls this too, to learn which key was shown, and indexes the result by position;
// there must be one pair per entry, in list order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> virtual_gamepad_bindings(
    const std::vector<GamepadButton>& gamepad, const json::Json& controls) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bindings;
  bindings.reserve(gamepad.size());
  for (std::size_t i = 0; i < gamepad.size(); ++i) {
    bindings.emplace_back(GAMEPAD_SLOT_BASE + static_cast<std::uint32_t>(i),
                          keyboard_scancode_for(controls, gamepad[i].button));
  }
  return bindings;
}

Result<ControlsView, std::string> load_controls() {
  auto installation = open_controls_installation();
  if (!installation) return Err{std::move(installation.error())};
  const fs::path& root = installation.value().root;
  const fs::path project = root / kProjectFolder;
  // Not const, because the actions are moved out of it further down.
  KeybindActionsFile& catalogue = installation.value().catalogue;

  auto defaults = default_controls();
  if (!defaults) return Err{std::move(defaults.error())};

  ControlsView view;
  // Read once: compared with the built-in default here, its keys read below. A file that
  // gives no document ends the command.
  ControlsJson controls = read_controls_json(root);
  if (controls.failure) return Err{std::move(*controls.failure)};
  const Json& current = controls.document.value();
  view.diverged = controls_diverged(current, defaults.value());

  view.bindings = default_bindings(catalogue.actions);
  load_saved_bindings(project / kKeybindsFile, view);

  for (const std::uint32_t scancode : collect_reserved_keys(catalogue.blacklist))
    view.reserved.push_back({scancode, std::nullopt});
  view.blacklist = catalogue.blacklist;

  const auto enabled = enabled_mod_set(root / kModsFile);
  std::map<std::string, std::optional<Json>> storages;
  // Settings are read once per mod id, however many actions share it. The loop finishes before
  // activations are worked out, which look up each action's mod id here.
  for (const auto& action : catalogue.actions) {
    if (!storages.contains(action.mod_id))
      storages.emplace(action.mod_id, settings_storage(root, action.mod_id));
  }
  for (const auto& action : catalogue.actions)
    view.activation[action.slot] = action_activation(action, enabled, storages);

  // From here on `catalogue.actions` is moved from, so whatever reads it has to come earlier;
  // `catalogue.gamepad` is still intact for the two loops below.
  view.actions = std::move(catalogue.actions);
  for (auto& action : virtual_gamepad_actions(catalogue.gamepad, defaults.value()))
    view.actions.push_back(std::move(action));

  // Runs after the saved keys so that "controls.json" decides for gamepad slots: with 14 buttons,
  // a "100" in "keybinds.json" is overwritten here, while a "250" stays.
  for (const auto& [slot, scancode] : virtual_gamepad_bindings(catalogue.gamepad, current))
    view.bindings[slot] = scancode;

  view.portable_root = display_path(root);
  return view;
}

using json::OrderedJson;

namespace {

// An object of the slots in ascending order, each value converted by `convert`.
template <class V, class Convert>
OrderedJson slot_map_json(const std::map<std::uint32_t, V>& map, Convert convert) {
  // The ordered object keeps insertion order, and the map yields slots by number, so "9" comes
  // before "10"; sorting the texts would reverse them.
  OrderedJson out = OrderedJson::object();
  for (const auto& [slot, value] : map) json::add_member(out, std::to_string(slot), convert(value));
  return out;
}

}  // namespace

OrderedJson serialize_keybind_action(const KeybindAction& action) {
  OrderedJson out = OrderedJson::object();
  // The order of these assignments is the order of the members in the output.
  out["slot"] = action.slot;
  out["id"] = action.id;
  out["label"] = action.label;
  out["category"] = action.category;
  out["default"] = action.default_scancode;
  out["mod_id"] = action.mod_id;
  out["enabled_config"] = json::optional_value(action.enabled_config);
  out["target"] = action.target;
  out["n64_button"] = json::optional_value(action.n64_button);
  out["mouse_badge"] = json::optional_value(action.mouse_badge);
  return out;
}

OrderedJson serialize_reserved_key(const ReservedKey& key) {
  OrderedJson out = OrderedJson::object();
  out["scancode"] = key.scancode;
  out["n64_button"] = json::optional_value(key.n64_button);
  return out;
}

OrderedJson serialize_action_activation(const ActionActivation& activation) {
  OrderedJson out = OrderedJson::object();
  out["active"] = activation.active;
  out["reason"] = activation.reason;
  return out;
}

OrderedJson serialize_reserved_field(const std::vector<ReservedKey>& reserved) {
  return json::array_of(reserved, serialize_reserved_key);
}

OrderedJson serialize_activation_field(
    const std::map<std::uint32_t, ActionActivation>& activation) {
  return slot_map_json(activation, serialize_action_activation);
}

std::string serialize_controls_view(const ControlsView& view) {
  OrderedJson out = OrderedJson::object();
  out["portable_root"] = view.portable_root;
  out["actions"] = json::array_of(view.actions, serialize_keybind_action);
  // Slots become texts here, as JSON object names must be strings; the scancodes stay numbers.
  out["bindings"] =
      slot_map_json(view.bindings, [](std::uint32_t scancode) { return OrderedJson(scancode); });
  out["blacklist"] = json::array_of(view.blacklist);
  out["reserved"] = serialize_reserved_field(view.reserved);
  out["diverged"] = view.diverged;
  out["activation"] = serialize_activation_field(view.activation);
  out["keybinds_error"] = json::optional_value(view.keybinds_error);
  return json::dump_compact(out);
}

}  // namespace brackwell
