/*
 * Runs a named command and turns its outcome into a CommandAnswer. dispatch_command looks the name
 * up in one fixed table and calls the entry's body under guarded_answer. The body decodes its
 * arguments if it takes any, calls the command, and passes the result to answer_from. Errors that
 * a command returns and exceptions that it throws both end as rejections, by separate paths; an
 * unknown name gives no answer at all.
 */
#include "main/dispatch_command.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <string_view>
#include <utility>

#include "base/exception_text.hpp"
#include "base/json_record.hpp"
#include "base/utf8.hpp"

#include "controls/load_controls.hpp"
#include "controls/reset_controls.hpp"
#include "controls/save_keybinds.hpp"
#include "mod_config/bootstrap_runtime.hpp"
#include "outputs/apply_outputs.hpp"
#include "wizard/load_wizard.hpp"

namespace brackwell {

namespace {

using CommandBody = CommandAnswer (*)(const json::Node& arguments);

// `run` is a plain function pointer, so the table's lambdas cannot capture anything; what a
// command needs has to arrive through `arguments`.
struct CommandEntry {
  std::string_view name;
  CommandBody run;
  // Used when the body throws: it selects the form of the rejection that guarded_answer builds.
  // Errors returned normally get their form from answer_from instead.
  AnswerShape failure_shape = AnswerShape::Message;
};

// The commands the dispatcher recognises; a command with arguments decodes them first.
const std::vector<CommandEntry>& commands() {
  // Built at the first call and constant afterwards, so the entry pointers that find_command
  // returns stay valid.
  static const std::vector<CommandEntry> table = {
      {"load_controls",
       [](const json::Node&) { return answer_from(load_controls(), serialize_controls_view); }},
      {"save_keybinds",
       [](const json::Node& args) {
         auto bindings = decode_save_keybinds_args(args);
         if (!bindings) return CommandAnswer::rejection_message(bindings.error());
         return answer_from(save_keybinds(bindings.value()));
       }},
      {"reset_controls", [](const json::Node&) { return answer_from(reset_controls()); }},
      {"apply_outputs",
       [](const json::Node& args) {
         auto decoded = decode_apply_outputs_args(args);
         if (!decoded) return CommandAnswer::rejection_message(decoded.error());
         return answer_from(apply_outputs(decoded.value().output_root, decoded.value().ops));
       }},
      {"bootstrap_runtime",
       [](const json::Node&) { return answer_from(bootstrap_runtime(), serialize_runtime_status); },
       AnswerShape::ErrorList},
      {"load_wizard",
       [](const json::Node&) { return answer_from(load_wizard(), serialize_wizard); },
       AnswerShape::ErrorList},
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

// ---- Arguments ----------------------------------------------------------------------

Result<ApplyOutputsArgs, std::string> decode_apply_outputs_args(const json::Node& arguments) {
  constexpr std::string_view kCommand = "apply_outputs";
  ApplyOutputsArgs args;
  // Arguments are checked in turn and the first problem is returned: with both absent, the message
  // names "outputRoot".
  const json::Node* root = json::find_member(arguments, "outputRoot");
  if (root == nullptr) return Err{missing_argument_text(kCommand, "outputRoot")};
  auto root_text = json::read_string(*root);
  if (!root_text) return Err{invalid_argument_text(kCommand, "outputRoot", root_text.error())};
  args.output_root = std::move(root_text).value();

  const json::Node* ops = json::find_member(arguments, "ops");
  if (ops == nullptr) return Err{missing_argument_text(kCommand, "ops")};
  auto list = json::read_json_list(*ops, read_write_op_json);
  if (!list) return Err{invalid_argument_text(kCommand, "ops", list.error())};
  args.ops = std::move(list).value();
  return args;
}

Result<std::map<std::uint32_t, std::uint32_t>, std::string> decode_save_keybinds_args(
    const json::Node& arguments) {
  constexpr std::string_view kCommand = "save_keybinds";
  const json::Node* bindings = json::find_member(arguments, "bindings");
  if (bindings == nullptr) return Err{missing_argument_text(kCommand, "bindings")};
  if (bindings->kind() != json::Node::Kind::Object)
    return Err{invalid_argument_text(kCommand, "bindings", json::invalid_type(*bindings, "a map"))};
  std::map<std::uint32_t, std::uint32_t> map;
  // One bad slot name or scancode rejects the entire call, so a save never runs with part of the
  // bindings.
  for (const json::Node::Member& member : bindings->members()) {
    auto slot = json::read_u32_key(member);
    if (!slot) return Err{invalid_argument_text(kCommand, "bindings", slot.error())};
    auto scancode = json::read_u32(member.value);
    if (!scancode) return Err{invalid_argument_text(kCommand, "bindings", scancode.error())};
    // When two names read as the same slot, the later member replaces the earlier; a plain insert
    // would keep the first.
    map.insert_or_assign(slot.value(), scancode.value());
  }
  return map;
}

// ---- Answers ------------------------------------------------------------------------

CommandAnswer answer_from(const Status<std::string>& result) {
  if (result) return CommandAnswer::success_null();
  return CommandAnswer::rejection_message(result.error());
}

// Writes the object by hand: the messages a and b give {"errors":["a","b"]}, and an empty list
// gives {"errors":[]}.
Result<std::string, std::string> serialize_error_list(const ErrorList& list) {
  std::string out = "{\"errors\":[";
  for (std::size_t i = 0; i < list.errors.size(); ++i) {
    // Checked before the message is appended, so a bad one yields an error and no partial text.
    // Positions are counted from 1: a bad errors[1] is reported as message 2.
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
  // The fallback is a JSON string, not an object with "errors", so a reader of this response has
  // to accept both forms.
  return json::quote(text.error());
}

// ---- Dispatch -----------------------------------------------------------------------

std::string exception_text(std::string_view command) {
  // Belongs inside a catch block, where guarded_answer calls it, because it describes the
  // exception being handled. The result reads like "load_wizard: " followed by that description.
  std::string text(command);
  text += ": ";
  text += current_exception_text();
  return text;
}

// Turns an exception from `run` into a rejection of the shape asked for, so that a failing command
// still answers its caller.
CommandAnswer guarded_answer(std::string_view command, AnswerShape shape,
                             const std::function<CommandAnswer()>& run) {
  try {
    return run();
  } catch (...) {
    // Building the message allocates too; with memory gone, the fixed text still answers.
    try {
      std::string message = exception_text(command);
      if (shape == AnswerShape::ErrorList)
        return CommandAnswer::rejection(to_error_list_response(ErrorList{{std::move(message)}}));
      return CommandAnswer::rejection_message(message);
    } catch (...) {
      // The text carries its own JSON quotes because it goes into the answer directly, with no
      // quoting step that could fail again. It is used for both shapes.
      return CommandAnswer{CommandAnswer::Kind::Rejection, "\"out of memory\""};
    }
  }
}

std::optional<CommandAnswer> dispatch_command(const CommandCall& call) {
  // None for an unknown name lets the caller tell it apart from a command that ran and was
  // rejected.
  const CommandEntry* entry = find_command(call.name);
  if (entry == nullptr) return std::nullopt;
  // The lambda holds references to `entry` and `call`, which is sound because guarded_answer runs
  // it before returning and does not keep it.
  return guarded_answer(entry->name, entry->failure_shape,
                        [&] { return entry->run(call.arguments); });
}

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  // Copies the names in table order, so a command added to the table is listed here without
  // further changes.
  for (const CommandEntry& entry : commands()) names.emplace_back(entry.name);
  return names;
}

}  // namespace brackwell
