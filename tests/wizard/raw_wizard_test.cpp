// read_raw_wizard: the record forms of the wizard file (table, positional, date-time),
// field kinds and the one message of the first problem.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"
#include "wizard/raw_wizard.hpp"

namespace brackwell {
namespace {

// The reader's message, or "" when the text reads.
std::string error_of(const std::string& text) {
  // A read that succeeds gives "", the same as an empty message would, so a test that expects a
  // failure has to compare with a non-empty text or check for emptiness first.
  auto read = read_raw_wizard(text);
  return read ? std::string() : read.error();
}

// The last line of a message: the problem itself.
std::string problem_of(const std::string& message) {
  // A newline inside a quoted value is shown as backslash and n (case text_escaped_in_message), so
  // the last real newline is the one that ends the marker line. A message without any newline, ""
  // included, comes back whole.
  const auto end = message.rfind('\n');
  return end == std::string::npos ? message : message.substr(end + 1);
}

RawWizard read_ok(const std::string& text) { return test::expect_ok(read_raw_wizard(text), text); }

// Written as an inline table on the root, not under a [meta] header, so that a line added after
// it, such as `steps = [1]`, is still a root key. After a header the same line would become a key
// of meta.
const std::string kMeta = "meta = { title = \"T\" }\n";
// A step with one given option element `option`, inside an inline array.
std::string with_option(const std::string& option) {
  // The step has its id and question, so the first problem can come only from `option`. The inline
  // array lets `option` be a value of any kind, such as a text, a date-time or an array, which a
  // [[steps.options]] block could not hold.
  return kMeta + "[[steps]]\nid = \"s\"\nquestion = \"Q\"\noptions = [" + option + "]\n";
}
// Gives the option the three keys its table form must have (id, label, image), so a failure comes
// from `write` and not from the option around it.
std::string with_write(const std::string& write) {
  return with_option("{ id = \"o\", label = \"L\", image = \"\", writes = [" + write + "] }");
}

// One text and the problem it must give. The name becomes the end of the googletest name, so it
// must be unique in the list and made of letters, digits and underscores.
struct ProblemCase {
  std::string name;
  std::string text;
  std::string problem;  // the last line of the message
  // Named by its case name only, so the test names stay the same from build to build.
  friend void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }
};

class ReaderProblem : public ::testing::TestWithParam<ProblemCase> {};

// Compares the problem line alone, so the cases need not repeat the position and the source
// excerpt; the Reader tests below check those. Each case expects a non-empty problem, so a text
// that wrongly reads gives "" and fails here.
TEST_P(ReaderProblem, FirstProblemIsReported) {
  const ProblemCase& c = GetParam();
  EXPECT_EQ(problem_of(error_of(c.text)), c.problem) << c.text;
}

// Three kinds of message are expected: "invalid type" for a value of the wrong kind, "invalid
// value" for an integer outside the field's range (-1 for u64), and "missing field". A date-time
// counts as a table without any known key where a record is expected, so a step given as one lacks
// `id`; where a text or a sequence is expected it is an invalid type.
std::vector<ProblemCase> problem_cases() {
  // Ends inside the step's table, so a line that a case adds becomes a key of this step.
  // `[steps.options]` after it makes options a single table where an array of tables is expected.
  const std::string step = "[[steps]]\nid = \"s\"\nquestion = \"Q\"\n";
  // Keys are read as they stand in the text, and absent ones are looked for after that. So `id =
  // 5` without a question reports the integer 5, and a bad id in a [[steps]] block is reported
  // before a bad title in a [meta] block that follows it.
  return {
      // The document and the root.
      {"empty_file", "", "missing field `meta`"},
      {"only_steps", "steps = []\n", "missing field `meta`"},
      {"meta_text", "meta = \"x\"\n", "invalid type: string \"x\", expected struct RawMeta"},
      {"meta_integer", "meta = 3\n", "invalid type: integer `3`, expected struct RawMeta"},
      {"meta_float", "meta = 1.5\n", "invalid type: floating point `1.5`, expected struct RawMeta"},
      {"meta_boolean", "meta = true\n", "invalid type: boolean `true`, expected struct RawMeta"},
      {"steps_single_table", kMeta + "[steps]\nid = \"a\"\n",
       "invalid type: map, expected a sequence"},
      {"steps_text", "steps = \"a\"\n" + kMeta, "invalid type: string \"a\", expected a sequence"},
      {"steps_date_time", "steps = 1979-05-27\n" + kMeta,
       "invalid type: date-time `1979-05-27`, expected a sequence"},
      {"step_integer", kMeta + "steps = [1]\n",
       "invalid type: integer `1`, expected struct RawStep"},
      {"step_date_time", kMeta + "steps = [1979-05-27T07:32:00Z]\n", "missing field `id`"},
      // Table form: document order, first missing key in declared order, bad value first.
      {"step_without_id_and_question", kMeta + "[[steps]]\noptions = []\n", "missing field `id`"},
      {"step_without_question", kMeta + "[[steps]]\nid = \"a\"\n", "missing field `question`"},
      {"step_bad_id_before_missing_question", kMeta + "[[steps]]\nid = 5\n",
       "invalid type: integer `5`, expected a string"},
      {"document_order_not_sorted_order", kMeta + "[[steps]]\nquestion = 1\nid = 2\n",
       "invalid type: integer `1`, expected a string"},
      {"meta_after_steps_order", "[[steps]]\nid = 7\n[meta]\ntitle = 8\n",
       "invalid type: integer `7`, expected a string"},
      // Field kinds.
      {"title_array", "[meta]\ntitle = [\"a\"]\n", "invalid type: sequence, expected a string"},
      {"title_table", "[meta]\ntitle = { a = 1 }\n", "invalid type: map, expected a string"},
      {"title_date_time", "[meta]\ntitle = 07:32:00\n",
       "invalid type: date-time `07:32:00`, expected a string"},
      {"fade_negative", "[meta]\npreview_fade_in_ms = -1\n",
       "invalid value: integer `-1`, expected u64"},
      {"fade_float", "[meta]\npreview_fade_in_ms = 500.0\n",
       "invalid type: floating point `500.0`, expected u64"},
      {"fade_text", "[meta]\npreview_fade_out_ms = \"500\"\n",
       "invalid type: string \"500\", expected u64"},
      {"letterbox_number", "[meta]\npreview_letterbox_step_id = 1\n",
       "invalid type: integer `1`, expected a string"},
      {"options_single_table", kMeta + step + "[steps.options]\nid = \"o\"\n",
       "invalid type: map, expected a sequence"},
      {"output_text", kMeta + step + "output = \"x\"\n",
       "invalid type: string \"x\", expected struct OutputSugar"},
      {"output_without_file", kMeta + step + "output = { path = \"p\" }\n", "missing field `file`"},
      {"output_without_path", kMeta + step + "output = { file = \"f\" }\n", "missing field `path`"},
      {"output_date_time", kMeta + step + "output = 1979-05-27\n", "missing field `file`"},
      {"step_show_if_array", kMeta + step + "show_if = [\"a\"]\n",
       "invalid type: sequence, expected a map"},
      {"step_show_if_text", kMeta + step + "show_if = \"a\"\n",
       "invalid type: string \"a\", expected a map"},
      {"option_text", with_option("\"o\""),
       "invalid type: string \"o\", expected struct RawOption"},
      {"option_without_image", with_option("{ id = \"o\", label = \"L\" }"),
       "missing field `image`"},
      {"option_without_label_and_image", with_option("{ id = \"o\" }"), "missing field `label`"},
      {"option_date_time", with_option("1979-05-27"), "missing field `id`"},
      {"option_label_number", with_option("{ id = \"o\", label = 3, image = \"\" }"),
       "invalid type: integer `3`, expected a string"},
      {"option_fade_negative",
       with_option("{ id = \"o\", label = \"L\", image = \"\", preview_fade_out_ms = -1 }"),
       "invalid value: integer `-1`, expected u64"},
      {"option_fade_float",
       with_option("{ id = \"o\", label = \"L\", image = \"\", preview_fade_out_ms = 250.0 }"),
       "invalid type: floating point `250.0`, expected u64"},
      {"darken_text",
       with_option("{ id = \"o\", label = \"L\", image = \"\", preview_still_darken = \"1\" }"),
       "invalid type: string \"1\", expected f64"},
      {"presets_value_number",
       with_option("{ id = \"o\", label = \"L\", image = \"\", presets = { s = 1 } }"),
       "invalid type: integer `1`, expected a string"},
      {"presets_array", with_option("{ id = \"o\", label = \"L\", image = \"\", presets = [] }"),
       "invalid type: sequence, expected a map"},
      {"option_show_if_text",
       with_option("{ id = \"o\", label = \"L\", image = \"\", show_if = \"s\" }"),
       "invalid type: string \"s\", expected a map"},
      {"writes_table",
       with_option("{ id = \"o\", label = \"L\", image = \"\", writes = { file = \"f\" } }"),
       "invalid type: map, expected a sequence"},
      {"write_boolean", with_write("true"),
       "invalid type: boolean `true`, expected struct WriteOp"},
      {"write_without_file", with_write("{ path = \"p\" }"), "missing field `file`"},
      {"write_date_time", with_write("1979-05-27T07:32:00"), "missing field `file`"},
      {"write_value_boolean", with_write("{ file = \"f\", value = true }"),
       "invalid type: boolean `true`, expected a string"},
      {"write_value_number", with_write("{ file = \"f\", value = 1 }"),
       "invalid type: integer `1`, expected a string"},
      {"write_add_text", with_write("{ file = \"f\", add = \"m\" }"),
       "invalid type: string \"m\", expected a sequence"},
      {"write_remove_number_element", with_write("{ file = \"f\", remove = [\"a\", 2] }"),
       "invalid type: integer `2`, expected a string"},
      {"text_escaped_in_message", "meta = \"a\\\"b\\\\c\\n\"\n",
       "invalid type: string \"a\\\"b\\\\c\\n\", expected struct RawMeta"},
  };
}

// The last argument names each test after its case instead of its index, so adding a case in the
// middle does not rename those after it. Googletest stops the run on a repeated or invalid name.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderProblem, ::testing::ValuesIn(problem_cases()),
                         [](const auto& info) { return info.param.name; });

// Positional forms: each array length and the invalid-length number it gives ("" reads).
struct LengthCase {
  std::string name;
  std::string text;
  // Empty when the array must read, otherwise the last line of the message.
  std::string problem;
  friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
};

class PositionalLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(PositionalLength, ShortArraysFailWithTheFirstFieldThatMustBeGiven) {
  const LengthCase& c = GetParam();
  const std::string message = error_of(c.text);
  if (c.problem.empty()) {
    // Compares the whole message, not just its last line, so an unexpected failure is printed with
    // its position and source excerpt.
    EXPECT_EQ(message, "") << c.text;
  } else {
    EXPECT_EQ(problem_of(message), c.problem) << c.text;
  }
}

// Array elements fill the fields in declared order. The number in the message is the zero-based
// position of the first absent field that has no default in this form, which can be greater than
// the array's length. Elements after the last field are ignored, as meta_7, option_13 and write_7
// show.
std::vector<LengthCase> length_cases() {
  std::vector<LengthCase> cases;
  // The title is the one element that must be given: [] fails at position 0 and ["Intro"] reads.
  // The table form is laxer, since an empty [meta] reads too.
  const std::string meta_len = ", expected struct RawMeta with 5 elements";
  cases.push_back({"meta_0", "meta = []\n", "invalid length 0" + meta_len});
  cases.push_back({"meta_1", "meta = [\"Intro\"]\n", ""});
  cases.push_back({"meta_7", "meta = [\"Intro\", 300, 400, \"a\", \"b\", 1, 2]\n", ""});

  const std::string step_len = ", expected struct RawStep with 5 elements";
  // In field order: id, question, options, output, show_if. Each element is valid for its field,
  // so the length is the only thing that can make a case fail.
  const std::vector<std::string> step_elements = {"\"a\"", "\"Q\"", "[]", "[\"f\", \"p\"]", "{}"};
  // Indexed by array length, 0 to 5, with "" for the length that reads. With two elements, options
  // (position 2) falls back to its default and output (position 3) does not, so the number is 3;
  // with three elements it is 3 again.
  const std::vector<std::string> step_expect = {"0", "1", "3", "3", "4", ""};
  for (std::size_t n = 0; n <= 5; ++n) {
    // Stays empty for n = 0, which gives `steps = [[]]`: a list with one empty step, not an empty
    // list of steps.
    std::string array;
    for (std::size_t i = 0; i < n; ++i) array += (i ? ", " : "") + step_elements[i];
    cases.push_back({"step_" + std::to_string(n), kMeta + "steps = [[" + array + "]]\n",
                     step_expect[n].empty() ? "" : "invalid length " + step_expect[n] + step_len});
  }
  // Neither file nor path has a default, so here the number equals the array's length until both
  // are given.
  const std::string sugar_len = ", expected struct OutputSugar with 2 elements";
  const std::string step_head = kMeta + "[[steps]]\nid = \"s\"\nquestion = \"Q\"\n";
  cases.push_back({"output_0", step_head + "output = []\n", "invalid length 0" + sugar_len});
  cases.push_back({"output_1", step_head + "output = [\"f\"]\n", "invalid length 1" + sugar_len});
  cases.push_back({"output_2", step_head + "output = [\"out.json\", \"a.b\"]\n", ""});

  const std::string option_len = ", expected struct RawOption with 12 elements";
  // In field order: id, label, description, badge, image, the fade-in and fade-out times,
  // preview_still_from, preview_still_darken, writes, presets, show_if.
  const std::vector<std::string> option_elements = {
      "\"o\"", "\"L\"", "\"D\"", "\"B\"", "\"\"", "1", "2", "\"v.webm\"", "0.5", "[]", "{}", "{}"};
  // Thirteen entries for the lengths 0 to 12. Length 3 gives 4, because badge (position 3) has a
  // default and image (position 4) has none. Lengths 5 to 10 give 10, because positions 5 to 9
  // have defaults and presets does not. Description must be given here, though a table may leave
  // it out.
  const std::vector<std::string> option_expect = {"0",  "1",  "2",  "4",  "4",  "10", "10",
                                                  "10", "10", "10", "10", "11", ""};
  for (std::size_t n = 0; n <= 12; ++n) {
    std::string array;
    for (std::size_t i = 0; i < n; ++i) array += (i ? ", " : "") + option_elements[i];
    cases.push_back(
        {"option_" + std::to_string(n), with_option("[" + array + "]"),
         option_expect[n].empty() ? "" : "invalid length " + option_expect[n] + option_len});
  }
  cases.push_back(
      {"option_13",
       with_option("[\"o\", \"L\", \"D\", \"B\", \"\", 1, 2, \"v\", 0.5, [], {}, {}, 99]"), ""});

  // Of the six fields of a write, file is the one that must be given, so a single element is
  // enough.
  cases.push_back(
      {"write_0", with_write("[]"), "invalid length 0, expected struct WriteOp with 6 elements"});
  cases.push_back({"write_1", with_write("[\"f\"]"), ""});
  cases.push_back(
      {"write_7", with_write("[\"f\", \"p\", \"v\", \"string\", [\"a\"], [\"b\"], 7]"), ""});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PositionalLength, ::testing::ValuesIn(length_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Reader, MessageShowsLineColumnAndMarker) {
  // `question = ` takes 11 characters, so the value starts at column 12. The marker line repeats
  // the gutter, then has 11 spaces before the caret.
  EXPECT_EQ(error_of("[meta]\ntitle = \"T\"\n\n[[steps]]\nid = \"a\"\nquestion = 12\n"),
            "TOML parse error at line 6, column 12\n"
            "  |\n"
            "6 | question = 12\n"
            "  |            ^\n"
            "invalid type: integer `12`, expected a string");
  // A missing key points at the table that lacks it.
  EXPECT_EQ(error_of("[meta]\ntitle = \"T\"\n\n[[steps]]\nid = \"a\"\n"),
            "TOML parse error at line 4, column 1\n"
            "  |\n"
            "4 | [[steps]]\n"
            "  | ^\n"
            "missing field `question`");
  // Columns count characters: the marker stands under the value after a non-ASCII text.
  const std::string message =
      error_of("[meta]\ntitle = \"\xC3\xA9\"\npreview_fade_in_ms = \"x\"\n");
  // The key's 18 characters and the three of ` = ` come before the value, so the caret stands at
  // column 22. The search covers the end of the source line together with the marker line, which
  // ties the one to the other.
  EXPECT_NE(message.find("3 | preview_fade_in_ms = \"x\"\n  |                      ^\n"),
            std::string::npos)
      << message;
  // Two-digit line numbers widen the gutter.
  std::string long_text = "[meta]\n";
  for (int i = 0; i < 10; ++i) long_text += "# comment\n";
  long_text += "title = false\n";
  EXPECT_EQ(error_of(long_text),
            "TOML parse error at line 12, column 9\n"
            "   |\n"
            "12 | title = false\n"
            "   |         ^\n"
            "invalid type: boolean `false`, expected a string");
}

TEST(Reader, LongSourceLinesAreShownAroundTheColumn) {
  // Up to 200 characters the whole line is shown.
  const std::string comment = "   # " + std::string(200 - 29, 'c');
  // The table has 24 characters, `   # ` has 5 and the run of c has 171: exactly 200, the longest
  // line that is still shown whole.
  EXPECT_EQ(error_of("meta = { title = false }" + comment + "\n"),
            "TOML parse error at line 1, column 18\n"
            "  |\n"
            "1 | meta = { title = false }" +
                comment +
                "\n"
                "  |                  ^\n"
                "invalid type: boolean `false`, expected a string");
  // Longer lines: at most 80 characters before the column and 80 from it, each cut marked.
  const std::string long_comment = comment + "d";
  // One character more, 201, so the line is cut. The 80 characters from column 18 on are the 7 of
  // `false }` and the first 73 of the comment. Nothing is cut on the left, where only 17
  // characters stand before the column.
  EXPECT_EQ(error_of("meta = { title = false }" + long_comment + "\n"),
            "TOML parse error at line 1, column 18\n"
            "  |\n"
            "1 | meta = { title = false }" +
                long_comment.substr(0, 80 - 7) +
                "\xE2\x80\xA6\n"
                "  |                  ^\n"
                "invalid type: boolean `false`, expected a string");
  // Columns and the cut count characters; a tab before the column stays in the marker line.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
  // The 80 characters kept before the column end with `",`, a tab and `title = `, 11 in all, which
  // leaves room for 69 accented letters.
  std::string tail_accents;
  for (int i = 0; i < 69; ++i) tail_accents += "\xC3\xA9";
  // The column is 226: 14 characters up to the opening quote, 200 letters, then 11 more before the
  // value. In the marker line the 72 spaces stand for the cut mark, the 69 letters and `",`; the
  // tab is copied as a tab so that the caret lines up at any tab width, and 8 spaces cover `title
  // = `.
  EXPECT_EQ(error_of("meta = { x = \"" + accents + "\",\ttitle = 1 }\n"),
            "TOML parse error at line 1, column 226\n"
            "  |\n"
            "1 | \xE2\x80\xA6" +
                tail_accents +
                "\",\ttitle = 1 }\n"
                "  | " +
                std::string(72, ' ') + "\t" + std::string(8, ' ') +
                "^\n"
                "invalid type: integer `1`, expected a string");
}

// A piece of the file quoted in a message (a value, a key, a source line) is cut to an
// excerpt marked with "…", so the message stays short whatever the file holds.
TEST(Reader, QuotedPiecesAreCutToExcerpts) {
  // The three UTF-8 bytes of one "…" character: it takes one column in the marker line but adds
  // three to size().
  const std::string cut = "\xE2\x80\xA6";
  const std::string huge(100'000, 'a');
  // Two limits apply to the same value. The source line keeps 80 characters from the column, which
  // are the opening quote and 79 letters; the problem line keeps 200 letters of the value, without
  // its quotes.
  EXPECT_EQ(error_of("meta = \"" + huge + "\"\n"),
            "TOML parse error at line 1, column 8\n"
            "  |\n"
            "1 | meta = \"" +
                std::string(79, 'a') + cut +
                "\n"
                "  |        ^\n"
                "invalid type: string \"" +
                std::string(200, 'a') + cut + "\", expected struct RawMeta");
  // A short value is quoted whole, as before.
  EXPECT_EQ(problem_of(error_of("meta = \"" + std::string(200, 'a') + "\"\n")),
            "invalid type: string \"" + std::string(200, 'a') + "\", expected struct RawMeta");
  // Escapes count as they are shown: 200 bytes of them at most.
  std::string controls;
  // The text holds the six-character TOML escape, so the value that is read has 1000 control
  // characters of one byte each.
  for (int i = 0; i < 1000; ++i) controls += "\\u0001";
  std::string shown;
  // 40 escapes of five bytes make exactly 200. A limit on the value's own bytes would let 200
  // control characters through and show 1000 bytes for them.
  for (int i = 0; i < 40; ++i) shown += "\\u{1}";  // five bytes each
  EXPECT_EQ(problem_of(error_of("meta = \"" + controls + "\"\n")),
            "invalid type: string \"" + shown + cut + "\", expected struct RawMeta");
}

// `text` with every "@" replaced by `piece`.
std::string filled(const std::string& text, const std::string& piece) {
  // Goes over `text` once, so an "@" that came from `piece` would not be replaced again. A text
  // with two "@" gets the same piece in both places, which is how the cases below define one long
  // key twice.
  std::string out;
  for (char c : text) out += c == '@' ? piece : std::string(1, c);
  return out;
}

// Whatever the size of a value, key or line, the message is at most 1 KiB longer than the
// message of the same file with a one-character piece.
TEST(Reader, MessagesStayBoundedWhateverTheFileHolds) {
  std::string clef;  // U+1D11E, four bytes
  // 190 characters but 760 bytes. In `meta = "@"` this makes a line of 199 characters, within the
  // 200 that are shown whole, so it tests how many bytes a limit counted in characters can let
  // through.
  for (int i = 0; i < 190; ++i) clef += "\xF0\x9D\x84\x9E";
  std::string controls;
  // Raw control characters, unlike the escapes in the test above. TOML does not allow them in
  // strings or comments, so a text with this piece may fail earlier than the problem its case is
  // named for; the checks below look at the size of the message alone.
  for (int i = 0; i < 190; ++i) controls += "\x01";
  // A description, used in the failure output, and a text with "@" where the piece goes. Together
  // they put the piece in a value, a key, a table header, a comment and the text around a fault.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a value of the wrong type", "meta = \"@\"\n"},
      {"a value of the wrong type in a table",
       "[meta]\ntitle = \"T\"\npreview_fade_in_ms = \"@\"\n"},
      {"a value after a long key",
       kMeta + "[[steps]]\nid = \"s\"\nquestion = \"Q\"\noptions = [{ id = \"o\", label = \"L\", "
               "image = \"\", presets = { \"@\" = 1 } }]\n"},
      {"a long key defined twice", "[meta]\ntitle = \"T\"\n\"@\" = 1\n\"@\" = 2\n"},
      {"a long table header defined twice", kMeta + "[\"@\"]\n[\"@\"]\n"},
      {"a long dotted key defined twice", kMeta + "x.\"@\".y = 1\nx.\"@\" = 2\n"},
      {"a long array-of-tables header over a table", kMeta + "[\"@\"]\n[[\"@\"]]\n"},
      {"a long line before the fault", "meta = { title = false } # @\n"},
      {"a long line around the fault", "meta = { x = \"@\", title = false, y = \"@\" }\n"},
      {"a syntax error in a long line", "meta = { title = \"@\" x }\n"},
      {"an unterminated long string", "meta = { title = \"@\n"},
  };
  for (const auto& [name, text] : cases) {
    // The message for a one-letter piece is the measure for the long ones, so the fixed wording of
    // each message need not be counted. It must not be empty: a text that reads would leave
    // nothing to compare with.
    const std::string small = error_of(filled(text, "b"));
    ASSERT_FALSE(small.empty()) << name;
    for (const std::string& piece :
         {std::string(100'000, 'b'), clef, controls, clef + std::string(5000, 'b')}) {
      const std::string message = error_of(filled(text, piece));
      // size() counts bytes, so wide characters weigh in fully. The printed part is capped because
      // a message that breaks the bound could be 100,000 bytes or more.
      EXPECT_LE(message.size(), small.size() + 1024) << name << "\n" << message.substr(0, 4096);
      // A text that reads gives "", which would pass the upper bound, so this makes sure that the
      // long piece still fails.
      EXPECT_GT(message.size(), 0u) << name;
    }
  }
}

TEST(Reader, MetaDefaultsAndForms) {
  // A file without a `steps` key reads as a wizard with no steps; the reader leaves it to others
  // to object.
  RawWizard only_title = read_ok("[meta]\ntitle = \"Only\"\n");
  EXPECT_EQ(only_title.meta.title, "Only");
  EXPECT_TRUE(only_title.steps.empty());

  // Every key of meta may be left out in table form: both fade times become 500 and the other
  // fields stay empty.
  RawWizard empty = read_ok("[meta]\n");
  EXPECT_FALSE(empty.meta.title);
  EXPECT_EQ(empty.meta.preview_fade_in_ms, 500u);
  EXPECT_EQ(empty.meta.preview_fade_out_ms, 500u);
  EXPECT_FALSE(empty.meta.preview_letterbox_step_id);
  EXPECT_FALSE(empty.meta.preview_letterbox_option_id);

  // Unknown keys are skipped whatever their value holds. `Title` differs from `title` in case, and
  // `preview_still_darken` is a key of options, not of meta, so neither sets a field.
  RawWizard misspelt = read_ok(
      "[meta]\nTitle = \"x\"\npreview_still_darken = 0.5\ncomment = { a = [1, {b = 2}] }\n");
  EXPECT_FALSE(misspelt.meta.title);

  // An explicit 0 is kept and not taken for "left out", which would give 500. Hexadecimal integers
  // are read as well: 0x10 is 16.
  RawWizard zero = read_ok("[meta]\npreview_fade_in_ms = 0\npreview_fade_out_ms = 0x10\n");
  EXPECT_EQ(zero.meta.preview_fade_in_ms, 0u);
  EXPECT_EQ(zero.meta.preview_fade_out_ms, 16u);

  // Two elements fill the title and the fade-in time; the fields after them take the same defaults
  // as in the table form.
  RawWizard positional = read_ok("meta = [\"Intro\", 300]\n");
  EXPECT_EQ(positional.meta.title, "Intro");
  EXPECT_EQ(positional.meta.preview_fade_in_ms, 300u);
  EXPECT_EQ(positional.meta.preview_fade_out_ms, 500u);
  EXPECT_FALSE(positional.meta.preview_letterbox_step_id);

  RawWizard long_form = read_ok("meta = [\"Intro\", 300, 400, \"a\", \"b\", 1, 2]\n");
  EXPECT_EQ(long_form.meta.preview_fade_out_ms, 400u);
  EXPECT_EQ(long_form.meta.preview_letterbox_step_id, "a");
  EXPECT_EQ(long_form.meta.preview_letterbox_option_id, "b");

  // The date-time counts as a table without known keys. Since meta has no key that must be
  // present, this reads as all defaults, while a step or an option written this way fails for its
  // missing `id`.
  RawWizard dated = read_ok("meta = 1979-05-27T07:32:00Z\n");
  EXPECT_FALSE(dated.meta.title);
  EXPECT_EQ(dated.meta.preview_fade_in_ms, 500u);

  // 2^63 - 1, the largest signed 64-bit integer, must reach the unsigned field unchanged.
  RawWizard big = read_ok("[meta]\npreview_fade_in_ms = 9223372036854775807\n");
  EXPECT_EQ(big.meta.preview_fade_in_ms, 9223372036854775807u);
}

TEST(Reader, StepsOptionsAndWrites) {
  // In this form the order of the blocks decides who owns what: [[steps.options]] belongs to the
  // last [[steps]] above it, and [[steps.options.writes]] to the last option. Moving a block moves
  // its content to another record.
  RawWizard wizard = read_ok(R"([meta]
title = "Mod setup"
preview_fade_in_ms = 250
comment = "old note"

[[steps]]
id = "speed"
question = "How fast should the game run?"
unknown = [[1, 2], { a = 1 }]
output = { file = "settings/game.json", path = "speed" }

[[steps.options]]
id = "normal"
label = "Normal"
image = "previews/normal.jpg"
descripton = "misspelt"

[[steps.options]]
id = "fast"
label = "Fast"
image = ""
preview_still_darken = 1
writes = []
presets = {}

[[steps]]
id = "hints"
question = "Show hints?"
show_if = { speed = "normal", "a.b" = 3, c = ["x"], d = { e = 1 } }

[[steps.options]]
id = "on"
label = "On"
badge = "New"
image = "a.png"
preview_fade_in_ms = 10
preview_fade_out_ms = 0
preview_still_from = "v.webm"
preview_still_darken = 0.25

[[steps.options.writes]]
file = "settings/game.json"
path = "hints"
value = "true"
type = "bool"

[[steps.options.writes]]
file = "mods.json"
add = ["a", "b"]
remove = []

[[steps.options]]
id = "off"
label = "Off"
image = ""
writes = [["settings/game.json", "hints", "false", "bool"]]
)");
  EXPECT_EQ(wizard.meta.title, "Mod setup");
  EXPECT_EQ(wizard.meta.preview_fade_in_ms, 250u);
  EXPECT_EQ(wizard.meta.preview_fade_out_ms, 500u);
  ASSERT_EQ(wizard.steps.size(), 2u);

  const RawStep& speed = wizard.steps[0];
  ASSERT_TRUE(speed.output);
  EXPECT_EQ(speed.output->file, "settings/game.json");
  EXPECT_EQ(speed.output->path, "speed");
  EXPECT_FALSE(speed.show_if);
  ASSERT_EQ(speed.options.size(), 2u);
  // The text has `descripton`, which is skipped as an unknown key, so the description stays empty.
  EXPECT_FALSE(speed.options[0].description);
  // Left out and empty are kept apart: the first option has no `writes` or `presets` key and holds
  // no value, while the second has `[]` and `{}` and holds empty lists.
  EXPECT_FALSE(speed.options[0].writes);
  EXPECT_FALSE(speed.options[0].presets);
  // An integer is accepted for a floating-point field, so 1 becomes 1.0. The other way round
  // fails, as the case fade_float shows with 500.0 for u64.
  EXPECT_EQ(speed.options[1].preview_still_darken, 1.0);
  ASSERT_TRUE(speed.options[1].writes);
  EXPECT_TRUE(speed.options[1].writes->empty());
  ASSERT_TRUE(speed.options[1].presets);
  EXPECT_TRUE(speed.options[1].presets->empty());

  const RawStep& hints = wizard.steps[1];
  EXPECT_FALSE(hints.output);
  ASSERT_TRUE(hints.show_if);
  // The reader checks that show_if is a table and keeps its values as they were parsed. The
  // integer 3 and the table `{ e = 1 }` therefore stay in the list beside the text and the array.
  ASSERT_EQ(hints.show_if->size(), 4u);
  EXPECT_EQ((*hints.show_if)[0].first, "speed");  // document order
  EXPECT_EQ((*hints.show_if)[0].second->value_or(std::string()), "normal");
  // A quoted key with a dot in it is one key, not a path of two.
  EXPECT_EQ((*hints.show_if)[1].first, "a.b");
  EXPECT_TRUE((*hints.show_if)[1].second->is_integer());
  EXPECT_TRUE((*hints.show_if)[3].second->is_table());

  const RawOption& on = hints.options[0];
  EXPECT_EQ(on.badge, "New");
  EXPECT_EQ(on.preview_fade_in_ms, 10u);
  EXPECT_EQ(on.preview_fade_out_ms, 0u);
  EXPECT_EQ(on.preview_still_from, "v.webm");
  EXPECT_EQ(on.preview_still_darken, 0.25);
  ASSERT_TRUE(on.writes);
  ASSERT_EQ(on.writes->size(), 2u);
  // The members are file, path, value, type, add and remove. The value stays the text "true" with
  // "bool" beside it; the reader does not convert it.
  EXPECT_EQ((*on.writes)[0],
            (WriteOp{"settings/game.json", "hints", "true", "bool", std::nullopt, std::nullopt}));
  // `remove = []` gives an empty list that is present, unlike the absent lists of the first write.
  EXPECT_EQ((*on.writes)[1],
            (WriteOp{"mods.json", std::nullopt, std::nullopt, std::nullopt,
                     std::vector<std::string>{"a", "b"}, std::vector<std::string>{}}));
  const RawOption& off = hints.options[1];
  ASSERT_TRUE(off.writes);
  // The array form fills the same members in the same order, and the two lists it leaves off stay
  // absent.
  EXPECT_EQ((*off.writes)[0],
            (WriteOp{"settings/game.json", "hints", "false", "bool", std::nullopt, std::nullopt}));
}

TEST(Reader, PositionalRecordsReadTheirFields) {
  // Arrays stand in for records at each level: step, output, option and write. The second step is
  // a table in the same list, so the two forms can be mixed.
  RawWizard wizard = read_ok(kMeta + R"(steps = [
  ["a", "Q?", [["o", "L", "D", "B", "img.png", 1, 2, "s.webm", 0.5, [["f.json"]], { a = "o" }, { a = ["o"] }]], ["out.json", "a.b"], {}],
  { id = "b", question = "Q2", options = [{ id = "x", label = "X", image = "" }] },
])"
                                     "\n");
  ASSERT_EQ(wizard.steps.size(), 2u);
  const RawStep& a = wizard.steps[0];
  EXPECT_EQ(a.id, "a");
  ASSERT_TRUE(a.output);
  EXPECT_EQ(a.output->file, "out.json");
  EXPECT_EQ(a.output->path, "a.b");
  // `{}` gives a condition that is present but empty, which differs from a step without show_if.
  ASSERT_TRUE(a.show_if);
  EXPECT_TRUE(a.show_if->empty());
  ASSERT_EQ(a.options.size(), 1u);
  const RawOption& o = a.options[0];
  EXPECT_EQ(o.description, "D");
  EXPECT_EQ(o.badge, "B");
  EXPECT_EQ(o.image, "img.png");
  EXPECT_EQ(o.preview_fade_in_ms, 1u);
  EXPECT_EQ(o.preview_fade_out_ms, 2u);
  EXPECT_EQ(o.preview_still_from, "s.webm");
  ASSERT_TRUE(o.writes);
  EXPECT_EQ((*o.writes)[0].file, "f.json");
  // The write is `["f.json"]`, a single element, so everything after file is left out.
  EXPECT_FALSE((*o.writes)[0].path);
  ASSERT_TRUE(o.presets);
  EXPECT_EQ((*o.presets)[0], (std::pair<std::string, std::string>{"a", "o"}));
  ASSERT_TRUE(o.show_if);
  EXPECT_TRUE((*o.show_if)[0].second->is_array());
  EXPECT_EQ(wizard.steps[1].options[0].id, "x");
}

TEST(Reader, SpecialFloatsForDarkening) {
  RawWizard wizard = read_ok(
      with_option("{ id = \"o\", label = \"L\", image = \"\", preview_still_darken = nan }"));
  ASSERT_TRUE(wizard.steps[0].options[0].preview_still_darken);
  // NaN is not equal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(*wizard.steps[0].options[0].preview_still_darken));
  RawWizard inf = read_ok(
      with_option("{ id = \"o\", label = \"L\", image = \"\", preview_still_darken = -inf }"));
  // The reader sets no range for this number. Infinities and NaN get as far as the serializer,
  // which writes them as null (see NumbersAndEscapes in the serializer's tests).
  EXPECT_EQ(*inf.steps[0].options[0].preview_still_darken, -INFINITY);
}

}  // namespace
}  // namespace brackwell
