#include "base/text_excerpt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brackwell {
namespace {

// A text longer than the bound is cut between two characters and marked; a shorter one is
// kept byte for byte.
TEST(TextExcerpt, CutsBetweenCharactersAndMarksTheCut) {
  const std::string cut = "\xE2\x80\xA6";
  struct Case {
    std::string text;
    std::size_t bound;
    std::string excerpt;
  };
  const std::vector<Case> cases = {
      {"", 0, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc" + cut},
      {"ab\xC3\xA9", 3, "ab" + cut},  // é would be split
      {"a\xE2\x82\xAC"
       "b",
       3, "a" + cut},  // € would be split
      {"\xF0\x9D\x84\x9E"
       "x",
       3, cut},  // a four-byte character
      {"\xF0\x9D\x84\x9E"
       "x",
       4, "\xF0\x9D\x84\x9E" + cut},
      {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80" + cut},  // not UTF-8: cut at the bound
  };
  for (const Case& c : cases) EXPECT_EQ(text_excerpt(c.text, c.bound), c.excerpt) << c.text;
  EXPECT_EQ(text_excerpt(std::string(kExcerptBytes, 'x')), std::string(kExcerptBytes, 'x'));
  EXPECT_EQ(text_excerpt(std::string(kExcerptBytes + 1, 'x')),
            std::string(kExcerptBytes, 'x') + cut);
}

}  // namespace
}  // namespace brackwell
