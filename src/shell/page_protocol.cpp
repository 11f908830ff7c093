/*
 * Turns the path of a page request into a built-in asset and its media type. serve_page_request
 * asks candidate_keys for the possible keys, takes the first one the asset source holds and lets
 * media_type_for judge its bytes, then the path asked for. address_path leaves escapes alone,
 * while candidate_keys and media_type_for do their own percent-decoding, so a caller must not
 * decode a path first. No state is kept between calls.
 */
#include "shell/page_protocol.hpp"

#include <vector>

#include "base/relative_path.hpp"

namespace brackwell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

bool looks_like_html(std::string_view content) {
  std::size_t i = 0;
  if (content.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // byte order mark
  while (i < content.size() && (content[i] == ' ' || content[i] == '\t' || content[i] == '\n' ||
                                content[i] == '\r' || content[i] == '\f')) {
    ++i;
  }
  const std::string_view rest = content.substr(i);
  return starts_with_nocase(rest, "<!doctype html") || starts_with_nocase(rest, "<html");
}

// The extension of the last part of a decoded path, lower case; "" when it has none.
std::string extension_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name whose only dot comes first has no extension: "/.css" gives "", while "/a.min.css" gives
  // "css".
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = ascii_lower(c);
  return ext;
}

}  // namespace

std::string address_path(std::string_view address) {
  std::string_view rest = address;
  const std::size_t end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  const std::size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos) {
    rest = rest.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
  }
  const std::size_t colon = rest.find(':');
  // A colon ends a scheme only when no slash comes before it; with no slash at all, find gives
  // npos, which is larger than any position. "x:a/b" gives "a/b", "/a:b" stays whole.
  if (colon != std::string_view::npos && rest.find('/') > colon) rest = rest.substr(colon + 1);
  return std::string(rest);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" at its very end decodes to "A", while "%4" is
    // copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string> candidate_keys(std::string_view request_path) {
  std::string_view path = request_path;
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }

  std::string key;
  for (std::string_view part : split_path(decoded)) {
    // Empty and "." parts add nothing to the key: "//a/./b" becomes "/a/b".
    if (part.empty() || part == ".") continue;
    key += '/';
    key += part;
  }
  if (key.empty()) key = "/index.html";  // a path of separators only names the root

  // For "/docs/" these are "/docs", "/docs.html", "/docs/index.html" and "/index.html"; the last
  // lets a path that names no file get the start page.
  return {key, key + ".html", key + "/index.html", "/index.html"};
}

std::string media_type_for(std::string_view request_path, std::string_view content) {
  const auto has = [&](std::string_view magic, std::size_t at = 0) {
    // The size test must come first, since substr throws when `at` lies past the end.
    return content.size() >= at + magic.size() && content.substr(at, magic.size()) == magic;
  };
  if (has("\xFF\xD8\xFF")) return "image/jpeg";
  if (has("\x89PNG\r\n\x1A\n")) return "image/png";
  if (has("GIF87a") || has("GIF89a")) return "image/gif";
  if (has("RIFF") && has("WEBP", 8)) return "image/webp";
  // Tested before the extension because candidate_keys falls back to the index page: a missing
  // "/x.css" answered with an HTML document is then sent as text/html, not text/css.
  if (looks_like_html(content)) return "text/html";

  const std::string ext = extension_of(percent_decode(request_path));
  if (ext == "css") return "text/css";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  return "text/html";  // "html", "htm" and every path without a known extension
}

std::optional<ServedFile> serve_page_request(const AssetSource& assets,
                                             std::string_view request_path) {
  for (std::string& key : candidate_keys(request_path)) {
    if (std::optional<std::string> bytes = assets.get(key)) {
      std::string type = media_type_for(request_path, *bytes);
      return ServedFile{std::move(key), std::move(*bytes), std::move(type)};
    }
  }
  return std::nullopt;
}

}  // namespace brackwell
