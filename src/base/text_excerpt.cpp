#include "base/text_excerpt.hpp"

namespace brackwell {

std::string text_excerpt(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  // Back to the start of the character that the cut would split (at most three bytes).
  while (end > 0 && max_bytes - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = max_bytes;  // not UTF-8 there
  std::string out(text.substr(0, end));
  out.append(kExcerptMark);
  return out;
}

}  // namespace brackwell
