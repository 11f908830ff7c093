// The TOML document reader: the library's own errors, and the nesting bound checked before
// the library sees the text, each a message of line, column, source line and marker.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/toml_record.hpp"

namespace brackwell::toml_record {
namespace {

// The reader's message, or "" when the text parses.
std::string error_of(const std::string& text) {
  auto read = parse_document(text);
  return read ? std::string() : read.error();
}

// The last line of a message: the problem itself.
std::string problem_of(const std::string& message) {
  const auto end = message.rfind('\n');
  return end == std::string::npos ? message : message.substr(end + 1);
}

const std::string kMeta = "meta = { title = \"T\" }\n";

TEST(ParseDocument, DocumentErrorsComeFromTheTomlParser) {
  for (const std::string text : {"[meta]\ntitle = \"a\"\ntitle = \"b\"\n",  // repeated key
                                 "[meta]\ntitle = \"a\"\n[meta]\nx = 1\n",  // table defined twice
                                 "[meta\n",                                 // broken syntax
                                 "[[steps]]\nid = \"a\"\nid = \"a\"\n"}) {  // repeat with no meta
    const std::string message = error_of(text);
    EXPECT_EQ(message.rfind("TOML parse error at line ", 0), 0u) << text << "\n" << message;
  }
}

// `piece` `n` times, joined by `separator`.
std::string repeated(const std::string& piece, int n, const std::string& separator = "") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i == 0 ? "" : separator) + piece;
  return out;
}

const std::string kTooDeep =
    "exceeded maximum nesting depth of 128 levels of keys, tables and values";

struct NestingCase {
  std::string name;
  std::string text;  // read after kMeta
  bool too_deep = false;
  friend void PrintTo(const NestingCase& c, std::ostream* os) { *os << c.name; }
};

class ParseDocumentNesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P(ParseDocumentNesting, KeysTablesAndValuesNestAtMost128Levels) {
  const NestingCase& c = GetParam();
  const std::string message = error_of(kMeta + c.text);
  EXPECT_EQ(problem_of(message), c.too_deep ? kTooDeep : "") << message.substr(0, 400);
}

std::vector<NestingCase> nesting_cases() {
  auto arrays = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  auto tables = [](int n) { return repeated("{ a = ", n) + "1" + std::string(n, '}'); };
  const std::string deep_line = "y = " + arrays(128) + "\n";  // one level too deep
  return {
      // Each key part, header part, array and inline table is one level.
      {"dotted_key_128", repeated("k", 128, ".") + " = 1\n"},
      {"dotted_key_129", repeated("k", 129, ".") + " = 1\n", true},
      {"dotted_key_50000", repeated("a", 50000, ".") + " = 1\n", true},
      {"quoted_and_spaced_parts",
       repeated("\"k\"", 64, " . ") + "." + repeated("'k'", 65, ".") + " = 1\n", true},
      {"table_header_128", "[" + repeated("t", 128, ".") + "]\n"},
      {"table_header_129", "[" + repeated("t", 129, ".") + "]\n", true},
      {"array_of_tables_header_127", "[[" + repeated("t", 127, ".") + "]]\n"},
      {"array_of_tables_header_128", "[[" + repeated("t", 128, ".") + "]]\n", true},
      {"key_under_header",
       "[" + repeated("t", 64, ".") + "]\n" + repeated("k", 64, ".") + " = 1\n"},
      {"key_under_header_too_deep",
       "[" + repeated("t", 64, ".") + "]\n" + repeated("k", 65, ".") + " = 1\n", true},
      {"header_resets_the_depth",
       "[" + repeated("t", 100, ".") + "]\n[u]\n" + repeated("k", 127, ".") + " = 1\n"},
      {"arrays_127", "x = " + arrays(127) + "\n"},
      {"arrays_128", "x = " + arrays(128) + "\n", true},
      {"arrays_over_lines", "x = [\n" + repeated("[\n", 127) + std::string(128, ']') + "\n", true},
      {"unclosed_arrays", "x = " + std::string(20000, '['), true},
      {"inline_tables_63", "x = " + tables(63) + "\n"},  // each table and its key: two levels
      {"inline_tables_64", "x = " + tables(64) + "\n", true},
      {"inline_tables_50000", "x = " + tables(50000) + "\n", true},
      {"dotted_keys_in_inline_tables",
       "[t]\nx = [{ " + repeated("a", 60, ".") + " = { " + repeated("b", 64, ".") + " = 1 } }]\n",
       true},
      {"closed_values_do_not_add_up", "x = [" + repeated(arrays(100), 50, ", ") + "]\ny = { a = " +
                                          tables(50) + ", b = " + tables(50) + " }\n"},
      // Brackets, dots and quotes inside strings and comments are not nesting.
      {"brackets_in_strings",
       "a = \"" + std::string(500, '[') + "\"\nb = '" + std::string(500, '{') +
           "'\n"
           "c = \"\"\"\n" +
           std::string(500, '[') + "\n\"\"\"\nd = '''" + std::string(500, '[') + "'''\n"},
      {"dots_in_quoted_keys",
       "\"" + std::string(500, '.') + "\" = 1\n'" + std::string(400, '.') + "' = 2\n"},
      {"dots_in_values", "x = [" + repeated("1.5", 500, ", ") + "]\ny = 1979-05-27T07:32:00.999\n"},
      {"brackets_in_comments",
       "# " + std::string(500, '[') + "\nx = 1 # " + std::string(500, '{') + "\n"},
      // Strings end where TOML ends them, so a deep line after them is still seen.
      {"after_escaped_quotes", "a = \"\\\"[\\\\\"\n" + deep_line, true},
      {"after_multiline_basic_with_quotes", "a = \"\"\"x\"\"y\\\"\"\"\"\"\"\n" + deep_line, true},
      {"after_multiline_literal_with_quotes", "a = '''x''y''''\n" + deep_line, true},
      {"after_literal_with_backslash", "a = 'x\\'\n" + deep_line, true},
      {"after_comment_with_quote", "a = 1 # \"\n" + deep_line, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseDocumentNesting, ::testing::ValuesIn(nesting_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ParseDocument, TooDeepNestingIsMarkedWhereItBegins) {
  EXPECT_EQ(error_of(kMeta + "x = " + std::string(128, '[') + "\n"),
            "TOML parse error at line 2, column 132\n"
            "  |\n"
            "2 | x = " +
                std::string(128, '[') +
                "\n"
                "  | " +
                std::string(131, ' ') + "^\n" + kTooDeep);
}

}  // namespace
}  // namespace brackwell::toml_record
