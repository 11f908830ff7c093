/*
 * Decides which commands a page may call. build_grant_table compiles the window pattern and files
 * copies of one grant under the program and service commands; check_permission then looks a
 * request's key up in that table, denied grants first, and returns the allowed grants that fit the
 * caller's origin and labels. A key with no fitting grant is refused. GlobPattern does the
 * matching of labels and remote addresses. The manifests describe the program commands, but
 * check_permission does not read them.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace brackwell {

namespace {

// The commands of the shell's services that the window "main" is granted: those of the
// default permission sets of its nine built-in services plus seven single window
// permissions (center, close, set_fullscreen, set_min_size, set_size, set_title, show).
struct ServiceCommands {
  std::string_view service;
  // Bare names; build_grant_table adds the service, so "emit" under "event" is keyed "event:emit".
  std::initializer_list<std::string_view> commands;
  int grants_per_key;  // the path service is reached through two sets that both grant it
};

// The names run on as text, not one a line.
// clang-format off
const ServiceCommands kGrantedServices[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "shell_version"},
     1},
    {"event", {"emit", "emit_to", "listen", "unlisten"}, 1},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, 1},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"},
     1},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     2},
    {"resources", {"close"}, 1},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     1},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
     1},
    {"window",
     {"activity_name", "available_monitors", "center", "close", "current_monitor",
      "cursor_position", "get_all_windows", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier",
      "set_fullscreen", "set_min_size", "set_size", "set_title", "show", "theme", "title"},
     1},
};
// clang-format on

constexpr std::string_view kMainWindow = "main";

// An empty pattern list matches nothing, so a grant with neither windows nor webviews can never
// allow a call.
bool glob_match(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const GlobPattern& p) { return p.matches(label); });
}

bool origin_matches(const GrantOrigin& origin, const PermissionRequest& request) {
  if (origin.kind != request.origin) return false;
  // Local grants ignore the address; a remote grant without a pattern matches no page rather than
  // every page.
  if (origin.kind == OriginKind::Local) return true;
  return origin.url_pattern && origin.url_pattern->matches(request.url);
}

}  // namespace

std::string service_key(std::string_view service, std::string_view command) {
  std::string key(service);
  key += kServiceKeySeparator;
  key += command;
  return key;
}

std::string permission_identifier(std::string_view command) {
  std::string id = "allow-";
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

PermissionManifest app_permission_manifest(const std::vector<std::string>& program_commands) {
  PermissionManifest manifest;
  for (const std::string& command : program_commands) {
    CommandPermission permission;
    permission.identifier = permission_identifier(command);
    permission.allowed_commands = {command};
    manifest.permissions.emplace(permission.identifier, std::move(permission));
  }
  return manifest;
}

std::map<std::string, PermissionManifest> permission_manifests(
    const std::vector<std::string>& program_commands) {
  std::map<std::string, PermissionManifest> manifests;
  manifests.emplace(std::string(kAppManifestKey), app_permission_manifest(program_commands));
  return manifests;
}

// ---- GlobPattern --------------------------------------------------------------------

Result<GlobPattern, std::string> GlobPattern::compile(std::string_view pattern) {
  GlobPattern glob;
  glob.text_ = std::string(pattern);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    Token token{};
    if (c == '*') {
      // A run of stars means the same as one.
      if (!glob.tokens_.empty() && glob.tokens_.back().kind == Token::Kind::AnyRun) continue;
      token.kind = Token::Kind::AnyRun;
    } else if (c == '?') {
      token.kind = Token::Kind::AnyOne;
    } else if (c == '[') {
      token.kind = Token::Kind::Set;
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') {
        token.negated = true;
        ++j;
      }
      // A "]" right after the opening bracket is a member, not the end.
      const std::size_t first = j;
      while (j < pattern.size() && (pattern[j] != ']' || j == first)) {
        // Unsigned bytes keep the order right above 0x7F, where a plain char may be negative;
        // matches() compares unsigned too.
        auto lo = static_cast<unsigned char>(pattern[j]);
        auto hi = lo;
        // A "-" makes a range only with a member on both sides: "[a-c]" stores the pair a to c,
        // while "[a-]" stores "a" and "-" as single members. A single member is a range whose ends
        // are equal.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          hi = static_cast<unsigned char>(pattern[j + 2]);
          j += 2;
          if (hi < lo) return Err{"invalid range in glob pattern \"" + glob.text_ + "\""};
        }
        token.ranges.emplace_back(lo, hi);
        ++j;
      }
      if (j >= pattern.size())
        return Err{"unclosed character set in glob pattern \"" + glob.text_ + "\""};
      // Leaves i on the closing "]"; the loop's own step then moves past it.
      i = j;
    } else {
      token.kind = Token::Kind::Literal;
      token.literal = c;
    }
    glob.tokens_.push_back(std::move(token));
  }
  return glob;
}

// Walks text and tokens together. On a mismatch it goes back to the last star and lets that star
// take one byte more; earlier stars need no second try, as the last one can take up whatever they
// would have. For "a*ab" on "aaab", the star first takes nothing, "b" fails against the third "a",
// then the star takes one "a" and the rest matches.
bool GlobPattern::matches(std::string_view text) const {
  // Iterative matching with one backtrack point: the last "*" seen.
  std::size_t t = 0, p = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  auto one = [&](const Token& token, unsigned char ch) {
    switch (token.kind) {
      case Token::Kind::Literal: return static_cast<unsigned char>(token.literal) == ch;
      case Token::Kind::AnyOne: return true;
      case Token::Kind::Set: {
        bool in = std::any_of(token.ranges.begin(), token.ranges.end(),
                              [&](auto r) { return ch >= r.first && ch <= r.second; });
        return in != token.negated;
      }
      case Token::Kind::AnyRun: return false;
    }
    return false;
  };
  while (t < text.size()) {
    // The star must be tested before one(), which answers false for it. It starts out matching
    // nothing, so t stays put.
    if (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun) {
      star_p = p++;
      star_t = t;
    } else if (p < tokens_.size() && one(tokens_[p], static_cast<unsigned char>(text[t]))) {
      ++p;
      ++t;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      t = ++star_t;
    } else {
      // With no star to widen, this also refuses text left over after the last token: pattern
      // "main" does not match "main2".
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun) ++p;
  // The text is used up here. Trailing stars may match nothing, but another leftover token means
  // the text was too short, so "main?" fails on "main".
  return p == tokens_.size();
}

// ---- Grant table --------------------------------------------------------------------

Result<GrantTable, std::string> build_grant_table(
    const std::vector<std::string>& program_commands) {
  auto window = GlobPattern::compile(kMainWindow);
  if (!window) return Err{std::move(window).error()};
  // One grant is copied under each key. Its webviews list stays empty, so the window label alone
  // decides, and the table's denied map is left empty.
  CommandGrant grant;
  grant.origin.kind = OriginKind::Local;
  grant.windows.push_back(window.value());

  GrantTable table;
  for (const std::string& command : program_commands) table.allowed[command].push_back(grant);
  for (const ServiceCommands& service : kGrantedServices) {
    for (std::string_view command : service.commands) {
      auto& grants = table.allowed[service_key(service.service, command)];
      for (int i = 0; i < service.grants_per_key; ++i) grants.push_back(grant);
    }
  }
  return table;
}

// ---- Permission check ---------------------------------------------------------------

std::string not_allowed_text(std::string_view key) {
  return "command \"" + std::string(key) + "\" is not allowed";
}

Result<std::vector<CommandGrant>, std::string> check_permission(const GrantTable& table,
                                                                const PermissionRequest& request) {
  const std::string key(request.key);
  // A denied grant counts on origin alone; its window and webview patterns are not read, so it
  // refuses the key in every window.
  if (auto denied = table.denied.find(key); denied != table.denied.end()) {
    for (const CommandGrant& grant : denied->second)
      if (origin_matches(grant.origin, request)) return Err{not_allowed_text(key)};
  }
  std::vector<CommandGrant> matched;
  if (auto allowed = table.allowed.find(key); allowed != table.allowed.end()) {
    for (const CommandGrant& grant : allowed->second) {
      if (!origin_matches(grant.origin, request)) continue;
      // One matching label is enough. A local call from window "main" passes with any webview
      // label, because the built grants hold window patterns only.
      if (glob_match(grant.webviews, request.webview) || glob_match(grant.windows, request.window))
        matched.push_back(grant);
    }
  }
  // An unknown key ends here too and gets the same text as a denied one.
  if (matched.empty()) return Err{not_allowed_text(key)};
  return matched;
}

}  // namespace brackwell
