/*
 * Builds the program's fixed configuration and package information from the constants below, and
 * holds the parser for semantic-version text. app_config copies the version as plain text, while
 * package_info parses the same constant, so a malformed one comes to light only there, as an
 * error. Both return a fresh value on each call and share no state beyond the constants.
 */
#include "shell/app_config.hpp"

#include <algorithm>

#include <charconv>

namespace brackwell {

namespace {

constexpr std::string_view kProductName = "brackwell";
constexpr std::string_view kVersion = "0.1.0";
constexpr std::string_view kIdentifier = "dev.brackwell";
constexpr std::string_view kDescription = "Configuration wizard engine for modding projects";

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers, none empty; numeric ones without leading zeros when asked.
bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
  if (s.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!is_identifier_char(c)) return false;
    // Refuses "01" but keeps "0" and "0a", which is not a number.
    if (numeric_no_leading_zero && is_digits(part) && part.size() > 1 && part[0] == '0')
      return false;
    // The last identifier has no dot after it. Text ending in a dot goes round once more instead,
    // and its empty last part is refused.
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // A number too large for 64 bits, such as 18446744073709551616, sets ec and is refused rather
  // than wrapped.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

Result<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  const std::string invalid = "invalid semantic version \"" + std::string(text) + "\"";
  SemanticVersion v;
  std::string_view rest = text;
  // The build part is cut off before the search for a hyphen, because it may hold hyphens itself:
  // "1.0.0+a-b" has no pre-release part.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return Err{invalid};
    rest = rest.substr(0, plus);
  }
  if (auto minus = rest.find('-'); minus != std::string_view::npos) {
    v.pre = std::string(rest.substr(minus + 1));
    if (!valid_identifiers(v.pre, true)) return Err{invalid};
    rest = rest.substr(0, minus);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return Err{invalid};
    if (!parse_number(rest.substr(0, dot), *parts[i])) return Err{invalid};
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return v;
}

bool allows_every_local_file(const SecurityConfig& security) {
  const LocalFileScope& scope = security.local_file_scope;
  // Only the exact pattern "**" counts, and a single deny entry makes the answer false whatever it
  // matches.
  return security.local_file_protocol && scope.deny.empty() &&
         std::find(scope.allow.begin(), scope.allow.end(), "**") != scope.allow.end();
}

AppConfig app_config() {
  AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);
  config.windows.push_back(WindowConfig{});  // "main", with WindowConfig's defaults
  config.frontend_dist = "../dist";
  config.with_page_interface = true;
  config.security.local_file_protocol = true;
  config.security.local_file_scope.allow = {"**"};
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  return config;
}

Result<PackageInfo, std::string> package_info() {
  auto version = parse_semantic_version(kVersion);
  if (!version) return Err{std::move(version).error()};
  PackageInfo info;
  info.name = std::string(kProductName);
  info.version = std::move(version).value();
  info.authors = "";
  info.description = std::string(kDescription);
  info.package_name = std::string(kProductName);
  return info;
}

}  // namespace brackwell
