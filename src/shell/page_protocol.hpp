// The page protocol: which built-in file answers a request of the web view, and as what.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_assets.hpp"

namespace brackwell {

// The scheme under which the shell serves the built-in page; pages of this scheme are the
// program's own (the "local" origin of the permission check).
inline constexpr std::string_view kPageScheme = "brackwell";

struct ServedFile {
  std::string key;         // the table key that answered, such as "/index.html"
  std::string bytes;       // decoded content
  std::string media_type;  // such as "text/css"
};

// The path part of an address ("brackwell://localhost/a/b?q#f" → "/a/b"), still escaped.
std::string address_path(std::string_view address);

// Percent-decodes `text`; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The key candidates for a request path, in the order they are tried: one trailing "/"
// removed, percent-decoded, empty → "index.html", parts split on "/" or "\" and joined as
// "/a/b"; then that key, key + ".html", key + "/index.html", "/index.html".
std::vector<std::string> candidate_keys(std::string_view request_path);

// The media type of a served file: from its content when that tells (JPEG, PNG, GIF,
// WebP, an HTML document), else from the extension of the requested path; a path without
// a known extension is answered as "text/html".
std::string media_type_for(std::string_view request_path, std::string_view content);

// The first candidate the source holds, with its media type; nothing when even
// "/index.html" is absent (the shell then answers not found).
std::optional<ServedFile> serve_page_request(const AssetSource& assets,
                                             std::string_view request_path);

}  // namespace brackwell
