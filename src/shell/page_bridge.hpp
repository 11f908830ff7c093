// The page's bridge to the native side, without any platform: the message format between
// the injected page interface and the shell, the origin of a calling page, the permission
// check on every call, the call of a program command as the command handler receives it,
// and the shell's own services that the page uses.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/command_answer.hpp"
#include "shell/permissions.hpp"

namespace brackwell {

// One call as the page interface posts it: the JSON text {"cmd": NAME, "args": ARGS_TEXT},
// where ARGS_TEXT is the JSON text of the arguments ("{}" when the page passed none), so
// that the argument reader's positions refer to the page's own arguments. The page may
// tag a call ("tag": TEXT of at most kMaxCallTag bytes) to ask for its reply again later.
struct BridgeMessage {
  std::string name;
  std::string args_text;
  std::string tag;  // empty: untagged
};

inline constexpr std::size_t kMaxCallTag = 128;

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

// The replies of a window's tagged calls, newest last, at most kKept of them. A page whose
// web process stopped or ended while a command ran never read that command's reply; the
// page loaded in its place asks for it by the call's tag, so that the command is not sent
// (and run) a second time.
class KeptReplies {
 public:
  static constexpr std::size_t kKept = 16;

  void keep(std::string tag, std::string reply);
  // The reply of the call tagged `tag`; null when no such call was answered.
  const std::string* find(std::string_view tag) const;

 private:
  std::deque<std::pair<std::string, std::string>> replies_;
};

// Answers one message from a page with the reply text the page interface reads. A call is
// answered as handle_bridge_message does, and the reply of a tagged call is kept in `kept`.
// The message {"recall": TAG} (from a page of the program's own only) is answered with
// {"ok": REPLY}, REPLY being the kept reply of the call tagged TAG ({"ok": …} or {"err": …}),
// or {"ok": null} when the shell answered no call of that tag.
std::string answer_bridge_message(std::string_view message_text, const Caller& caller,
                                  const GrantTable& grants, WindowControl& window,
                                  const ProgramCommandRunner& run_command, KeptReplies& kept);

// Joins path texts with "/" and normalises the result lexically ("." parts dropped, a
// part followed by ".." removed, repeated separators collapsed, no trailing separator);
// an absolute first part stays absolute; "." when nothing remains.
std::string join_paths(const std::vector<std::string>& parts);

}  // namespace brackwell
