#include "main/dispatch_command.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "shell/installation.hpp"
#include "shell/utf8.hpp"

// ---- Command bodies: each owner adds the include of its body's header here ----------
#include "controls/load_controls.hpp"
#include "controls/reset_controls.hpp"
#include "controls/save_keybinds.hpp"
// ---- (end of command body includes) -------------------------------------------------

namespace brackwell {

namespace {

using CommandBody = CommandAnswer (*)(const json::Node& arguments);

struct CommandEntry {
  std::string_view name;
  CommandBody run;
};

// The commands the dispatcher recognises: exactly those whose bodies exist. A row is
//   {"load_wizard", [](const json::Node&) { return answer_from(load_wizard(), serialize_wizard); }},
// and a command with arguments decodes them first:
//   {"save_keybinds", [](const json::Node& args) {
//      auto bindings = decode_save_keybinds_args(args);
//      if (!bindings) return CommandAnswer::rejection_message(bindings.error());
//      return answer_from(save_keybinds(bindings.value()));
//   }},
const std::vector<CommandEntry>& commands() {
  static const std::vector<CommandEntry> table = {
      // ---- Command rows: each owner adds its command's row here ----
      {"load_controls",
       [](const json::Node&) { return answer_from(load_controls(), serialize_controls_view); }},
      {"save_keybinds",
       [](const json::Node& args) {
         auto bindings = decode_save_keybinds_args(args);
         if (!bindings) return CommandAnswer::rejection_message(bindings.error());
         return answer_from(save_keybinds(bindings.value()));
       }},
      {"reset_controls", [](const json::Node&) { return answer_from(reset_controls()); }},
      // ---- (end of command rows) ----
  };
  return table;
}

// Exact byte equality: no trimming, case folding or hyphen/underscore equivalence.
const CommandEntry* find_command(std::string_view name) {
  for (const CommandEntry& entry : commands())
    if (entry.name == name) return &entry;
  return nullptr;
}

}  // namespace

// ---- Answers ------------------------------------------------------------------------

CommandAnswer CommandAnswer::success(std::string json_text) {
  return {Kind::Success, std::move(json_text)};
}

CommandAnswer CommandAnswer::success_null() { return {Kind::Success, "null"}; }

CommandAnswer CommandAnswer::rejection(std::string json_text) {
  return {Kind::Rejection, std::move(json_text)};
}

CommandAnswer CommandAnswer::rejection_message(std::string_view message) {
  return {Kind::Rejection, json::quote(utf8_lossy(message))};
}

void CommandAnswerer::answer(CommandAnswer answer) {
  if (answered_) return;
  answered_ = true;
  if (sink_) sink_(std::move(answer));
}

CommandAnswer answer_from(const Status<std::string>& result) {
  if (result) return CommandAnswer::success_null();
  return CommandAnswer::rejection_message(result.error());
}

Result<std::string, std::string> serialize_error_list(const ErrorList& list) {
  std::string out = "{\"errors\":[";
  for (std::size_t i = 0; i < list.errors.size(); ++i) {
    if (!is_utf8(list.errors[i]))
      return Err{"message " + std::to_string(i + 1) + " of the error list is not valid UTF-8"};
    if (i > 0) out += ',';
    json::append_string(out, list.errors[i]);
  }
  out += "]}";
  return out;
}

std::string to_error_list_response(const ErrorList& list) {
  auto text = serialize_error_list(list);
  if (text) return std::move(text).value();
  return json::quote(text.error());
}

std::string command_not_found_text(std::string_view name) {
  return "command \"" + std::string(name) + "\" not found";
}

// ---- Dispatch -----------------------------------------------------------------------

std::optional<CommandAnswer> run_command(std::string_view name, const json::Node& arguments) {
  const CommandEntry* entry = find_command(name);
  if (entry == nullptr) return std::nullopt;
  return entry->run(arguments);
}

bool dispatch_command(CommandCall& call) {
  std::optional<CommandAnswer> answer = run_command(call.name, call.arguments);
  if (!answer) return false;
  call.answerer.answer(std::move(*answer));
  return true;
}

std::vector<std::string_view> dispatched_command_names() {
  std::vector<std::string_view> names;
  for (const CommandEntry& entry : commands()) names.push_back(entry.name);
  return names;
}

}  // namespace brackwell
