#include "mods/mods_file.hpp"

#include "shell/json.hpp"

namespace brackwell {

namespace {

using json::Node;

std::string at(const json::Position& pos) {
  return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

// The reader's wording for a value that is not what was expected.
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

enum class NullMeans { NoList, Failure };

Result<std::optional<std::vector<std::string>>, std::string> read_list(const Node& node,
                                                                       NullMeans null_means) {
  if (node.kind == Node::Kind::Null && null_means == NullMeans::NoList)
    return std::optional<std::vector<std::string>>{};
  if (node.kind != Node::Kind::Array) return Err{invalid_type(node, "a sequence")};
  std::vector<std::string> ids;
  ids.reserve(node.items.size());
  for (const Node& item : node.items) {
    if (item.kind != Node::Kind::String) return Err{invalid_type(item, "a string")};
    ids.push_back(item.text);
  }
  return std::optional<std::vector<std::string>>{std::move(ids)};
}

// `is_default` selects the built-in default's rules: absence means the empty list.
Result<ModsFile, std::string> read(std::string_view text, bool is_default) {
  auto tree = json::parse_tree(text);
  if (!tree) return Err{std::move(tree.error())};
  const Node& root = tree.value();
  const NullMeans null_means = is_default ? NullMeans::Failure : NullMeans::NoList;
  ModsFile file;
  if (root.kind == Node::Kind::Object) {
    bool seen = false;
    for (const Node::Member& member : root.members) {
      if (member.name != "enabled_mods") continue;
      if (seen) return Err{"duplicate field `enabled_mods`" + at(member.name_end)};
      seen = true;
      auto list = read_list(member.value, null_means);
      if (!list) return Err{std::move(list.error())};
      file.enabled_mods = std::move(list.value());
    }
  } else if (root.kind == Node::Kind::Array) {
    if (root.items.size() > 1 || (root.items.empty() && !is_default))
      return Err{"invalid length " + std::to_string(root.items.size()) +
                 ", expected struct ModsFile with 1 element" + at(root.end)};
    if (!root.items.empty()) {
      auto list = read_list(root.items.front(), null_means);
      if (!list) return Err{std::move(list.error())};
      file.enabled_mods = std::move(list.value());
    }
  } else {
    return Err{invalid_type(root, "struct ModsFile")};
  }
  if (is_default && !file.enabled_mods) file.enabled_mods.emplace();
  return file;
}

}  // namespace

Result<ModsFile, std::string> read_mods_file(std::string_view text) { return read(text, false); }

Result<ModsFile, std::string> read_default_mods_file(std::string_view text) {
  return read(text, true);
}

}  // namespace brackwell
