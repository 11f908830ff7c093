// The part of a text that a message quotes: at most a given number of bytes, cut between
// two characters and marked where it was cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brackwell {

// How many bytes of a text from a file a message quotes at most.
inline constexpr std::size_t kExcerptBytes = 200;
// Stands where a quoted text was cut.
inline constexpr std::string_view kExcerptMark = "\xE2\x80\xA6";  // …

// `text` whole when it has at most `max_bytes` bytes; otherwise its longest beginning of at
// most `max_bytes` bytes that ends between two characters, followed by "…".
std::string text_excerpt(std::string_view text, std::size_t max_bytes = kExcerptBytes);

}  // namespace brackwell
