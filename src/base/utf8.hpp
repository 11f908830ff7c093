// Well-formed UTF-8: the test, and the repair that every text shown to the page passes.
#pragma once

#include <string>
#include <string_view>

namespace brackwell {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool is_utf8(std::string_view text);

// `text` with each maximal ill-formed subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace brackwell
