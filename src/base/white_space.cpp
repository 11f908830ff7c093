/*
 * Trims a UTF-8 text by decoding one character at a time at each end and testing its code point.
 * The front loop moves forward until it meets a character that is not white space or bytes that do
 * not decode; the back loop then works in reverse, bounded by where the front one stopped. The
 * result is a view into the caller's text, so it is valid only as long as that text is.
 */
#include "base/white_space.hpp"

#include <cstddef>
#include <cstdint>

namespace brackwell {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the well-formed UTF-8 sequence at `text[at]` and its code point;
// 0 when the bytes there are not one.
std::size_t decode_at(std::string_view text, std::size_t at, char32_t& code) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t value = 0;
  if (b0 < 0x80) return code = b0, 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, value = b0 & 0x1F;
  else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, value = b0 & 0x0F;
  else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, value = b0 & 0x07;
  else return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  // Overlong forms must fail here: E0 80 A0 decodes to 0x20 and would otherwise be trimmed as a
  // space.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code = value;
  return length;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t code = 0;
    const std::size_t length = decode_at(text, begin, code);
    if (length == 0 || !is_white_space(code)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character (at most four bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    char32_t code = 0;
    const std::size_t length = decode_at(text, start, code);
    // The character must end exactly at `end`. With "a", 20, 80 the step back stops at the space,
    // whose length 1 differs from the 2 bytes up to the end, so the stray byte and the space
    // before it both stay.
    if (length != end - start || !is_white_space(code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_unicode_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace brackwell
