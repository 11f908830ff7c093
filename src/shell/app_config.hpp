// The application configuration and package information: the fixed description of the
// program that the desktop shell needs before it opens anything. Built into the program;
// nothing at run time changes it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace brackwell {

// major.minor.patch with optional "-pre" and "+build" parts.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // empty: no pre-release part
  std::string build;  // empty: no build part

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Strict semantic-version text: numbers without leading zeros, identifiers of ASCII
// letters, digits and hyphens, numeric pre-release identifiers without leading zeros.
Result<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

enum class WindowTheme { Light, Dark };

// One window, in the shell's own terms. An unset optional keeps the shell's behaviour
// (the system places the window, no largest size, the system's theme, the web view's
// own background).
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // inside the embedded page
  std::string title = "Brackwell";
  double width = 1280.0;
  double height = 960.0;
  std::optional<double> min_width = 900.0;
  std::optional<double> min_height = 640.0;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool fullscreen = true;
  bool visible = false;  // the page shows the window once it has started
  bool focus = true;
  bool focusable = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool content_protected = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool javascript_disabled = false;
  bool use_https_scheme = false;
  std::optional<WindowTheme> theme;
  std::optional<std::uint32_t> background_color;  // 0xRRGGBBAA
};

// The local-file protocol: which absolute paths the page may load.
struct LocalFileScope {
  std::vector<std::string> allow;  // glob patterns over paths; "**" is every path
  std::vector<std::string> deny;
  std::optional<bool> require_literal_leading_dot;  // unset: the shell's default
};

// True when the local-file protocol is on and its scope is every path: "**" allowed and
// nothing denied.
struct SecurityConfig;
bool allows_every_local_file(const SecurityConfig& security);

struct SecurityConfig {
  std::optional<std::string> content_security_policy;      // none: no policy is added
  std::optional<std::string> dev_content_security_policy;  // none, also in development
  bool freeze_prototype = false;
  bool local_file_protocol = true;
  LocalFileScope local_file_scope;
  std::vector<std::string> capabilities;  // none: grants are built beside the configuration
};

struct BundleConfig {
  std::vector<std::string> icons;  // packaging only; never opened at run time
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string frontend_dist;        // folder whose files are built into the program
  bool with_page_interface = true;  // the one injected page script defining the interface
  SecurityConfig security;
  BundleConfig bundle;
  std::map<std::string, std::string> plugins;  // empty
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The program's configuration: "brackwell" 0.1.0 "dev.brackwell", one window "main"
// ("Brackwell", 1280 x 960, at least 900 x 640, full screen, created hidden), page from
// "../dist", no content-security policy, local files in scope "**".
AppConfig app_config();

// The package information; its version text is parsed here, so a malformed one fails.
Result<PackageInfo, std::string> package_info();

}  // namespace brackwell
