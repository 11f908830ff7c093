/*
 * Checks which paths is_relative_path accepts: dots within names pass, while whole ".." parts
 * fail.
 */
#include "shell/relative_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brackwell {
namespace {

TEST(RelativePath, DotsSeparatorsDrivesAndNul) {
  for (const std::string good : {"..x.json", "a/.../b.json", "a..", "./x.json", "a//b.json"}) {
    EXPECT_TRUE(is_relative_path(good)) << good;
  }
  // The explicit length keeps the NUL inside the string.
  for (const std::string& bad : std::vector<std::string>{"", "/a", "\\a", "a:b", "..", "a/../b", "a\\..\\b", "a/..", std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_relative_path(bad)) << bad;
  }
}

}  // namespace
}  // namespace brackwell
