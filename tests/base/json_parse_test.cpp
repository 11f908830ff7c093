/*
 * Checks the JSON reader from text to tree to document. Fixed inputs pin the exact error messages
 * with their line and column, the kind given to each number, the positions kept in the tree and
 * the nesting limit. A last test damages valid texts at random and requires either a positioned
 * error or a document that survives being written and read again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "base/json.hpp"

namespace brackwell::json {
namespace {

// Returns "(parsed)" for accepted text, which equals no expected message, so wrongly accepted
// input shows up as an ordinary mismatch.
std::string parse_error(std::string_view text) {
  auto r = parse_tree(text);
  return r.ok() ? "(parsed)" : r.error();
}

struct ErrorCase {
  const char* text;
  const char* message;
};

TEST(JsonParse, ErrorMessagesAndPositions) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n{}", "trailing characters at line 3 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\t\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1e400]", "number out of range at line 1 column 7"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru e", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1]\r\n ]", "trailing characters at line 2 column 2"},
      {"// c\n{}", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.message) << "input: " << c.text;
  }
}

TEST(JsonParse, KindsAndValues) {
  auto r = parse_tree(
      " [0, 18446744073709551615, -1, -9223372036854775808, -9223372036854775809,"
      " 18446744073709551616, 1.0, 1e0, -0, 2.5E-3, 1e-400, true, false, null, "
      "\"\\u00e9\\ud83d\\ude00\\/\"]\t");
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& items = r.value().items();
  // The count guards the indexing below; a failed ASSERT leaves the test before any element is
  // touched.
  ASSERT_EQ(items.size(), 15u);
  using K = Node::Kind;
  // An integer without fraction or exponent is Unsigned if it fits 64 bits, or Negative if it has
  // a minus sign and fits the signed range. Everything else becomes Float, so 1.0 and 1e0 are
  // floats despite their whole values.
  EXPECT_EQ(items[0].kind(), K::Unsigned);
  EXPECT_EQ(items[1].kind(), K::Unsigned);
  EXPECT_EQ(items[1].unsigned_value(), 18446744073709551615u);
  EXPECT_EQ(items[2].kind(), K::Negative);
  EXPECT_EQ(items[2].negative_value(), -1);
  EXPECT_EQ(items[3].kind(), K::Negative);
  EXPECT_EQ(items[3].negative_value(), INT64_MIN);
  // One below the smallest signed value no longer fits, so it becomes the nearest double instead
  // of failing.
  EXPECT_EQ(items[4].kind(), K::Float);
  EXPECT_EQ(items[4].float_value(), -9223372036854775809.0);
  // One above the largest unsigned value takes the same path.
  EXPECT_EQ(items[5].kind(), K::Float);
  EXPECT_EQ(items[5].float_value(), 18446744073709551616.0);
  EXPECT_EQ(items[6].kind(), K::Float);
  EXPECT_EQ(items[7].kind(), K::Float);
  // An integer cannot hold a negative zero, so `-0` is read as Float. The sign bit is tested
  // because -0.0 compares equal to 0.0.
  EXPECT_EQ(items[8].kind(), K::Float);
  EXPECT_TRUE(std::signbit(items[8].float_value()));
  EXPECT_EQ(items[9].float_value(), 2.5e-3);
  EXPECT_EQ(items[10].kind(), K::Float);
  // A number too small for a double becomes zero, whereas one too large, such as 1e400, is an
  // error.
  EXPECT_EQ(items[10].float_value(), 0.0);
  EXPECT_EQ(items[11].kind(), K::Bool);
  EXPECT_TRUE(items[11].boolean());
  EXPECT_EQ(items[12].kind(), K::Bool);
  EXPECT_EQ(items[13].kind(), K::Null);
  EXPECT_EQ(items[14].kind(), K::String);
  EXPECT_EQ(items[14].text(), "\xC3\xA9\xF0\x9F\x98\x80/");
}

TEST(JsonParse, PositionsAndMembersInSourceOrder) {
  auto r = parse_tree("{\n  \"b\": 1,\n  \"a\": [true],\n  \"b\": \"x\"\n}");
  ASSERT_TRUE(r.ok()) << r.error();
  const Node& root = r.value();
  // The tree keeps both members named "b"; repeats are merged only when it is turned into a
  // document.
  ASSERT_EQ(root.members().size(), 3u);
  EXPECT_EQ(root.members()[0].name, "b");
  EXPECT_EQ(root.members()[1].name, "a");
  EXPECT_EQ(root.members()[2].name, "b");
  EXPECT_EQ(root.members()[0].name_end.line, 2u);
  // `name_end` is the closing quote of the name: in `  "b"` that is column 5.
  EXPECT_EQ(root.members()[0].name_end.column, 5u);
  const Node& arr = root.members()[1].value;
  EXPECT_EQ(arr.start().line, 3u);
  // In `  "a": [true],` the opening bracket is column 8, `before` is the column just ahead of it,
  // and `end` is the closing bracket at 13.
  EXPECT_EQ(arr.start().column, 8u);
  EXPECT_EQ(arr.before().column, 7u);
  EXPECT_EQ(arr.end().column, 13u);
  EXPECT_EQ(root.members()[2].value.end().column, 10u);
  EXPECT_EQ(root.end().line, 5u);
  EXPECT_EQ(root.end().column, 1u);
  EXPECT_EQ(root.start().column, 1u);
  // Nothing comes before the root, so its `before` column is 0.
  EXPECT_EQ(root.before().column, 0u);

  Json doc = to_document(root);
  EXPECT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc["b"], "x");  // the later repeat wins
}

TEST(JsonParse, DepthLimit) {
  // Builds `depth` arrays inside one another, so the bracket at column n opens level n. The limit
  // error at column 129 therefore means that 128 levels are allowed.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_tree(nested(kMaxDepth)).ok());
  EXPECT_EQ(parse_error(nested(kMaxDepth + 1)), "recursion limit exceeded at line 1 column 129");
  std::string objects;
  // The loop includes `kMaxDepth`, so it opens one object too many. None is closed, so the limit
  // must be reported before the end of input is.
  for (std::size_t k = 0; k <= kMaxDepth; ++k) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects).substr(0, 24), "recursion limit exceeded");
  // The reader must stop at the 129th bracket however long the text is, which keeps its nesting
  // bounded.
  EXPECT_EQ(parse_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 129");
  auto deep = parse(nested(kMaxDepth));
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(dump_compact(deep.value()), nested(kMaxDepth));
  EXPECT_EQ(dump_pretty(deep.value()).size() > 0, true);
}

TEST(JsonParse, DocumentKinds) {
  auto r = parse(R"({"u": 1, "n": -1, "f": 1.0, "z": {}})");
  ASSERT_TRUE(r.ok());
  const Json& d = r.value();
  EXPECT_TRUE(d["u"].is_number_unsigned());
  // `is_number_integer` can hold for unsigned numbers as well, so the second test is what shows
  // that -1 is kept as signed.
  EXPECT_TRUE(d["n"].is_number_integer() && !d["n"].is_number_unsigned());
  EXPECT_TRUE(d["f"].is_number_float());
  EXPECT_TRUE(d["z"].is_object());
}

}  // namespace
}  // namespace brackwell::json

namespace brackwell::json {
namespace {

// Random damage to valid texts: the reader either fails with a positioned message or reads a
// document that writes and reads back equal. Run under the sanitizers this also guards memory use.
TEST(JsonParse, DamagedTextsFailCleanly) {
  const std::string seeds[] = {
      R"({"a": [1, -2, 3.5e10, true, false, null], "b": {"c": "x\u00e9\ud83d\ude00\n"}, "d": []})",
      R"([["jump", 4294967295, null, "t"], {"slot": 1, "id": "a\\b\"c"}])",
      "  {\"k\":\r\n\t[0.00001, 1e-7, -0, 18446744073709551616]}  ",
  };
  // The fixed start value makes each run produce the same texts, so a failure can be repeated.
  std::uint64_t state = 42;
  auto next = [&state] {
    // The multiplication wraps modulo 2^64 by design. The shift keeps the high bits, as the low
    // bits of such a generator repeat after short periods.
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33);
  };
  // Mixes JSON's own punctuation, digits and letters with single bytes of multi-byte characters,
  // so edits can break both the grammar and the encoding.
  const char alphabet[] = "{}[]\",:\\u0123456789eE.-+ \n\ttrfnalsx\xC3\xA9\xFF";
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[round % 3];
    int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      // `at` may equal the text's length. That is valid for inserting, but the replacing and
      // erasing cases must check for it. The added 1 also avoids a division by zero for an empty
      // text.
      std::size_t at = next() % (text.size() + 1);
      // The subtraction leaves out the terminating zero of the literal.
      char c = alphabet[next() % (sizeof alphabet - 1)];
      switch (next() % 3) {
        case 0:
          if (at < text.size()) text[at] = c;
          break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default:
          // Removes one to three bytes; `erase` stops at the end of the text by itself.
          if (at < text.size()) text.erase(at, 1 + next() % 3);
          break;
      }
    }
    auto r = parse(text);
    if (!r.ok()) {
      ASSERT_NE(r.error().find(" at line "), std::string::npos) << text;
      continue;
    }
    // Reads back the indented form and later compares the compact form, so both writers take part
    // in the round trip. Comparing texts also catches a difference that `equal` might let through.
    auto back = parse(dump_pretty(r.value()));
    ASSERT_TRUE(back.ok()) << text;
    ASSERT_TRUE(equal(back.value(), r.value())) << text;
    ASSERT_EQ(dump_compact(back.value()), dump_compact(r.value())) << text;
  }
}

}  // namespace
}  // namespace brackwell::json
