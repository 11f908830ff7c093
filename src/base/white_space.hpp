// The Unicode White_Space property: trimming by it, as titles, descriptions and display
// names are trimmed, and the test for a text of nothing else.
#pragma once

#include <string_view>

namespace brackwell {

// `text` without the White_Space characters at both ends (bytes that are not UTF-8 are
// never white space).
std::string_view trim_white_space(std::string_view text);

// True when every character of the UTF-8 `text` has the Unicode White_Space property
// (also for the empty text).
bool is_unicode_blank(std::string_view text);

}  // namespace brackwell
