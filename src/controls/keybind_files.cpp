#include "controls/keybind_files.hpp"

#include <array>
#include <limits>
#include <utility>

namespace brackwell::controls {

namespace {

using json::Node;

// --- The reader's messages -------------------------------------------------------------

std::string at(const json::Position& pos) {
  return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

std::string unexpected(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Unsigned: return "integer `" + std::to_string(node.unsigned_value) + "`";
    case Node::Kind::Negative: return "integer `" + std::to_string(node.negative_value) + "`";
    case Node::Kind::Float: return "floating point `" + json::format_number(node.float_value) + "`";
    case Node::Kind::String: return "string " + json::quote(node.text);
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "value";
}

std::string invalid_type(const Node& node, std::string_view expected) {
  return "invalid type: " + unexpected(node) + ", expected " + std::string(expected) + at(node.end);
}

// --- Field values ----------------------------------------------------------------------

Result<std::uint32_t, std::string> read_u32(const Node& node) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (node.kind == Node::Kind::Unsigned) {
    if (node.unsigned_value <= kMax) return static_cast<std::uint32_t>(node.unsigned_value);
    return Err{"invalid value: integer `" + std::to_string(node.unsigned_value) +
               "`, expected u32" + at(node.end)};
  }
  if (node.kind == Node::Kind::Negative) {
    return Err{"invalid value: integer `" + std::to_string(node.negative_value) +
               "`, expected u32" + at(node.end)};
  }
  return Err{invalid_type(node, "u32")};
}

Result<std::string, std::string> read_string(const Node& node) {
  if (node.kind != Node::Kind::String) return Err{invalid_type(node, "a string")};
  return node.text;
}

Result<std::optional<std::string>, std::string> read_optional_string(const Node& node) {
  if (node.kind == Node::Kind::Null) return std::optional<std::string>{};
  if (node.kind != Node::Kind::String) return Err{invalid_type(node, "a string")};
  return std::optional<std::string>{node.text};
}

template <class T, class ReadItem>
Result<std::vector<T>, std::string> read_list(const Node& node, ReadItem read_item) {
  if (node.kind != Node::Kind::Array) return Err{invalid_type(node, "a sequence")};
  std::vector<T> out;
  out.reserve(node.items.size());
  for (const Node& item : node.items) {
    auto value = read_item(item);
    if (!value) return Err{std::move(value.error())};
    out.push_back(std::move(value).value());
  }
  return out;
}

Result<std::vector<std::uint32_t>, std::string> read_u32_list(const Node& node) {
  return read_list<std::uint32_t>(node, read_u32);
}

Result<std::map<std::string, std::uint32_t>, std::string> read_u32_map(const Node& node) {
  if (node.kind != Node::Kind::Object) return Err{invalid_type(node, "a map")};
  std::map<std::string, std::uint32_t> out;
  for (const Node::Member& member : node.members) {
    auto value = read_u32(member.value);
    if (!value) return Err{std::move(value.error())};
    out[member.name] = value.value();  // a repeated name: the later value counts
  }
  return out;
}

// --- Records ---------------------------------------------------------------------------
//
// A record is described by its fields in order. Each field stores one value into the record
// being built; `required` fields must be given, and in the positional form only fields
// from `positional_minimum` on may be left off (they are all optional).

template <class R>
struct Field {
  std::string_view name;
  bool required;
  Status<std::string> (*store)(R&, const Node&);
};

template <class R, std::size_t N>
struct RecordShape {
  std::string_view description;  // "struct KeybindAction"
  std::array<Field<R>, N> fields;
  std::size_t positional_minimum;
};

template <auto Read, auto Member>
Status<std::string> store(auto& record, const Node& node) {
  auto value = Read(node);
  if (!value) return Err{std::move(value.error())};
  record.*Member = std::move(value).value();
  return Unit{};
}

std::string element_count(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element" : " elements");
}

template <class R, std::size_t N>
Result<R, std::string> read_record(const Node& node, const RecordShape<R, N>& shape) {
  R record{};
  if (node.kind == Node::Kind::Object) {
    std::array<bool, N> seen{};
    for (const Node::Member& member : node.members) {
      std::size_t i = 0;
      while (i < N && shape.fields[i].name != member.name) ++i;
      if (i == N) continue;  // not a field: skipped whatever it holds
      if (seen[i]) return Err{"duplicate field `" + member.name + "`" + at(member.name_end)};
      seen[i] = true;
      if (auto stored = shape.fields[i].store(record, member.value); !stored)
        return Err{std::move(stored.error())};
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (shape.fields[i].required && !seen[i])
        return Err{"missing field `" + std::string(shape.fields[i].name) + "`" + at(node.end)};
    }
    return record;
  }
  if (node.kind == Node::Kind::Array) {
    const auto& items = node.items;
    for (std::size_t i = 0; i < N && i < items.size(); ++i) {
      if (auto stored = shape.fields[i].store(record, items[i]); !stored)
        return Err{std::move(stored.error())};
    }
    if (items.size() < shape.positional_minimum) {
      return Err{"invalid length " + std::to_string(items.size()) + ", expected " +
                 std::string(shape.description) + " with " + element_count(N) + at(node.end)};
    }
    if (items.size() > N) return Err{"trailing characters" + at(items[N].end)};
    return record;
  }
  return Err{invalid_type(node, shape.description)};
}

const RecordShape<KeybindAction, 10> kKeybindActionShape{
    "struct KeybindAction",
    {{
        {"slot", true, store<read_u32, &KeybindAction::slot>},
        {"id", true, store<read_string, &KeybindAction::id>},
        {"label", true, store<read_string, &KeybindAction::label>},
        {"category", true, store<read_string, &KeybindAction::category>},
        {"default", true, store<read_u32, &KeybindAction::default_scancode>},
        {"mod_id", true, store<read_string, &KeybindAction::mod_id>},
        {"enabled_config", false, store<read_optional_string, &KeybindAction::enabled_config>},
        {"target", false, store<read_string, &KeybindAction::target>},
        {"n64_button", false, store<read_optional_string, &KeybindAction::n64_button>},
        {"mouse_badge", false, store<read_optional_string, &KeybindAction::mouse_badge>},
    }},
    7};

const RecordShape<GamepadButton, 3> kGamepadButtonShape{
    "struct GamepadButton",
    {{
        {"button", true, store<read_string, &GamepadButton::button>},
        {"label", true, store<read_string, &GamepadButton::label>},
        {"mouse_badge", false, store<read_optional_string, &GamepadButton::mouse_badge>},
    }},
    2};

const RecordShape<KeybindActionsFile, 4> kKeybindActionsFileShape{
    "struct KeybindActionsFile",
    {{
        {"version", true, store<read_u32, &KeybindActionsFile::version>},
        {"actions", true, store<read_keybind_action_list, &KeybindActionsFile::actions>},
        {"blacklist", true, store<read_u32_list, &KeybindActionsFile::blacklist>},
        {"gamepad", false, store<read_gamepad_button_list, &KeybindActionsFile::gamepad>},
    }},
    3};

const RecordShape<KeybindsFile, 2> kKeybindsFileShape{
    "struct KeybindsFile",
    {{
        {"version", true, store<read_u32, &KeybindsFile::version>},
        {"bindings", true, store<read_u32_map, &KeybindsFile::bindings>},
    }},
    2};

}  // namespace

std::string default_keybind_target() { return "keybinds"; }

std::optional<KeybindActionField> match_keybind_action_field(std::string_view name) {
  for (std::size_t i = 0; i < kKeybindActionShape.fields.size(); ++i) {
    if (kKeybindActionShape.fields[i].name == name) return static_cast<KeybindActionField>(i);
  }
  return std::nullopt;
}

Result<KeybindAction, std::string> read_keybind_action(const json::Node& node) {
  return read_record(node, kKeybindActionShape);
}

Result<GamepadButton, std::string> read_gamepad_button(const json::Node& node) {
  return read_record(node, kGamepadButtonShape);
}

Result<std::vector<KeybindAction>, std::string> read_keybind_action_list(const json::Node& node) {
  return read_list<KeybindAction>(node, read_keybind_action);
}

Result<std::vector<GamepadButton>, std::string> read_gamepad_button_list(const json::Node& node) {
  return read_list<GamepadButton>(node, read_gamepad_button);
}

Result<KeybindActionsFile, std::string> read_keybind_actions_file(std::string_view text) {
  auto tree = json::parse_tree(text);
  if (!tree) return Err{std::move(tree.error())};
  return read_record(tree.value(), kKeybindActionsFileShape);
}

Result<KeybindsFile, std::string> read_keybinds_file(std::string_view text) {
  auto tree = json::parse_tree(text);
  if (!tree) return Err{std::move(tree.error())};
  return read_record(tree.value(), kKeybindsFileShape);
}

}  // namespace brackwell::controls
