/*
 * Pins down the exact text the JSON writer gives for numbers, strings and whole documents, and
 * when two trees count as equal. Number and string cases call format_number and quote directly,
 * while parsed documents go through the compact and pretty printers. One rule ties the tests
 * together: a finite float is written so that it reads back as a float. Since equal tells 1 from
 * 1.0, the read-back test notices a float that turned into an integer.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "base/json.hpp"
#include "support/test_support.hpp"

namespace brackwell::json {
namespace {

Json doc(std::string_view text) { return test::expect_ok(parse(text), text); }

TEST(JsonWrite, FormatNumber) {
  // Neighbouring cases fix where the notation changes: 1e-5 is still written out while 9.99e-6
  // takes an exponent, and 9999999999999998.0 is written out while 1e16 is not. Whole numbers
  // written out keep ".0"; exponent forms have neither ".0" nor a plus sign. NaN and the
  // infinities have no JSON form and become null.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {5.0, "5.0"},
      {25.0, "25.0"},
      {1000.0, "1000.0"},
      {0.5, "0.5"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {1e-5, "0.00001"},
      {1.2345e-5, "0.000012345"},
      {9.99e-6, "9.99e-6"},
      {1e-6, "1e-6"},
      {-2.5e-7, "-2.5e-7"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {9.223372036854776e18, "9.223372036854776e18"},
      {1e300, "1e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {123456.789, "123456.789"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
}

TEST(JsonWrite, FormatNumberRoundTripsRandomDoubles) {
  std::mt19937_64 rng(20261216);
  for (int k = 0; k < 100000; ++k) {
    // Random bits, not a random range, so that tiny, huge, subnormal and negative values all can
    // occur.
    double v = std::bit_cast<double>(rng());
    // About one pattern in 2048 is a NaN or an infinity; those are written as null and cannot
    // round trip.
    if (!std::isfinite(v)) continue;
    std::string text = format_number(v);
    double back = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_TRUE(ec == std::errc() && p == text.data() + text.size()) << text;
    // Compares bits because == would let -0.0 come back as 0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
    // The text is itself JSON and reads back as a float.
    auto tree = parse_tree(text);
    ASSERT_TRUE(tree.ok()) << text;
    ASSERT_EQ(tree.value().kind(), Node::Kind::Float) << text;
  }
}

TEST(JsonWrite, StringEscapes) {
  EXPECT_EQ(quote("a\"b\\c/d"), R"("a\"b\\c/d")");
  EXPECT_EQ(quote("\b\f\n\r\t"), R"("\b\f\n\r\t")");
  // The length is given because the text starts with a NUL, which would otherwise end it at once.
  // Byte 0x7f is not escaped, unlike those below 0x20.
  EXPECT_EQ(quote(std::string("\x00\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\x7f\"");
  EXPECT_EQ(quote("\xC3\xA9\xF0\x9F\x98\x80"), "\"\xC3\xA9\xF0\x9F\x98\x80\"");
}

TEST(JsonWrite, CompactAndPretty) {
  Json d =
      doc(R"({"b": [1, -2, 2.5, 100.0, true, null, "x"], "a": {}, "c": [], "d": {"e": [[]]}})");
  // The source names b before a, but the printed keys are sorted; 100.0 stays a float.
  EXPECT_EQ(dump_compact(d),
            R"({"a":{},"b":[1,-2,2.5,100.0,true,null,"x"],"c":[],"d":{"e":[[]]}})");
  EXPECT_EQ(dump_pretty(d),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    -2,\n"
            "    2.5,\n"
            "    100.0,\n"
            "    true,\n"
            "    null,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"c\": [],\n"
            "  \"d\": {\n"
            "    \"e\": [\n"
            "      []\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(dump_pretty(Json::object()), "{}");
  EXPECT_EQ(dump_pretty(Json("a\nb")), "\"a\\nb\"");
  EXPECT_EQ(dump_compact(Json(std::numeric_limits<double>::quiet_NaN())), "null");
  // Keys sort by bytes, not by letter case.
  EXPECT_EQ(dump_compact(doc(R"({"b":1,"B":2,"\u00e9":3,"a":4})")),
            "{\"B\":2,\"a\":4,\"b\":1,\"\xC3\xA9\":3}");
}

TEST(JsonWrite, OrderedRecordsKeepDeclaredOrder) {
  // "2" must stay before "10": sorting by bytes, as the other printer tests expect, would swap
  // them.
  OrderedJson record = OrderedJson::object();
  record["version"] = 1u;
  record["bindings"] = OrderedJson::object();
  record["bindings"]["2"] = 40u;
  record["bindings"]["10"] = 1.5;
  EXPECT_EQ(dump_compact(record), R"({"version":1,"bindings":{"2":40,"10":1.5}})");
  EXPECT_EQ(dump_pretty(record),
            "{\n  \"version\": 1,\n  \"bindings\": {\n    \"2\": 40,\n    \"10\": 1.5\n  }\n}");
}

TEST(JsonWrite, PrettyTextReadsBackEqual) {
  Json d = doc(R"({"k": [1, 1.0, -1, 1e300, -0.0, {"x": "\u0001\""}], "e": 5e-324})");
  auto back = parse(dump_pretty(d));
  ASSERT_TRUE(back.ok());
  // This catches 1.0 printed as 1, but not a lost sign on -0.0, since equal treats both zeros
  // alike; the round-trip test covers that sign.
  EXPECT_TRUE(equal(back.value(), d));
}

TEST(JsonEqual, KindExact) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"1.0", "1e0", true},
      {"1", "-1", false},
      {"-1", "-1", true},
      {"-1", "-1.0", false},
      {"0", "-0", false},
      {"0.0", "-0.0", true},
      {"\"a\"", "\"a\"", true},
      {"\"a\"", "\"A\"", false},
      {"null", "false", false},
      {"true", "true", true},
      {"[1, 2]", "[1, 2]", true},
      {"[1, 2]", "[2, 1]", false},
      {"[1]", "[1, 1]", false},
      {R"({"a": 1, "b": [2]})", R"({"b": [2], "a": 1})", true},
      {R"({"a": 1})", R"({"a": 1, "b": 2})", false},
      {R"({"a": 1})", R"({"b": 1})", false},
      {R"({"a": {"b": [1, {"c": 2.5}]}})", R"({"a": {"b": [1, {"c": 2.5}]}})", true},
      {R"({"a": {"b": [1, {"c": 2.5}]}})", R"({"a": {"b": [1, {"c": 2}]}})", false},
      {"{}", "[]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equal(doc(c.a), doc(c.b)), c.equal) << c.a << " vs " << c.b;
    // The swapped call shows that order does not matter. A comparison that only looked up the left
    // side's keys would accept {"a": 1} against {"a": 1, "b": 2}.
    EXPECT_EQ(equal(doc(c.b), doc(c.a)), c.equal) << c.b << " vs " << c.a;
  }
  // Integers made in code compare by value with parsed ones, whichever integer type holds them.
  EXPECT_TRUE(equal(Json(5), doc("5")));
  EXPECT_TRUE(equal(Json(-5), doc("-5")));
  EXPECT_FALSE(equal(Json(5), doc("5.0")));
  // Both hold the same 64 bits, so a comparison that cast one integer type to the other would call
  // them equal.
  EXPECT_FALSE(equal(Json(-1), Json(std::numeric_limits<std::uint64_t>::max())));
}

}  // namespace
}  // namespace brackwell::json
