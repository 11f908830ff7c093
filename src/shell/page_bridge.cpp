/*
 * Turns the text of a page's message into an answer. A message is parsed into a name and an
 * arguments text, checked against the grants, and only then are its arguments parsed and the call
 * sent to the shell's own services or to the program's command runner. Failures along the way
 * become rejection answers carrying a text. Replies to tagged calls are also stored, and a recall
 * message reads them back without running anything. Path joining is plain text work and touches no
 * file system.
 */
#include "shell/page_bridge.hpp"

#include <string>

#include "base/relative_path.hpp"
#include "shell/page_protocol.hpp"

namespace brackwell {

namespace {

// Holds only a view and a reference, so it must not outlive the name and the parsed arguments it
// was built from.
struct ServiceCall {
  std::string_view key;
  const json::Node& args;
};

// The argument `key` when it is of `kind`; else the message saying it is missing or what
// was `expected`.
Result<const json::Node*, std::string> argument_of_kind(const ServiceCall& call,
                                                        std::string_view key, json::Node::Kind kind,
                                                        std::string_view expected) {
  const json::Node* value = json::find_member(call.args, key);
  if (value == nullptr) return Err{missing_argument_text(call.key, key)};
  // A JSON null counts as present, so it gets the `expected` text here and not the missing-key
  // one.
  if (value->kind() != kind) return Err{invalid_argument_text(call.key, key, expected)};
  return value;
}

Result<bool, std::string> bool_argument(const ServiceCall& call, std::string_view key) {
  auto value = argument_of_kind(call, key, json::Node::Kind::Bool, "expected a boolean");
  if (!value) return Err{std::move(value).error()};
  return value.value()->boolean();
}

Result<std::string, std::string> text_argument(const ServiceCall& call, std::string_view key) {
  auto value = argument_of_kind(call, key, json::Node::Kind::String, "expected a string");
  if (!value) return Err{std::move(value).error()};
  return value.value()->text();
}

Result<std::vector<std::string>, std::string> texts_argument(const ServiceCall& call,
                                                             std::string_view key) {
  constexpr std::string_view kExpected = "expected an array of strings";
  auto value = argument_of_kind(call, key, json::Node::Kind::Array, kExpected);
  if (!value) return Err{std::move(value).error()};
  std::vector<std::string> texts;
  for (const json::Node& item : value.value()->items()) {
    // One item of another kind refuses the whole array. An empty array passes, and join_paths then
    // turns it into ".".
    if (item.kind() != json::Node::Kind::String)
      return Err{invalid_argument_text(call.key, key, kExpected)};
    texts.push_back(item.text());
  }
  return texts;
}

// The shell's own services; nothing when the key names none of them.
std::optional<CommandAnswer> run_service(const ServiceCall& call, WindowControl& window) {
  const auto null_answer = [] { return CommandAnswer::success_null(); };
  if (call.key == service_key("window", "close")) {
    window.close();
    return null_answer();
  }
  if (call.key == service_key("window", "show")) {
    window.show();
    return null_answer();
  }
  if (call.key == service_key("window", "set_fullscreen")) {
    // The argument is checked before the window is touched, so a refused call leaves the window as
    // it was.
    Result<bool, std::string> value = bool_argument(call, "value");
    if (!value) return CommandAnswer::rejection_message(value.error());
    window.set_fullscreen(value.value());
    return null_answer();
  }
  if (call.key == service_key("window", "set_title")) {
    Result<std::string, std::string> value = text_argument(call, "value");
    if (!value) return CommandAnswer::rejection_message(value.error());
    window.set_title(value.value());
    return null_answer();
  }
  if (call.key == service_key("path", "join")) {
    Result<std::vector<std::string>, std::string> paths = texts_argument(call, "paths");
    if (!paths) return CommandAnswer::rejection_message(paths.error());
    // The answer carries JSON text, so the joined path has to be quoted first.
    return CommandAnswer::success(json::quote(join_paths(paths.value())));
  }
  return std::nullopt;
}

}  // namespace

std::string unhandled_command_text(std::string_view name) {
  return "command \"" + std::string(name) + "\" not found";
}

std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reason) {
  return "invalid argument \"" + std::string(key) + "\" of command \"" + std::string(command) +
         "\": " + std::string(reason);
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return invalid_argument_text(command, key, "the key is missing");
}

namespace {

// Works on a parsed tree so that answer_bridge_message can look for a recall and then read the
// call from the same parse.
Result<BridgeMessage, std::string> message_of_tree(const json::Node& tree) {
  const json::Node* cmd = json::find_member(tree, "cmd");
  const json::Node* args = json::find_member(tree, "args");
  const json::Node* tag = json::find_member(tree, "tag");
  if (cmd == nullptr || cmd->kind() != json::Node::Kind::String) {
    return Err{std::string("malformed bridge message: no command name")};
  }
  // The arguments must arrive as text, not as an object: "args":"{}" passes, "args":{} is refused.
  if (args == nullptr || args->kind() != json::Node::Kind::String) {
    return Err{std::string("malformed bridge message: no arguments text")};
  }
  // An absent tag is fine but an empty one is refused, since an empty tag in BridgeMessage already
  // means untagged. A tag of 128 bytes passes, one of 129 does not.
  if (tag != nullptr && (tag->kind() != json::Node::Kind::String || tag->text().empty() ||
                         tag->text().size() > kMaxCallTag)) {
    return Err{"malformed bridge message: the tag is not a text of 1 to " +
               std::to_string(kMaxCallTag) + " bytes"};
  }
  return BridgeMessage{cmd->text(), args->text(), tag != nullptr ? tag->text() : std::string()};
}

CommandAnswer handle_bridge_call(const BridgeMessage& message, const Caller& caller,
                                 const GrantTable& grants, WindowControl& window,
                                 const ProgramCommandRunner& run_command) {
  const std::string& name = message.name;

  PermissionRequest request;
  request.key = name;
  request.window = caller.window;
  request.webview = caller.webview;
  // The origin comes from the address the shell holds for the caller; nothing in the message can
  // set it.
  request.origin = origin_of_address(caller.page_address);
  request.url = caller.page_address;
  // The check comes before the arguments are parsed, so a refused caller gets the refusal even
  // when its arguments are malformed, and no service or command has run by then.
  Result<std::vector<CommandGrant>, std::string> allowed = check_permission(grants, request);
  if (!allowed) return CommandAnswer::rejection_message(allowed.error());

  Result<json::Node, std::string> args = json::parse_tree(message.args_text);
  if (!args)
    return CommandAnswer::rejection_message("invalid arguments of command \"" + name +
                                            "\": " + args.error());

  // A name with the separator is settled in this branch and does not fall through to run_command,
  // even when no service matches.
  if (name.find(kServiceKeySeparator) != std::string::npos) {
    if (std::optional<CommandAnswer> answer =
            run_service(ServiceCall{name, args.value()}, window)) {
      return *answer;
    }
    return CommandAnswer::rejection_message(unhandled_command_text(name));
  }
  // Calling an empty std::function would throw, so a missing runner leads to the unhandled text
  // instead.
  if (run_command) {
    if (std::optional<CommandAnswer> answer = run_command(CommandCall{name, args.value()}))
      return *answer;
  }
  return CommandAnswer::rejection_message(unhandled_command_text(name));
}

std::string recall_reply(const json::Node& tag, const Caller& caller, const KeptReplies& kept) {
  if (origin_of_address(caller.page_address) != OriginKind::Local) {
    return bridge_reply(CommandAnswer::rejection_message(
        "the replies of tagged calls are kept for the program's own page only"));
  }
  if (tag.kind() != json::Node::Kind::String) {
    return bridge_reply(
        CommandAnswer::rejection_message("malformed bridge message: the recalled tag is no text"));
  }
  const std::string* reply = kept.find(tag.text());
  // The kept reply is already JSON and goes in unescaped, so the page gets a reply within a reply:
  // a kept {"err":"x"} comes back as {"ok":{"err":"x"}}.
  return "{\"ok\":" + (reply != nullptr ? *reply : std::string("null")) + "}";
}

}  // namespace

Result<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
  Result<json::Node, std::string> tree = json::parse_tree(text);
  if (!tree) return Err{"malformed bridge message: " + tree.error()};
  return message_of_tree(tree.value());
}

std::string bridge_reply(const CommandAnswer& answer) {
  std::string reply = answer.ok() ? "{\"ok\":" : "{\"err\":";
  // Inserted as it stands, so answer.json must already be one complete JSON value.
  reply += answer.json;
  reply += '}';
  return reply;
}

OriginKind origin_of_address(std::string_view page_address) {
  // The scheme is compared case-insensitively, as addresses are; the rest must follow "://".
  const std::size_t n = kPageScheme.size();
  // The length test must come first: it keeps substr from throwing on a short address and the loop
  // below within bounds. A longer scheme that merely begins with kPageScheme fails because "://"
  // has to start exactly at n.
  if (page_address.size() < n + 3 || page_address.substr(n, 3) != "://") return OriginKind::Remote;
  for (std::size_t i = 0; i < n; ++i) {
    char c = page_address[i];
    // Only the address is folded, and only A to Z, so kPageScheme itself has to be in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPageScheme[i]) return OriginKind::Remote;
  }
  return OriginKind::Local;
}

// Gives the bare answer without keeping it: a tag is still checked for form but otherwise unused
// here, and a recall message is refused for having no command name.
CommandAnswer handle_bridge_message(std::string_view message_text, const Caller& caller,
                                    const GrantTable& grants, WindowControl& window,
                                    const ProgramCommandRunner& run_command) {
  Result<BridgeMessage, std::string> message = parse_bridge_message(message_text);
  if (!message) return CommandAnswer::rejection_message(message.error());
  return handle_bridge_call(message.value(), caller, grants, window, run_command);
}

void KeptReplies::keep(std::string tag, std::string reply) {
  // Dropping an older entry first keeps tags unique and moves a reused tag to the newest place. It
  // must run before the tag is moved from on the next line.
  std::erase_if(replies_, [&tag](const auto& entry) { return entry.first == tag; });
  replies_.emplace_back(std::move(tag), std::move(reply));
  // Each call adds one entry, so one removal is enough: with 16 kept, a reply under a new tag
  // pushes out the oldest.
  if (replies_.size() > kKept) replies_.pop_front();
}

const std::string* KeptReplies::find(std::string_view tag) const {
  for (const auto& [kept_tag, reply] : replies_) {
    // The pointer leads into replies_, so use or copy it before the next keep(), which may remove
    // the entry.
    if (kept_tag == tag) return &reply;
  }
  return nullptr;
}

std::string answer_bridge_message(std::string_view message_text, const Caller& caller,
                                  const GrantTable& grants, WindowControl& window,
                                  const ProgramCommandRunner& run_command, KeptReplies& kept) {
  Result<json::Node, std::string> tree = json::parse_tree(message_text);
  if (!tree) {
    return bridge_reply(
        CommandAnswer::rejection_message("malformed bridge message: " + tree.error()));
  }
  // A "recall" member takes precedence: if "cmd" is present too, it is not run.
  if (const json::Node* recall = json::find_member(tree.value(), "recall"))
    return recall_reply(*recall, caller, kept);
  Result<BridgeMessage, std::string> message = message_of_tree(tree.value());
  if (!message) return bridge_reply(CommandAnswer::rejection_message(message.error()));
  std::string reply =
      bridge_reply(handle_bridge_call(message.value(), caller, grants, window, run_command));
  // Rejections are kept as well, including a refused permission, so a recall gives the same
  // outcome the call had. Only recall reads the store; sending a call again under a kept tag runs
  // it again.
  if (!message.value().tag.empty()) kept.keep(message.value().tag, reply);
  return reply;
}

// Joins first and normalises afterwards, so ".." in one part can remove a segment of an earlier
// one: {"/a", "b/../c"} becomes "/a/b/../c" and then "/a/c".
std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  if (joined.empty()) return ".";

  // Decided by the first part that isn't empty. A later leading slash is just a repeated
  // separator: {"a", "/b"} gives "a/b".
  const bool absolute = joined.front() == '/';
  // Holds views, not copies, so joined must stay unchanged until out is built.
  std::vector<std::string_view> kept;
  for (std::string_view segment : split_path(joined, "/")) {
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A kept ".." can't be cancelled by another. For "a/../../b" the first ".." removes "a", the
      // second is kept, and the result is "../b". In an absolute path a ".." at the root is
      // dropped, so "/../b" gives "/b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(segment);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(segment);
  }

  // Reached when the segments cancel out: "a/.." gives "." and "/.." gives "/".
  if (kept.empty()) return absolute ? "/" : ".";
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out;
}

}  // namespace brackwell
