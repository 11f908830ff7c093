// Building the validated wizard and writing its answer: shorthand expansion, show_if forms,
// null versus left out, numbers and escaping.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/test_support.hpp"
#include "wizard/load_wizard.hpp"

namespace brackwell {

namespace {

RawWizard read(const std::string& text) { return test::expect_ok(read_raw_wizard(text), text); }

TEST(BuildWizard, OutputShorthandIsAppendedAfterOwnWrites) {
  RawOption option;
  option.id = "b";
  option.writes =
      std::vector<WriteOp>{WriteOp{"x.json", "p", "1", "number", std::nullopt, std::nullopt}};
  // The shorthand becomes a write of its own with the option's id as its value and no type: here
  // "b" goes to `enabled_mods` in mods.json, after the write the option already had.
  const WizardOption built = build_wizard_option(option, OutputSugar{"mods.json", "enabled_mods"});
  ASSERT_EQ(built.writes.size(), 2u);
  EXPECT_EQ(built.writes[0].file, "x.json");
  EXPECT_EQ(built.writes[1],
            (WriteOp{"mods.json", "enabled_mods", "b", std::nullopt, std::nullopt, std::nullopt}));

  RawOption plain;
  plain.id = "a";
  // With neither writes nor shorthand the built list is empty; the difference between absent and
  // empty that the raw option keeps ends here.
  EXPECT_TRUE(build_wizard_option(plain, std::nullopt).writes.empty());
}

TEST(BuildWizard, TitleTrimmedAndShowIfParsed) {
  // The title starts with U+2003, an em space, so trimming has to know more than ASCII blanks; the
  // space between the words stays. A single text and a list remain different forms in the answer,
  // and the keys keep their order.
  WizardDefinition built = build_wizard(
      read("[meta]\ntitle = \"\\u2003 My mods \\t\"\n[[steps]]\nid = \"s\"\nquestion = \"Q\"\n"
           "show_if = { difficulty = [\"hard\"], other = \"x\", none = [] }\n"),
      "/games/port");
  EXPECT_EQ(built.meta.title, "My mods");
  EXPECT_EQ(built.project_dir, "/games/port");
  ASSERT_TRUE(built.steps[0].show_if);
  EXPECT_EQ(serialize_show_if(built.steps[0].show_if),
            "{\"difficulty\":[\"hard\"],\"other\":\"x\",\"none\":[]}");
  // An absent condition is written as null, an empty one as {}.
  EXPECT_EQ(serialize_show_if(std::nullopt), "null");
  EXPECT_EQ(serialize_show_if(ShowIf{}), "{}");
}

TEST(BuildWizard, ProjectFolderWithoutUnicodeForm) {
  // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, three bytes. The literal is split
  // because the b would otherwise count as another digit of the hex escape.
  WizardDefinition built = build_wizard(read("[meta]\ntitle = \"T\"\n"), std::string("/games/a\xFF"
                                                                                     "b"));
  EXPECT_EQ(built.project_dir,
            "/games/a\xEF\xBF\xBD"
            "b");
}

TEST(SerializeWizard, NumbersAndEscapes) {
  WizardDefinition definition;
  definition.meta.title = "Tab\there \"q\" \\ \x01 \xC3\xA9";
  definition.meta.preview_fade_in_ms = 0;
  definition.meta.preview_fade_out_ms = 9223372036854775807u;
  definition.project_dir = "C:\\Games\\Port\\thornbury";
  WizardStep step;
  step.id = "s";
  step.question = "Q";
  auto option_with = [](double darken) {
    WizardOption option;
    option.id = "o";
    option.label = "L";
    option.preview_still_darken = darken;
    return option;
  };
  // The order matches the expected list below. Negative zero keeps its sign and 1.0 its fraction;
  // infinities and NaN become null, as JSON has no number for them.
  for (double d :
       std::vector<double>{0.25, -0.0, 1e-7, 1.0, 1e300, HUGE_VAL, -HUGE_VAL, std::nan("")})
    step.options.push_back(option_with(d));
  definition.steps.push_back(step);
  const std::string text = serialize_wizard(definition);
  EXPECT_EQ(
      text.substr(0, text.find(",\"steps\"")),
      "{\"meta\":{\"title\":\"Tab\\there \\\"q\\\" \\\\ \\u0001 "
      "\xC3\xA9\",\"preview_fade_in_ms\":0,"
      "\"preview_fade_out_ms\":9223372036854775807,\"preview_letterbox_step_id\":null,"
      "\"preview_letterbox_option_id\":null},\"project_dir\":\"C:\\\\Games\\\\Port\\\\thornbury\"");
  std::vector<std::string> darkens;
  for (std::size_t at = text.find("\"preview_still_darken\":"); at != std::string::npos;
       at = text.find("\"preview_still_darken\":", at + 1)) {
    const std::size_t start = at + std::string("\"preview_still_darken\":").size();
    // The number ends at the next comma, so this relies on another member following
    // preview_still_darken in each option.
    darkens.push_back(text.substr(start, text.find(',', start) - start));
  }
  EXPECT_EQ(darkens, (std::vector<std::string>{"0.25", "-0.0", "1e-7", "1.0", "1e300", "null",
                                               "null", "null"}));
  EXPECT_TRUE(json::parse(text).ok());
}

}  // namespace
}  // namespace brackwell
