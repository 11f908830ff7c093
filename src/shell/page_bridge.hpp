// The page's bridge to the native side, without any platform: the message format between
// the injected page interface and the shell, the origin of a calling page, the permission
// check on every call, the call of a program command as the command handler receives it,
// and the shell's own services that the page uses.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/command_answer.hpp"
#include "shell/permissions.hpp"

namespace brackwell {

// One call as the page interface posts it: the JSON text {"cmd": NAME, "args": ARGS_TEXT},
// where ARGS_TEXT is the JSON text of the arguments ("{}" when the page passed none), so
// that the argument reader's positions refer to the page's own arguments.
struct BridgeMessage {
  std::string name;
  std::string args_text;
};

// Fails with a text for a message that is not of that form.
Result<BridgeMessage, std::string> parse_bridge_message(std::string_view text);

// The reply text the page interface reads: {"ok":VALUE} or {"err":VALUE}. The interface
// resolves with VALUE or rejects with VALUE, so a rejection keeps its exact JSON value.
std::string bridge_reply(const CommandAnswer& answer);

// Local for a page served under the program's own page scheme, remote for any other
// address (including none, before the first page is committed).
OriginKind origin_of_address(std::string_view page_address);

// The calling page, as the shell knows it from the web view that posted the message.
struct Caller {
  std::string window;        // label of the window holding the web view
  std::string webview;       // label of the web view
  std::string page_address;  // the committed address of the calling page
};

// What the shell does to the calling window for the page's window calls. The backend
// implements it; close() may take effect after the answer has been sent.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void close() = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual void show() = 0;
  virtual void set_title(const std::string& title) = 0;
};

// One call of a program command, as the shell hands it to the command handler, which runs
// it before returning: the name the page called (UTF-8, as sent) and the arguments object
// it passed ({} when none), both held by the shell for the length of the call.
struct CommandCall {
  std::string_view name;
  const json::Node& arguments;
};

// Runs a program command that passed the check; nothing when no command has that name.
using ProgramCommandRunner = std::function<std::optional<CommandAnswer>(const CommandCall& call)>;

// The shell's text for a key that passed the check but that nothing handles.
std::string unhandled_command_text(std::string_view name);

// The shell's text for an argument `key` of `command` that is of the wrong form, the one
// wording of every argument failure: 'invalid argument "KEY" of command "COMMAND": REASON'.
std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reason);
// The same for an argument that is missing: the reason is "the key is missing".
std::string missing_argument_text(std::string_view command, std::string_view key);

// Answers one message from a page: the permission check first (refused: the not-allowed
// text); then the shell's services for "window:close", "window:set_fullscreen" ({"value":
// bool}), "window:show", "window:set_title" ({"value": text}) and "path:join" ({"paths":
// [text, ...]}); other service keys are unhandled; program commands go to run_command
// (none: no program command is handled).
CommandAnswer handle_bridge_message(std::string_view message_text, const Caller& caller,
                                    const GrantTable& grants, WindowControl& window,
                                    const ProgramCommandRunner& run_command);

// Joins path texts with "/" and normalises the result lexically ("." parts dropped, a
// part followed by ".." removed, repeated separators collapsed, no trailing separator);
// an absolute first part stays absolute; "." when nothing remains.
std::string join_paths(const std::vector<std::string>& parts);

}  // namespace brackwell
