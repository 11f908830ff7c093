// Which commands a page may call: the program's permission manifest "__app-acl__", the
// resolved grant table of the window "main", and the check the desktop shell runs on
// every call from a page before anything else sees it. Fixed at build time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace brackwell {

// ---- Command keys -------------------------------------------------------------------
//
// A program command is keyed by its bare name ("load_wizard"); a command of one of the
// shell's services by "<service>:<command>" ("window:set_title"). Program command names
// never contain a colon, so the two kinds of key can never meet.

inline constexpr char kServiceKeySeparator = ':';

// "<service>:<command>".
std::string service_key(std::string_view service, std::string_view command);

// ---- Permission manifests -----------------------------------------------------------

// Allowed and denied scope values of a permission (JSON values).
struct PermissionScopes {
  std::optional<std::vector<json::Json>> allow;
  std::optional<std::vector<json::Json>> deny;
};

struct CommandPermission {
  std::string identifier;
  std::optional<std::uint64_t> version;  // positive when present
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  PermissionScopes scope;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct DefaultPermissionSet {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<DefaultPermissionSet> default_permission;
  std::map<std::string, CommandPermission> permissions;  // by identifier
  std::map<std::string, PermissionSet> permission_sets;  // by identifier
  std::optional<json::Json> global_scope_schema;
};

inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// "allow-" and the command name with hyphens for underscores ("allow-load-wizard").
std::string permission_identifier(std::string_view command);

// The program's manifest: one permission per program command, nothing else.
PermissionManifest app_permission_manifest(const std::vector<std::string>& program_commands);

// The manifests by key; the program's under "__app-acl__". The shell may add its own.
std::map<std::string, PermissionManifest> permission_manifests(
    const std::vector<std::string>& program_commands);

// ---- Glob patterns over labels and addresses ----------------------------------------

// A compiled glob pattern that must match a whole text, case-sensitively: "*" any run of
// characters, "?" one character, "[abc]", "[a-z]", "[!a-z]" one of (or none of) a set.
class GlobPattern {
 public:
  // Fails with the reason on an unclosed "[...]" set or a reversed range ("[z-a]").
  static Result<GlobPattern, std::string> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum class Kind { Literal, AnyRun, AnyOne, Set } kind;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;
  };
  std::string text_;
  std::vector<Token> tokens_;
};

// ---- Grant table --------------------------------------------------------------------

enum class OriginKind { Local, Remote };

// Where a grant holds: the program's own embedded pages, or remote pages whose address
// matches the pattern.
struct GrantOrigin {
  OriginKind kind = OriginKind::Local;
  std::optional<GlobPattern> url_pattern;  // Remote only
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::uint64_t> scope_id;  // key into GrantTable::command_scopes
};

struct GrantTable {
  std::map<std::string, std::vector<CommandGrant>> allowed;  // by key, byte order
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, PermissionScopes> command_scopes;
  std::map<std::string, PermissionScopes> global_scopes;  // by service name
  bool check_program_commands = true;
};

// The grants of the window "main": the program commands given and the commands of the
// shell's services, each for local pages in windows matching "main"; the path service's
// keys carry two identical grants each. Fails only if a pattern doesn't compile.
Result<GrantTable, std::string> build_grant_table(const std::vector<std::string>& program_commands);

// ---- Permission check ---------------------------------------------------------------

// One call from a page, as the shell sees it.
struct PermissionRequest {
  std::string_view key;      // program command name or "<service>:<command>"
  std::string_view window;   // label of the window holding the calling web view
  std::string_view webview;  // label of the calling web view
  OriginKind origin = OriginKind::Local;
  std::string_view url;  // the calling page's address (read for Remote only)
};

// The text the shell answers a refused call with; names the key.
std::string not_allowed_text(std::string_view key);

// The shell runs this on every page call before the dispatcher or a service sees it.
// Refused when a denied grant of the key matches the origin; otherwise allowed when an
// allowed grant of the key matches the origin and its window patterns match the window
// label or its webview patterns the webview label (whole label, case-sensitive); keys
// compare byte for byte. Allowed: the grants that matched. Refused:
// not_allowed_text(key), to be answered as a rejection holding that one JSON string.
Result<std::vector<CommandGrant>, std::string> check_permission(const GrantTable& table,
                                                                const PermissionRequest& request);

}  // namespace brackwell
