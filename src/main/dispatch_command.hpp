// The program's one command handler: recognises a command by its exact name, reads its
// arguments, runs its body and answers the call once.
//
// Answers are JSON text: a body's record is written by its own serializer with its
// members in declared order, so an answer carries the compact text of its value rather
// than a document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error_list.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/command_answer.hpp"
#include "shell/page_bridge.hpp"
#include "wizard/write_op.hpp"

namespace brackwell {

// Runs the command that `call` names (compared byte for byte) with the call's arguments:
// its answer, or nothing when no command has that name, which the shell answers with
// unhandled_command_text.
std::optional<CommandAnswer> dispatch_command(const CommandCall& call);

// The names dispatch_command runs, in the order of its table: the program commands the
// shell grants to the page.
std::vector<std::string> command_names();

// How a command's failure is answered: one message as a JSON string, or an ErrorList.
enum class AnswerShape { Message, ErrorList };

// The answer `run` gives, or, when it throws anything, a rejection naming `command`:
// "<command>: <text>" with current_exception_text()'s text ("out of memory" for a failed
// allocation, never a type's name), one message in the command's failure shape. The program
// goes on either way.
CommandAnswer guarded_answer(std::string_view command, AnswerShape shape,
                             const std::function<CommandAnswer()>& run);

// {"errors":[...]}: the messages as JSON strings, in order. Fails, with the writer's
// error, on a message that is not well-formed UTF-8.
Result<std::string, std::string> serialize_error_list(const ErrorList& list);

// The rejection value of an ErrorList: serialize_error_list's text, or when that fails
// the writer's error as one JSON string.
std::string to_error_list_response(const ErrorList& list);

// ---- Arguments ----------------------------------------------------------------------
//
// Each command reads only its own keys, exactly as spelled, in the order listed; other
// keys are ignored and a non-object counts as missing every key. The first missing or
// malformed key ends the call with the shell's text naming the key, the command and the
// reason (missing_argument_text, or invalid_argument_text with the JSON reader's
// description and its position).

struct ApplyOutputsArgs {
  std::string output_root;  // the page's text as it is; apply_outputs tests the folder
  std::vector<WriteOp> ops;
};

// "outputRoot" (a string), then "ops": an array of write operations, each an object
// ("file" required; "path", "value", "type" strings; "add", "remove" arrays of strings;
// null counts as absent; other members skipped) or an array of 1 to 6 values in that order.
Result<ApplyOutputsArgs, std::string> decode_apply_outputs_args(const json::Node& arguments);

// "bindings": an object of decimal u32 slot keys to integer u32 scancodes, ascending by
// slot; of two keys naming the same slot the later counts.
Result<std::map<std::uint32_t, std::uint32_t>, std::string> decode_save_keybinds_args(
    const json::Node& arguments);

// ---- Turning a body's result into the answer (for the rows of the dispatch table) ----

// Success: the record's compact text from `write`; failure: the ErrorList's response.
template <class T, class Write>
CommandAnswer answer_from(const Result<T, ErrorList>& result, Write&& write) {
  if (result) return CommandAnswer::success(std::forward<Write>(write)(result.value()));
  return CommandAnswer::rejection(to_error_list_response(result.error()));
}

// Success: the record's compact text from `write`; failure: the message as a JSON string.
template <class T, class Write>
CommandAnswer answer_from(const Result<T, std::string>& result, Write&& write) {
  if (result) return CommandAnswer::success(std::forward<Write>(write)(result.value()));
  return CommandAnswer::rejection_message(result.error());
}

// Success: null; failure: the message as a JSON string.
CommandAnswer answer_from(const Status<std::string>& result);

}  // namespace brackwell
