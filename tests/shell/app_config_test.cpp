/*
 * Pins the program's built-in settings to exact values, so a changed default has to be changed
 * here as well. The same settings feed two other checks: the package facts, whose version must
 * come out as parsed numbers, and the rule deciding whether a page may read any local file. The
 * version parser is also tried on its own with well-formed and malformed texts.
 */
#include "shell/app_config.hpp"

#include <gtest/gtest.h>

namespace brackwell {
namespace {

TEST(AppConfig, DescribesTheProgramAndItsOneWindow) {
  const AppConfig c = app_config();
  EXPECT_EQ(c.product_name, "brackwell");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "dev.brackwell");
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_TRUE(c.with_page_interface);
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Brackwell");
  EXPECT_EQ(w.width, 1280.0);
  EXPECT_EQ(w.height, 960.0);
  EXPECT_EQ(w.min_width, 900.0);
  EXPECT_EQ(w.min_height, 640.0);
  // These fields are read as conditions, so one that holds a value fails the line; the window has
  // no upper size, fixed position, theme or background colour.
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y || w.theme || w.background_color);
  EXPECT_TRUE(w.fullscreen);
  // The window starts hidden and stays unseen until something shows it.
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);
  EXPECT_TRUE(w.focus && w.focusable && w.shadow && w.drag_drop_enabled);
  EXPECT_FALSE(w.zoom_hotkeys_enabled || w.use_https_scheme || w.javascript_disabled ||
               w.transparent || w.maximized || w.incognito || w.content_protected);

  EXPECT_FALSE(c.security.content_security_policy || c.security.dev_content_security_policy);
  EXPECT_FALSE(c.security.freeze_prototype);
  EXPECT_TRUE(c.security.local_file_protocol);
  EXPECT_EQ(c.security.local_file_scope.allow, std::vector<std::string>{"**"});
  EXPECT_TRUE(c.security.local_file_scope.deny.empty());
  // Unset is different from false here: the scope leaves the choice open.
  EXPECT_FALSE(c.security.local_file_scope.require_literal_leading_dot.has_value());
  EXPECT_EQ(c.bundle.icons.size(), 5u);
  EXPECT_TRUE(c.plugins.empty());
}

TEST(PackageInfo, CarriesTheParsedVersion) {
  auto info = package_info();
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info.value().name, "brackwell");
  EXPECT_EQ(info.value().package_name, "brackwell");
  EXPECT_EQ(info.value().authors, "");
  EXPECT_EQ(info.value().description, "Configuration wizard engine for modding projects");
  EXPECT_EQ(info.value().version, (SemanticVersion{0, 1, 0, "", ""}));
}

TEST(SemanticVersion, ParsesStrictly) {
  // The first "+" begins the build part, so the hyphen in "build-7" starts no pre-release. In
  // "0.0.0-a-b" only the first hyphen separates, which leaves "a-b".
  EXPECT_EQ(parse_semantic_version("1.22.333-rc.1+build-7").value(),
            (SemanticVersion{1, 22, 333, "rc.1", "build-7"}));
  EXPECT_EQ(parse_semantic_version("0.0.0-a-b").value(), (SemanticVersion{0, 0, 0, "a-b", ""}));
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0+", "1.0.0-01",
                          "1.0.0-a..b", "v1.0.0", "1.0.0 ", "1.x.0", "-1.0.0"})
    EXPECT_FALSE(parse_semantic_version(bad).ok()) << bad;
}

// Three things must hold together: the protocol is on, "**" is allowed and nothing is denied. One
// denied folder is enough to turn the answer to false.
TEST(AppConfig, LocalFilesAreGrantedOnlyForTheWholeScope) {
  struct Case {
    bool protocol;
    std::vector<std::string> allow, deny;
    bool every;
  };
  const Case cases[] = {
      {true, {"**"}, {}, true},
      {false, {"**"}, {}, false},
      {true, {"/games/**"}, {}, false},
      {true, {"**"}, {"/home/**"}, false},
      {true, {}, {}, false},
  };
  for (const Case& c : cases) {
    SecurityConfig security;
    security.local_file_protocol = c.protocol;
    security.local_file_scope.allow = c.allow;
    security.local_file_scope.deny = c.deny;
    EXPECT_EQ(allows_every_local_file(security), c.every) << c.protocol << " " << c.allow.size();
  }
  EXPECT_TRUE(allows_every_local_file(app_config().security));
}

}  // namespace
}  // namespace brackwell
