#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "main/dispatch_command.hpp"
#include "shell/page_bridge.hpp"
#include "shell/permissions.hpp"

namespace brackwell {
namespace {

// Records what the bridge asked of the window.
class RecordingWindow final : public WindowControl {
 public:
  std::vector<std::string> calls;
  void close() override { calls.push_back("close"); }
  void set_fullscreen(bool on) override {
    calls.push_back(on ? "fullscreen:true" : "fullscreen:false");
  }
  void show() override { calls.push_back("show"); }
  void set_title(const std::string& title) override { calls.push_back("title:" + title); }
};

// The arguments travel as JSON text inside a JSON string, so they are quoted a second time:
// message("load_wizard") gives {"cmd":"load_wizard","args":"{}"}.
std::string message(std::string_view cmd, std::string_view args = "{}") {
  return "{\"cmd\":" + json::quote(cmd) + ",\"args\":" + json::quote(args) + "}";
}

const Caller kMainPage{"main", "main", "brackwell://localhost/index.html"};

class BridgeTest : public ::testing::Test {
 protected:
  // The grants are built from the real command names, so the refusals below are tested against the
  // program's own table and not a made-up one.
  BridgeTest() : grants_(build_grant_table(command_names()).value()) {
    // Notes each call before answering. Two commands have fixed answers, one a rejection and one a
    // success; another name gets no answer at all.
    run_command_ = [this](const CommandCall& call) -> std::optional<CommandAnswer> {
      ran_.emplace_back(call.name);
      // Written out again in compact form, so tests compare the parsed arguments and not the
      // spacing of the message.
      last_args_ = json::dump_compact(json::to_document(call.arguments));
      if (call.name == "bootstrap_runtime")
        return CommandAnswer::rejection("{\"errors\":[\"a\",\"b\"]}");
      if (call.name == "load_wizard") return CommandAnswer::success("{\"meta\":{}}");
      return std::nullopt;
    };
  }

  CommandAnswer call(std::string_view text, const Caller& caller = kMainPage) {
    return handle_bridge_message(text, caller, grants_, window_, run_command_);
  }

  GrantTable grants_;
  ProgramCommandRunner run_command_;
  RecordingWindow window_;
  // Names of the commands that reached the runner, in order of arrival.
  std::vector<std::string> ran_;
  std::string last_args_;
};

TEST_F(BridgeTest, ProgramCommandsFromTheOwnPageReachTheHandlerWithTheirAnswer) {
  const CommandAnswer wizard = call(message("load_wizard", "{\"extra\":[1,2]}"));
  EXPECT_TRUE(wizard.ok());
  EXPECT_EQ(wizard.json, "{\"meta\":{}}");
  EXPECT_EQ(last_args_, "{\"extra\":[1,2]}");

  const CommandAnswer status = call(message("bootstrap_runtime"));
  EXPECT_FALSE(status.ok());
  // A rejection's JSON is passed on as it is: the page gets an object under "err", not a string
  // holding its text.
  EXPECT_EQ(status.json, "{\"errors\":[\"a\",\"b\"]}");
  EXPECT_EQ(bridge_reply(status), "{\"err\":{\"errors\":[\"a\",\"b\"]}}");
  EXPECT_EQ(bridge_reply(wizard), "{\"ok\":{\"meta\":{}}}");
  EXPECT_EQ(ran_, (std::vector<std::string>{"load_wizard", "bootstrap_runtime"}));
}

TEST_F(BridgeTest, CallsThatNoGrantCoversAreRefusedBeforeAnythingRuns) {
  struct Case {
    std::string name;
    Caller caller;
  };
  const Caller remote{"main", "main", "http://127.0.0.1:8000/index.html"};
  const Caller file_page{"main", "main", "file:///tmp/page.html"};
  const Caller uncommitted{"main", "main", ""};
  const Caller lookalike{"main", "main", "brackwell-evil://localhost/"};
  // Same page address as the permitted caller, so only the window differs and the address alone
  // cannot earn the grant.
  const Caller other_window{"second", "main", kMainPage.page_address};
  const Case cases[] = {
      {"load_wizard", remote},
      {"bootstrap_runtime", file_page},
      {"bootstrap_runtime", uncommitted},
      {"bootstrap_runtime", lookalike},
      {"bootstrap_runtime", other_window},
      {"window:close", remote},
      {"Load_wizard", kMainPage},
      {"load-wizard", kMainPage},
      {"load_wizard ", kMainPage},
      {"window:hide", kMainPage},  // a window command without a grant
      {"window:set_position", kMainPage},
      {"fs:read_file", kMainPage},
      {"", kMainPage},
  };
  for (const Case& c : cases) {
    const CommandAnswer answer = call(message(c.name), c.caller);
    EXPECT_FALSE(answer.ok()) << c.name;
    // The expected text depends on the command name alone, so a refused caller gets the same
    // wording as a misspelt command.
    EXPECT_EQ(answer.json, json::quote(not_allowed_text(c.name)))
        << c.name << " from " << c.caller.page_address;
  }
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(window_.calls.empty());
}

// These keys pass the grant check but have no service behind them, so they get the "unhandled"
// text. "window:hide" above fails one step earlier, at the grant, and gets the "not allowed" text.
TEST_F(BridgeTest, GrantedServiceKeysThatNothingHandlesAreRefusedAsUnhandled) {
  for (const std::string key : {"window:center", "window:set_size", "tray:new", "menu:append"}) {
    const CommandAnswer answer = call(message(key));
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.json, json::quote(unhandled_command_text(key))) << key;
  }
  EXPECT_TRUE(ran_.empty()) << "service keys never reach the dispatcher";
  EXPECT_TRUE(window_.calls.empty());
}

TEST_F(BridgeTest, WindowServicesActOnTheCallingWindow) {
  EXPECT_EQ(call(message("window:set_fullscreen", "{\"value\":true}")).json, "null");
  EXPECT_EQ(call(message("window:show")).json, "null");
  EXPECT_EQ(call(message("window:set_title", "{\"value\":\"Mods \\u00e9\"}")).json, "null");
  EXPECT_EQ(call(message("window:close")).json, "null");
  EXPECT_EQ(window_.calls,
            (std::vector<std::string>{"fullscreen:true", "show", "title:Mods \xC3\xA9", "close"}));
}

// In the wording of the dispatcher's argument failures: the key, the command, the reason.
TEST_F(BridgeTest, ServiceArgumentsOfTheWrongFormAreRefused) {
  struct Case {
    std::string name;
    std::string args;
    std::string key;
    std::string reason;
  };
  const std::string missing = "the key is missing";
  const std::string texts = "expected an array of strings";
  // A null value counts as the wrong type, not as a missing key, while arguments that are an array
  // have no keys and so report a missing one. A single element that is not a string refuses the
  // whole list of paths.
  const Case cases[] = {
      {"window:set_fullscreen", "{}", "value", missing},
      {"window:set_fullscreen", "{\"value\":1}", "value", "expected a boolean"},
      {"window:set_title", "{\"value\":null}", "value", "expected a string"},
      {"window:set_title", "[]", "value", missing},
      {"path:join", "{\"paths\":\"a\"}", "paths", texts},
      {"path:join", "{\"paths\":[\"a\",2]}", "paths", texts},
  };
  for (const Case& c : cases) {
    const CommandAnswer answer = call(message(c.name, c.args));
    EXPECT_FALSE(answer.ok()) << c.name << " " << c.args;
    // The first row, for example, expects: invalid argument "value" of command
    // "window:set_fullscreen": the key is missing.
    EXPECT_EQ(answer.json, json::quote("invalid argument \"" + c.key + "\" of command \"" + c.name +
                                       "\": " + c.reason))
        << c.name << " " << c.args;
  }
  EXPECT_TRUE(window_.calls.empty());
}

TEST_F(BridgeTest, PathJoinAnswersTheJoinedPath) {
  const CommandAnswer answer =
      call(message("path:join", "{\"paths\":[\"/games/proj\",\"media/a b.webm\"]}"));
  EXPECT_TRUE(answer.ok());
  EXPECT_EQ(answer.json, "\"/games/proj/media/a b.webm\"");
}

TEST_F(BridgeTest, MalformedMessagesAreRejectedWithAText) {
  // In turn: empty text, JSON that is not an object, text that is not JSON, no arguments, a
  // command that is not a string, and arguments given as an object where a string holding JSON is
  // required.
  for (const std::string text :
       {"", "null", "[object Object]", "{\"cmd\":\"load_wizard\"}", "{\"cmd\":1,\"args\":\"{}\"}",
        "{\"cmd\":\"load_wizard\",\"args\":{}}"}) {
    const CommandAnswer answer = call(text);
    EXPECT_FALSE(answer.ok()) << text;
    EXPECT_EQ(answer.json.front(), '"') << text;
  }
  const CommandAnswer bad_args = call(message("load_wizard", "{oops"));
  EXPECT_FALSE(bad_args.ok());
  // Only the beginning is compared, because the parser's own reason follows. The text is itself a
  // JSON string, hence the escaped quotes.
  EXPECT_EQ(bad_args.json.rfind("\"invalid arguments of command \\\"load_wizard\\\": ", 0), 0)
      << bad_args.json;
  EXPECT_TRUE(ran_.empty());
}

std::string tagged(std::string_view cmd, std::string_view tag) {
  return "{\"cmd\":" + json::quote(cmd) + ",\"args\":\"{}\",\"tag\":" + json::quote(tag) + "}";
}

std::string recall(std::string_view tag) { return "{\"recall\":" + json::quote(tag) + "}"; }

TEST_F(BridgeTest, TaggedRepliesAreKeptAndRecalledOnceMoreWithoutRunningTheCommandAgain) {
  KeptReplies kept;
  // The calls share one store, so a reply kept by one can be recalled by a later one.
  const auto answer = [&](const std::string& text, const Caller& caller = kMainPage) {
    return answer_bridge_message(text, caller, grants_, window_, run_command_, kept);
  };
  EXPECT_EQ(answer(tagged("load_wizard", "t1")), "{\"ok\":{\"meta\":{}}}");
  EXPECT_EQ(answer(tagged("bootstrap_runtime", "t2")), "{\"err\":{\"errors\":[\"a\",\"b\"]}}");
  EXPECT_EQ(answer(message("load_wizard")), "{\"ok\":{\"meta\":{}}}");  // untagged: not kept
  EXPECT_EQ(ran_.size(), 3U);

  // The outer "ok" says that the recall worked; inside it is the whole first reply, itself "ok" or
  // "err". An unknown tag is no error and yields null.
  EXPECT_EQ(answer(recall("t1")), "{\"ok\":{\"ok\":{\"meta\":{}}}}");
  EXPECT_EQ(answer(recall("t2")), "{\"ok\":{\"err\":{\"errors\":[\"a\",\"b\"]}}}");
  EXPECT_EQ(answer(recall("never sent")), "{\"ok\":null}");
  EXPECT_EQ(ran_.size(), 3U);
  // A page of another origin in the window cannot read them.
  const Caller remote{"main", "main", "http://127.0.0.1:8000/index.html"};
  EXPECT_EQ(answer(recall("t1"), remote).rfind("{\"err\":", 0), 0U);

  // A tag of the wrong form refuses the call before anything runs.
  for (const std::string& text :
       {std::string("{\"cmd\":\"load_wizard\",\"args\":\"{}\",\"tag\":7}"),
        tagged("load_wizard", ""), tagged("load_wizard", std::string(kMaxCallTag + 1, 'x')),
        std::string("{\"recall\":1}")}) {
    EXPECT_EQ(answer(text).rfind("{\"err\":\"malformed bridge message: ", 0), 0U) << text;
  }
  EXPECT_EQ(ran_.size(), 3U);
}

TEST(KeptReplies, KeepTheNewestOfEachTag) {
  KeptReplies kept;
  // The loop runs one past the capacity, so exactly one entry, the first, has to go.
  for (std::size_t i = 0; i <= KeptReplies::kKept; ++i) kept.keep("t" + std::to_string(i), "r");
  EXPECT_EQ(kept.find("t0"), nullptr);  // the oldest went
  ASSERT_NE(kept.find("t1"), nullptr);
  // Keeping a tag again replaces its reply and also moves it to the newest place.
  kept.keep("t1", "again");
  EXPECT_EQ(*kept.find("t1"), "again");
  kept.keep("u", "r");  // t1 is the newest but one now: t2 goes, not t1
  EXPECT_EQ(kept.find("t2"), nullptr);
  EXPECT_NE(kept.find("t1"), nullptr);
}

// The scheme matches in either letter case but must be whole and followed by "://". A longer
// scheme that begins the same, or the name further on in the address, counts as remote.
TEST(BridgeOrigin, OnlyThePageSchemeIsLocal) {
  EXPECT_EQ(origin_of_address("brackwell://localhost/index.html"), OriginKind::Local);
  EXPECT_EQ(origin_of_address("BRACKWELL://localhost/"), OriginKind::Local);
  EXPECT_EQ(origin_of_address("brackwell:index.html"), OriginKind::Remote);
  EXPECT_EQ(origin_of_address("brackwellx://localhost/"), OriginKind::Remote);
  EXPECT_EQ(origin_of_address("https://brackwell://"), OriginKind::Remote);
  EXPECT_EQ(origin_of_address("about:blank"), OriginKind::Remote);
  EXPECT_EQ(origin_of_address(""), OriginKind::Remote);
}

// A later part with a leading slash does not start over at the root. ".." at the root stays there,
// while in a relative path it may climb out: "a" with "../../b" gives "../b". Empty parts are
// skipped, and a result with nothing left is ".".
TEST(JoinPaths, NormalisesLexically) {
  struct Case {
    std::vector<std::string> parts;
    std::string joined;
  };
  const Case cases[] = {
      {{"/a/b", "c.png"}, "/a/b/c.png"},
      {{"/a/b/", "/c.png"}, "/a/b/c.png"},
      {{"/a/b", "./media/../c.png"}, "/a/b/c.png"},
      {{"a", "", "b"}, "a/b"},
      {{"/", ".."}, "/"},
      {{"a", "../../b"}, "../b"},
      {{"", ""}, "."},
      {{}, "."},
      {{"/a/b/", ""}, "/a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_paths(c.parts), c.joined);
}

}  // namespace
}  // namespace brackwell
