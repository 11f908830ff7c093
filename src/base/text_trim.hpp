// Trimming by the Unicode White_Space property, as titles, descriptions and display names
// are trimmed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brackwell {

// `text` without the White_Space characters at both ends (bytes that are not UTF-8 are
// never white space).
std::string_view trim_white_space(std::string_view text);

// How many bytes of a text from a file a message quotes at most.
inline constexpr std::size_t kExcerptBytes = 200;
// Stands where a quoted text was cut.
inline constexpr std::string_view kExcerptMark = "\xE2\x80\xA6";  // …

// `text` whole when it has at most `max_bytes` bytes; otherwise its longest beginning of at
// most `max_bytes` bytes that ends between two characters, followed by "…".
std::string text_excerpt(std::string_view text, std::size_t max_bytes = kExcerptBytes);

}  // namespace brackwell
