// Trimming by the Unicode White_Space property, as titles, descriptions and display names
// are trimmed.
#pragma once

#include <string_view>

namespace brackwell {

// `text` without the White_Space characters at both ends (bytes that are not UTF-8 are
// never white space).
std::string_view trim_white_space(std::string_view text);

}  // namespace brackwell
