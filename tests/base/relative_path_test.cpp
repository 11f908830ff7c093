#include "base/relative_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brackwell {
namespace {

TEST(RelativePath, DotsSeparatorsDrivesAndNul) {
  for (const std::string good : {"..x.json", "a/.../b.json", "a..", "./x.json", "a//b.json"}) {
    EXPECT_TRUE(is_relative_path(good)) << good;
  }
  for (const std::string& bad : std::vector<std::string>{
           "", "/a", "\\a", "a:b", "..", "a/../b", "a\\..\\b", "a/..", std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_relative_path(bad)) << bad;
  }
}

// The longest text a system path holds, and the longest part, in bytes; slashes and
// backslashes both end a part.
TEST(RelativePath, TextsASystemPathCouldHold) {
  std::string longest;
  while (longest.size() + 256 <= 4096) longest += std::string(255, 'a') + "/";
  longest += std::string(4096 - longest.size(), 'b');
  ASSERT_EQ(longest.size(), 4096u);
  EXPECT_TRUE(fits_system_path(longest));
  EXPECT_FALSE(fits_system_path(longest + "b"));
  EXPECT_TRUE(fits_system_path("x/" + std::string(255, 'n')));
  EXPECT_FALSE(fits_system_path("x/" + std::string(256, 'n')));
  EXPECT_FALSE(fits_system_path(std::string(256, 'n') + "\\x"));
  EXPECT_TRUE(fits_system_path(std::string(255, 'n') + "\\" + std::string(255, 'n')));
}

// The one name of every spelling of a file; a text that is not relative keeps its spelling
// (backslashes aside), so it is refused as written.
TEST(RelativePath, NormalisedNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mod_config/vexa_gear.json", "mod_config/vexa_gear.json"},
      {"./mod_config/vexa_gear.json", "mod_config/vexa_gear.json"},
      {"mod_config//vexa_gear.json", "mod_config/vexa_gear.json"},
      {"mod_config/./vexa_gear.json", "mod_config/vexa_gear.json"},
      {R"(.\mod_config\.\\vexa_gear.json\)", "mod_config/vexa_gear.json"},
      {"././a/./", "a"},
      {".", ""},
      {"./", ""},
      {"..x/.../a..", "..x/.../a.."},
      {"/x.json", "/x.json"},
      {R"(\x.json)", "/x.json"},
      {"a/../x.json", "a/../x.json"},
      {R"(.\a\..\x.json)", "./a/../x.json"},
      {"C:./x.json", "C:./x.json"},
      {"", ""},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(normalised_relative_path(text), name) << text;
}

// Every piece between separators, empty ones included; the separators are the caller's.
TEST(RelativePath, SplitIntoParts) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(split_path(""), (Parts{""}));
  EXPECT_EQ(split_path("a"), (Parts{"a"}));
  EXPECT_EQ(split_path(R"(/a//b\c/)"), (Parts{"", "a", "", "b", "c", ""}));
  EXPECT_EQ(split_path(R"(a\b/c)", "/"), (Parts{R"(a\b)", "c"}));
}

}  // namespace
}  // namespace brackwell
