// The bounds a TOML text is measured against before the library reads it: the parts of its
// table headers and dotted keys, counted wherever they stand.
#include "base/toml_bounds.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/toml_record.hpp"

namespace brackwell::toml_record {
namespace {

TEST(TomlBounds, EveryPartOfAHeaderOrADottedKeyCounts) {
  struct Case {
    std::string text;
    std::size_t parts;  // what the text holds
  };
  const Case cases[] = {
      {"a = 1\nb = { c = 2 }\n", 0},
      {"[a]\n[[b]]\n", 2},
      {"[a.b]\n[[c.d.e]]\nf = 1\n", 5},
      {"[ a . \"b.c\" ]\n", 2},
      {"a.b = 1\n", 2},
      {"a = { b.c = 1, d = 2 }\n", 2},
      {"a = [ { b.c.d = 1 }, { e = 1 } ]\n", 3},
      {"\"a.b\" = 1\n'c.d' = 2\n", 0},
      // Strings and comments hold neither headers nor keys.
      {"s = \"[x.y]\"\n# [p.q]\nm = '''\n[r.s]\nt.u = 1\n'''\n", 0},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(find_past_bounds(c.text, kMaxNesting, c.parts)) << c.text;
    if (c.parts == 0) continue;
    const auto past = find_past_bounds(c.text, kMaxNesting, c.parts - 1);
    ASSERT_TRUE(past) << c.text;
    EXPECT_EQ(past->bound, PastBound::Bound::KeyParts) << c.text;
  }
}

TEST(TomlBounds, TheHeaderOrKeyThatPassesTheCountIsWhereItStarts) {
  const auto header = find_past_bounds("[a]\n  [[b.c]]\n", kMaxNesting, 2);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->where, (toml::source_position{2, 3}));
  const auto key = find_past_bounds("[a]\nx = { y.z = 1 }\n", kMaxNesting, 2);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->where, (toml::source_position{2, 7}));
}

// A document of as many parts as the bound is read; one part more is refused before the
// library sees it, the message naming the bound and marking where it is passed.
TEST(TomlBounds, ADocumentPastTheKeyPartsIsRefusedBeforeParsing) {
  std::string text;
  for (std::size_t i = 0; i < kMaxKeyParts; ++i) text += "[[a]]\n";
  auto at_bound = parse_document(text);
  ASSERT_TRUE(at_bound.ok()) << at_bound.error().substr(0, 300);
  EXPECT_EQ(at_bound.value()["a"].as_array()->size(), kMaxKeyParts);

  auto past = parse_document(text + "x.y = 1\n");
  ASSERT_FALSE(past.ok());
  const std::string line = std::to_string(kMaxKeyParts + 1);
  EXPECT_EQ(past.error().rfind("TOML parse error at line " + line + ", column 1\n", 0), 0u)
      << past.error();
  EXPECT_NE(past.error().find("exceeded maximum of 50000 parts of table headers and dotted keys"),
            std::string::npos)
      << past.error();
}

}  // namespace
}  // namespace brackwell::toml_record
