/*
 * Checks how permission requests are decided, from a grant table and manifests built out of the
 * program's command names down to the glob patterns inside a grant. The tests first pin the
 * contents of the real table, then send requests through check_permission, which yields the
 * matching grants or an error text. Deny rules, remote addresses and webview patterns do not occur
 * in the real table, so one test builds a small table by hand for them. The last tests tie the key
 * format to the keys used by the page.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "main/dispatch_command.hpp"
#include "support/page_interface_keys.hpp"

namespace brackwell {
namespace {

// Built on the first call and then shared by the tests that ask for it, which is why it is handed
// out as a const reference.
const GrantTable& table() {
  static const GrantTable t = [] {
    auto built = build_grant_table(command_names());
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
  }();
  return t;
}

PermissionRequest local_main(std::string_view key) {
  return PermissionRequest{key, "main", "main", OriginKind::Local,
                           "brackwell://localhost/index.html"};
}

TEST(GrantTable, HoldsTheKeysAndGrantsOfTheMainWindow) {
  const GrantTable& t = table();
  // 105 keys are the 6 program commands plus the 99 service keys counted further down. A newly
  // granted command changes this number and the ones derived from it.
  EXPECT_EQ(t.allowed.size(), 105u);
  std::size_t grants = 0;
  for (const auto& [key, list] : t.allowed) {
    ASSERT_FALSE(list.empty()) << key;
    grants += list.size();
    for (const CommandGrant& g : list) {
      EXPECT_EQ(g.origin.kind, OriginKind::Local) << key;
      ASSERT_EQ(g.windows.size(), 1u) << key;
      EXPECT_EQ(g.windows[0].text(), "main");
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_FALSE(g.scope_id.has_value());
    }
    const bool path_key = key.starts_with("path:");
    // Path keys carry two grants each, which is why a request for path:join below matches 2 and
    // not 1.
    EXPECT_EQ(list.size(), path_key ? 2u : 1u) << key;
  }
  // 97 keys with one grant and 8 path keys with two give 97 + 16 = 113.
  EXPECT_EQ(grants, 113u);
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_TRUE(t.global_scopes.empty());
  EXPECT_TRUE(t.check_program_commands);

  const std::vector<std::string> commands = command_names();
  for (const std::string& command : commands) EXPECT_TRUE(t.allowed.count(command));
  // Every other key is one of the shell's service keys.
  std::size_t services = 0;
  std::map<std::string, int> per_service;
  for (const auto& [key, list] : t.allowed) {
    // Program commands were all found in the table just above, so skipping them leaves exactly the
    // service keys.
    if (std::find(commands.begin(), commands.end(), key) != commands.end()) continue;
    auto colon = key.find(':');
    // Stops here without a colon, since substr would otherwise count the whole key as a service
    // name.
    ASSERT_NE(colon, std::string::npos) << key;
    ++per_service[key.substr(0, colon)];
    ++services;
  }
  EXPECT_EQ(services, 99u);
  const std::map<std::string, int> expected = {{"app", 8},   {"event", 4},   {"image", 5},
                                               {"menu", 22}, {"path", 8},    {"resources", 1},
                                               {"tray", 12}, {"webview", 4}, {"window", 35}};
  // Comparing whole maps also catches a service that is missing or not expected, which the total
  // of 99 alone could hide.
  EXPECT_EQ(per_service, expected);
}

TEST(PermissionManifest, OnePermissionPerProgramCommand) {
  const auto manifests = permission_manifests(command_names());
  ASSERT_EQ(manifests.count("__app-acl__"), 1u);
  const PermissionManifest& m = manifests.at("__app-acl__");
  EXPECT_FALSE(m.default_permission.has_value());
  EXPECT_TRUE(m.permission_sets.empty());
  EXPECT_FALSE(m.global_scope_schema.has_value());
  const std::map<std::string, std::string> expected = {
      {"allow-apply-outputs", "apply_outputs"},   {"allow-bootstrap-runtime", "bootstrap_runtime"},
      {"allow-load-controls", "load_controls"},   {"allow-load-wizard", "load_wizard"},
      {"allow-reset-controls", "reset_controls"}, {"allow-save-keybinds", "save_keybinds"}};
  // Equal sizes together with the lookup of every expected identifier prove that there is no extra
  // permission. A missing identifier makes at() throw, which fails the test.
  ASSERT_EQ(m.permissions.size(), expected.size());
  for (const auto& [id, command] : expected) {
    const CommandPermission& p = m.permissions.at(id);
    EXPECT_EQ(p.identifier, id);
    EXPECT_EQ(p.allowed_commands, std::vector<std::string>{command});
    EXPECT_TRUE(p.denied_commands.empty());
    EXPECT_FALSE(p.version || p.description || p.platforms || p.scope.allow || p.scope.deny);
  }
}

TEST(PermissionCheck, DecidesByKeyOriginAndWindow) {
  struct Case {
    std::string key;
    std::string window;
    std::string webview;
    OriginKind origin;
    bool allowed;
    // Number of grants returned with an allowed decision; it is not read for refused rows.
    std::size_t matched;
  };
  // The refused rows each miss by one thing: a key that is not granted, a remote origin, another
  // window, or a near spelling. Case, a hyphen for an underscore and a trailing space all count as
  // differences, so keys are compared exactly.
  const Case cases[] = {
      {"load_wizard", "main", "main", OriginKind::Local, true, 1},
      {"save_keybinds", "main", "anything", OriginKind::Local, true, 1},  // webview plays no part
      {"path:join", "main", "main", OriginKind::Local, true, 2},
      {"window:set_size", "main", "main", OriginKind::Local, true, 1},
      {"window:center", "main", "main", OriginKind::Local, true, 1},
      {"tray:new", "main", "main", OriginKind::Local, true, 1},
      {"window:hide", "main", "main", OriginKind::Local, false, 0},
      {"window:set_position", "main", "main", OriginKind::Local, false, 0},
      {"load_wizard", "main", "main", OriginKind::Remote, false, 0},
      {"window:close", "main", "main", OriginKind::Remote, false, 0},
      {"load_wizard", "other", "main", OriginKind::Local, false, 0},
      {"load_wizard", "Main", "main", OriginKind::Local, false, 0},
      {"load_wizard", "main2", "main", OriginKind::Local, false, 0},
      {"Load_wizard", "main", "main", OriginKind::Local, false, 0},
      {"load-wizard", "main", "main", OriginKind::Local, false, 0},
      {"load_wizard ", "main", "main", OriginKind::Local, false, 0},
      {"", "main", "main", OriginKind::Local, false, 0},
      {"join", "main", "main", OriginKind::Local, false, 0},  // a service command needs its service
  };
  for (const Case& c : cases) {
    // Local rows carry this web address too and still pass, which shows that a grant for local
    // origins does not look at the address.
    PermissionRequest r{c.key, c.window, c.webview, c.origin, "https://example.com/"};
    auto decision = check_permission(table(), r);
    EXPECT_EQ(decision.ok(), c.allowed) << c.key << " / " << c.window;
    if (decision.ok()) {
      EXPECT_EQ(decision.value().size(), c.matched) << c.key;
    } else {
      // The message repeats the key as requested, so the empty key gives: command "" is not
      // allowed.
      EXPECT_EQ(decision.error(), "command \"" + c.key + "\" is not allowed");
    }
  }
}

TEST(PermissionCheck, DenyComesFirstAndRemoteGrantsMatchTheirAddress) {
  auto main = GlobPattern::compile("main").value();
  auto site = GlobPattern::compile("https://mods.example/*").value();
  // The fields in order are the origin with its optional address pattern, the window patterns, the
  // webview patterns and the scope id.
  CommandGrant local{{OriginKind::Local, std::nullopt}, {main}, {}, std::nullopt};
  CommandGrant remote{{OriginKind::Remote, site}, {main}, {}, std::nullopt};
  CommandGrant by_webview{{OriginKind::Local, std::nullopt},
                          {},
                          {GlobPattern::compile("view-*").value()},
                          std::nullopt};
  GrantTable t;
  t.allowed["a"] = {local, remote};
  // Key "a" is allowed for both origins but denied for the remote one, so the result shows both
  // that a deny wins over an allow and that it reaches no further than its own origin.
  t.denied["a"] = {remote};
  t.allowed["b"] = {remote};
  t.allowed["c"] = {by_webview};

  // The window is "main" in every request, so the cases for "c" differ only in the webview. Its
  // refusal for webview "main" shows that an empty window list matches no window, not every
  // window.
  auto ask = [&](std::string_view key, OriginKind o, std::string_view url,
                 std::string_view webview = "main") {
    return check_permission(t, {key, "main", webview, o, url}).ok();
  };
  EXPECT_TRUE(ask("a", OriginKind::Local, ""));                          // the deny is remote only
  EXPECT_FALSE(ask("a", OriginKind::Remote, "https://mods.example/x"));  // denied though allowed
  EXPECT_TRUE(ask("b", OriginKind::Remote, "https://mods.example/page"));
  EXPECT_FALSE(ask("b", OriginKind::Remote, "https://other.example/page"));
  EXPECT_FALSE(ask("b", OriginKind::Local, ""));
  EXPECT_TRUE(ask("c", OriginKind::Local, "", "view-1"));  // a webview pattern alone suffices
  EXPECT_FALSE(ask("c", OriginKind::Local, "", "main"));
}

TEST(GlobPattern, MatchesWholeLabelsCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // A pattern must cover the whole text: "a*b*c" fails on "aXbYcZ" because the Z after the last c
  // is left over. A star may match nothing and also crosses a slash, a question mark needs exactly
  // one character, and a closing bracket placed first in a class is an ordinary member of it.
  const Case cases[] = {
      {"main", "main", true},     {"main", "mainx", false},  {"main", "xmain", false},
      {"main", "Main", false},    {"main", "", false},       {"*", "", true},
      {"*", "anything", true},    {"ma*", "main", true},     {"*in", "main", true},
      {"m?in", "main", true},     {"m?in", "min", false},    {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false}, {"[mn]ain", "nain", true}, {"[!m]ain", "main", false},
      {"[!m]ain", "xain", true},  {"w[0-9]", "w7", true},    {"w[0-9]", "wx", false},
      {"**", "a/b", true},        {"[]]", "]", true},
  };
  for (const Case& c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(glob.ok()) << c.pattern;
    EXPECT_EQ(glob.value().matches(c.text), c.matches) << c.pattern << " on " << c.text;
  }
  // An unclosed class and a range that runs backwards are refused at compile time, so they cannot
  // turn into patterns that quietly match nothing.
  for (const char* bad : {"[abc", "x[", "[z-a]", "[!"})
    EXPECT_FALSE(GlobPattern::compile(bad).ok()) << bad;
}

TEST(ServiceKeys, NeverMeetProgramCommands) {
  EXPECT_EQ(service_key("window", "close"), "window:close");
  for (const auto& [key, grants] : table().allowed) {
    const std::vector<std::string> commands = command_names();
    const bool program = std::find(commands.begin(), commands.end(), key) != commands.end();
    // Comparing two bools with NE demands that exactly one holds: a key is either a program
    // command without a colon or a service key with one. A command name containing a colon would
    // blur the two.
    EXPECT_NE(program, key.find(':') != std::string::npos) << key;
  }
  EXPECT_EQ(permission_identifier("bootstrap_runtime"), "allow-bootstrap-runtime");
}

// The startup context tests look for the same key list in the page script, so together they show
// that the keys named there are also granted.
TEST(ServiceKeys, PageOperationsMapToGrantedKeys) {
  for (std::string_view key : test::kPageInterfaceKeys) {
    EXPECT_TRUE(check_permission(table(), local_main(key)).ok()) << key;
  }
}

}  // namespace
}  // namespace brackwell
