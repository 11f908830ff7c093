// Validation: every message, its exact text and the fixed order of the walk.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"
#include "wizard/validate_wizard.hpp"

namespace brackwell {
namespace {

using Messages = std::vector<std::string>;

// Runs the pair under test, reading the text and then validating it against the built-in
// manifests, so a case can state its whole input as TOML and its whole result as a list. Comparing
// whole lists checks the text, the count and the order of the messages at once.
Messages messages_of(const std::string& text) {
  auto read = read_raw_wizard(text);
  // The marker keeps a text that can't be read from looking like a valid wizard: an empty list
  // here would satisfy the many cases that expect Messages{}.
  if (!test::expect_read(read, text)) return {"<unreadable>"};
  return validate_wizard(read.value(), load_builtin_manifests());
}

// An inline table, so it leaves no open [meta] header, and it ends in a newline so that [[steps]]
// can follow directly. It has to come first: after a [[steps]] header, TOML would make the key
// part of that step.
const std::string kMeta = "meta = { title = \"T\" }\n";

// A step with output shorthand and two plain options, with `extra` lines added to it.
std::string output_step(const std::string& id, const std::string& extra = "",
                        const std::string& a = "x", const std::string& b = "y") {
  // The extra text lands between output and options, at step level, so it must be whole lines
  // ending in a newline, such as "show_if = { a = \"x\" }\n". Ids are pasted in without escaping,
  // so a quote or backslash in one would change the TOML.
  return "[[steps]]\nid = \"" + id +
         "\"\nquestion = \"Q\"\noutput = { file = \"out.json\", path = \"p\" }\n" + extra +
         "options = [{ id = \"" + a + "\", label = \"A\", image = \"\" }, { id = \"" + b +
         "\", label = \"B\", image = \"\" }]\n";
}

// A step "a" whose first option "o" carries `fields` and writes; the second is plain.
std::string option_step(const std::string& fields, const std::string& step_id = "a") {
  // The image key is added only when the fields don't hold the text "image =", because TOML
  // forbids the same key twice in a table. The fields are appended after writes with a comma, so
  // they are written without one at either end, and an empty string adds nothing.
  return "[[steps]]\nid = \"" + step_id +
         "\"\nquestion = \"Q\"\noptions = [\n"
         "  { id = \"o\", label = \"O\", " +
         (fields.find("image =") == std::string::npos ? "image = \"\", " : "") +
         "writes = [{ file = \"f.json\", path = \"p\", value = \"1\" }]" +
         (fields.empty() ? "" : ", " + fields) +
         " },\n"
         "  { id = \"q\", label = \"Q\", image = \"\", writes = [{ file = \"f.json\", path = "
         "\"p\", value = \"2\" }] },\n]\n";
}

// A step "a" whose first option "o" has exactly the writes `writes`.
std::string writes_step(const std::string& writes) {
  // The argument is the inside of the array: one inline table, or several separated by commas.
  // Option "q" has a valid write of its own, so the messages of a test come from option "o" alone.
  return "[[steps]]\nid = \"a\"\nquestion = \"Q\"\noptions = [\n"
         "  { id = \"o\", label = \"O\", image = \"\", writes = [" +
         writes +
         "] },\n"
         "  { id = \"q\", label = \"Q\", image = \"\", writes = [{ file = \"f.json\", path = "
         "\"p\", value = \"2\" }] },\n]\n";
}

TEST(Validate, ValidWizardHasNoMessages) {
  // Step "b" refers to option "x" of step "speed", which output_step supplies by default. The case
  // therefore covers a resolved show_if as well as both ways of writing, one in each step.
  EXPECT_EQ(
      messages_of(kMeta + output_step("speed") + option_step("show_if = { speed = \"x\" }", "b")),
      Messages{});
}

TEST(Validate, TitleAndSteps) {
  // A missing title is left to validation and doesn't stop the reading. Lists of two or more
  // messages are wrapped in parentheses throughout, since braces don't shield their commas from
  // the EXPECT_EQ macro.
  EXPECT_EQ(messages_of("[meta]\n"), (Messages{"meta.title is required and must not be empty.",
                                               "At least one step is required."}));
  EXPECT_EQ(messages_of("[meta]\ntitle = \"   \"\n" + output_step("a")),
            Messages{"meta.title is required and must not be empty."});
  // Blank means Unicode white space too: the title is an em space (E2 80 83), a tab and a no-break
  // space (C2 A0), and it counts as empty just like plain spaces do.
  EXPECT_EQ(messages_of("[meta]\ntitle = \"\xE2\x80\x83\t\xC2\xA0\"\n" + output_step("a")),
            Messages{"meta.title is required and must not be empty."});
  // Surrounding spaces are accepted as long as something else remains. The rule for description is
  // stricter and rejects them.
  EXPECT_EQ(messages_of("[meta]\ntitle = \"  My mods  \"\n" + output_step("a")), Messages{});
  EXPECT_EQ(messages_of(kMeta), Messages{"At least one step is required."});
}

TEST(Validate, DuplicateIds) {
  // One message is given for each repeat after the first, so three steps with the same id make two
  // messages, not one and not three.
  EXPECT_EQ(messages_of(kMeta + output_step("a") + output_step("a") + output_step("a")),
            (Messages{"Step id \"a\" is duplicated.", "Step id \"a\" is duplicated."}));
  EXPECT_EQ(messages_of(kMeta + output_step("a", "", "x", "x")),
            Messages{"Step \"a\": option id \"x\" is duplicated."});
  // The later step of an id decides which options a reference may name.
  EXPECT_EQ(
      messages_of(kMeta + output_step("a", "", "x", "y") + output_step("a", "", "p", "q") +
                  option_step("presets = { a = \"x\" }", "b")),
      (Messages{
          "Step id \"a\" is duplicated.",
          "Step \"b\", option \"o\": presets references unknown option \"x\" in step \"a\"."}));
}

TEST(Validate, OptionsOutputAndWrites) {
  // With one option and neither output nor writes, both rules speak, the count of options first.
  // The next case has no options at all and gets only the count message, because there is no
  // option that could lack writes.
  EXPECT_EQ(
      messages_of(kMeta + "[[steps]]\nid = \"a\"\nquestion = \"Q\"\noptions = [{ id = \"x\", label "
                          "= \"X\", image = \"\" }]\n"),
      (Messages{"Step \"a\": at least two options are required.",
                "Step \"a\": must use step-level output or per-option writes on every option."}));
  EXPECT_EQ(messages_of(kMeta + "[[steps]]\nid = \"a\"\nquestion = \"Q\"\n"),
            Messages{"Step \"a\": at least two options are required."});
  // An empty writes array counts as no writes, so the step is treated as if the key were absent.
  EXPECT_EQ(
      messages_of(kMeta + "[[steps]]\nid = \"a\"\nquestion = \"Q\"\noptions = [\n"
                          "{ id = \"x\", label = \"X\", image = \"\", writes = [] },\n"
                          "{ id = \"y\", label = \"Y\", image = \"\", writes = [] }]\n"),
      Messages{"Step \"a\": must use step-level output or per-option writes on every option."});
  // The same empty arrays don't clash with a step-level output, which shows that the conflict rule
  // looks for actual entries and not for the key. Output is given here in its array form, file
  // then path.
  EXPECT_EQ(
      messages_of(
          kMeta +
          "[[steps]]\nid = \"a\"\nquestion = \"Q\"\noutput = [\"o.json\", \"p\"]\noptions = [\n"
          "{ id = \"x\", label = \"X\", image = \"\", writes = [] },\n"
          "{ id = \"y\", label = \"Y\", image = \"\", writes = [] }]\n"),
      Messages{});
  // A single option with a write is enough for the conflict, even though the other has none. The
  // write uses the array form: file, path, value.
  EXPECT_EQ(
      messages_of(
          kMeta +
          "[[steps]]\nid = \"a\"\nquestion = \"Q\"\noutput = [\"o.json\", \"p\"]\noptions = [\n"
          "{ id = \"x\", label = \"X\", image = \"\", writes = [[\"f.json\", \"p\", \"1\"]] },\n"
          "{ id = \"y\", label = \"Y\", image = \"\" }]\n"),
      Messages{"Step \"a\": uses step-level output and per-option writes; only one is allowed."});
}

TEST(Validate, RelativePaths) {
  // Backslashes pass through two layers of escaping: four in the C++ literal are two in the TOML
  // text and one in the value, so "sub\\\\..\\\\x.json" is tested as sub\..\x.json. The list
  // covers parent segments at the start, middle and end, a drive prefix, a root under either
  // separator, and an empty name.
  for (const std::string bad : {"../mods.json", "C:mods.json", "/mods.json", "\\\\mods.json", "",
                                "sub/../x.json", "sub\\\\..\\\\x.json", "a/.."}) {
    auto step = "[[steps]]\nid = \"a\"\nquestion = \"Q\"\noutput = { file = \"" + bad +
                "\", path = \"p\" }\noptions = [{ id = \"x\", label = \"X\", image = \"\" }, { id "
                "= \"y\", label = \"Y\", image = \"\" }]\n";
    Messages got = messages_of(kMeta + step);
    // ASSERT and not EXPECT, because the next checks index got[0] and would read past the end of
    // an empty list.
    ASSERT_EQ(got.size(), 1u) << bad;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // Only the head and tail of the message are compared because the quoted file holds the
    // unescaped value, which differs from the loop variable for the entries with backslashes.
    EXPECT_EQ(got[0].rfind("Step \"a\": output.file \"", 0), 0u) << got[0];
    EXPECT_NE(got[0].find("\" must be a relative path."), std::string::npos) << got[0];
  }
  // The loop leaves the middle of the message open, so one case fixes the complete text.
  EXPECT_EQ(messages_of(kMeta + "[[steps]]\nid = \"a\"\nquestion = \"Q\"\noutput = { file = "
                                "\"C:mods.json\", path = \"p\" }\n"
                                "options = [{ id = \"x\", label = \"X\", image = \"\" }, { id = "
                                "\"y\", label = \"Y\", image = \"\" }]\n"),
            Messages{"Step \"a\": output.file \"C:mods.json\" must be a relative path."});
}

TEST(Validate, WriteOperations) {
  // The tests of an operation don't stop at the first failure: the missing path and the missing
  // value are each reported, in that order.
  EXPECT_EQ(messages_of(kMeta + writes_step("{ file = \"mods.json\" }")),
            (Messages{"Step \"a\", option \"o\": writes entry for \"mods.json\" must set a path.",
                      "Step \"a\", option \"o\": writes entry for \"mods.json\" must set a value "
                      "(or add/remove)."}));
  EXPECT_EQ(
      messages_of(kMeta + writes_step("{ file = \"/etc/x.json\", path = \"p\", value = \"v\" }")),
      Messages{"Step \"a\", option \"o\": writes file \"/etc/x.json\" must be a relative path."});
  // An empty add list satisfies the rule that a value, add or remove must be set. What counts is
  // that the key is present, not that it holds anything.
  EXPECT_EQ(messages_of(kMeta +
                        writes_step("{ file = \"mods.json\", path = \"enabled_mods\", add = [] }")),
            Messages{});
  EXPECT_EQ(messages_of(
                kMeta +
                writes_step("{ file = \"mods.json\", path = \"enabled_mods\", remove = [\"m\"] }")),
            Messages{});
  // Type names are matched with case, so "String" is refused although "string" passes.
  EXPECT_EQ(
      messages_of(
          kMeta +
          writes_step("{ file = \"x.json\", path = \"p\", value = \"v\", type = \"String\" }")),
      Messages{
          "Step \"a\", option \"o\": writes type \"String\" must be string, number, or bool."});
  for (const std::string type : {"string", "number", "bool"}) {
    EXPECT_EQ(
        messages_of(kMeta +
                    writes_step("{ file = \"x.json\", path = \"p\", value = \"1\", type = \"" +
                                type + "\" }")),
        Messages{})
        << type;
  }
  // Every test runs for each operation, in order, and the next operation follows.
  EXPECT_EQ(
      messages_of(
          kMeta +
          writes_step(
              "{ file = \"C:\\\\m.json\", type = \"int\" }, { file = \"b.json\", path = \"p\" }")),
      (Messages{"Step \"a\", option \"o\": writes file \"C:\\m.json\" must be a relative path.",
                "Step \"a\", option \"o\": writes entry for \"C:\\m.json\" must set a path.",
                "Step \"a\", option \"o\": writes entry for \"C:\\m.json\" must set a value (or "
                "add/remove).",
                "Step \"a\", option \"o\": writes type \"int\" must be string, number, or bool.",
                "Step \"a\", option \"o\": writes entry for \"b.json\" must set a value (or "
                "add/remove)."}));
}

TEST(Validate, WritesIntoModSettings) {
  // field_of_view is a Number option of vexa_viewpoint only.
  EXPECT_EQ(messages_of(kMeta + writes_step("{ file = \"mod_config\\\\vexa_overlay.json\", path = "
                                            "\"storage.field_of_view\", value = \"90\" }")),
            Messages{"Step \"a\", option \"o\": wizard.toml writes \"field_of_view\" to "
                     "mod_config\\vexa_overlay.json, "
                     "but that option belongs to: vexa_viewpoint"});
  // The same finding without the "storage." prefix and with a forward slash: neither the prefix
  // nor the kind of separator may let a write slip past the ownership test.
  EXPECT_EQ(messages_of(kMeta + writes_step("{ file = \"mod_config/vexa_overlay.json\", path = "
                                            "\"field_of_view\", value = \"90\" }")),
            Messages{"Step \"a\", option \"o\": wizard.toml writes \"field_of_view\" to "
                     "mod_config/vexa_overlay.json, "
                     "but that option belongs to: vexa_viewpoint"});
  // A path that names no option would replace the whole of "storage".
  for (const std::string path : {"storage.", "", ".", "storage..", "..."}) {
    // Unlike the ownership message, this one quotes the path whole, prefix included. The empty
    // path gives this single message and not the one about setting a path, so a path that is
    // present but empty counts as set.
    EXPECT_EQ(
        messages_of(kMeta + writes_step("{ file = \"mod_config/vexa_overlay.json\", path = \"" +
                                        path + "\", value = \"1\" }")),
        Messages{"Step \"a\", option \"o\": wizard.toml writes \"" + path +
                 "\" to mod_config/vexa_overlay.json, but that path names no option"})
        << path;
  }
  // The rule covers the whole folder and every kind of operation: the file needn't end in .json,
  // and a write that only has add is caught as well.
  EXPECT_EQ(
      messages_of(kMeta +
                  writes_step("{ file = \"mod_config\\\\x.txt\", path = \"storage.\", add = [] }")),
      Messages{"Step \"a\", option \"o\": wizard.toml writes \"storage.\" to mod_config\\x.txt, "
               "but that path names no option"});
  // Outside the settings folder such a path is no concern of this rule.
  EXPECT_EQ(
      messages_of(
          kMeta +
          writes_step("{ file = \"Mod_Config/x.json\", path = \"storage.\", value = \"1\" }")),
      Messages{});
  // first_person_offset belongs to vexa_viewpoint and vexa_viewpoint_default.
  EXPECT_EQ(messages_of(kMeta + writes_step("{ file = \"mod_config/vexa_viewpoint.json\", path = "
                                            "\"storage.first_person_offset\", value = \"1\" }")),
            Messages{});
  // No mod by this name is among the owners, so the write is reported even though the option
  // itself is known.
  Messages two = messages_of(kMeta + writes_step("{ file = \"mod_config/unknown_mod.json\", path = "
                                                 "\"first_person_offset\", value = \"1\" }"));
  ASSERT_EQ(two.size(), 1u);
  const std::string head =
      "Step \"a\", option \"o\": wizard.toml writes \"first_person_offset\" to "
      "mod_config/unknown_mod.json, but that option belongs to: ";
  // The order in which several owners are listed is left open, so either order passes. Comparing
  // with one fixed string would tie the test to the order in which the manifests are visited.
  EXPECT_TRUE(two[0] == head + "vexa_viewpoint, vexa_viewpoint_default" ||
              two[0] == head + "vexa_viewpoint_default, vexa_viewpoint")
      << two[0];
  // The String option of vexa_viewpoint_default is no one's, and other names are not tested.
  EXPECT_EQ(
      messages_of(
          kMeta +
          writes_step("{ file = \"mod_config/x.json\", path = \"load_message\", value = \"1\" }")),
      Messages{});
  // The folder name is matched with case, so Mod_Config is not the settings folder and the
  // ownership test stays silent. With mod_config the same write would be reported.
  EXPECT_EQ(
      messages_of(
          kMeta +
          writes_step("{ file = \"Mod_Config/x.json\", path = \"field_of_view\", value = \"1\" }")),
      Messages{});
  // The file name has nothing before its extension and so names no mod, and the ownership test
  // passes it over.
  EXPECT_EQ(
      messages_of(
          kMeta +
          writes_step("{ file = \"mod_config/.json\", path = \"field_of_view\", value = \"1\" }")),
      Messages{});
  // The check runs even when the other tests of the operation failed.
  EXPECT_EQ(messages_of(
                kMeta +
                writes_step("{ file = \"mod_config/vexa_gear.json\", path = \"field_of_view\" }")),
            (Messages{"Step \"a\", option \"o\": writes entry for \"mod_config/vexa_gear.json\" "
                      "must set a value (or add/remove).",
                      "Step \"a\", option \"o\": wizard.toml writes \"field_of_view\" to "
                      "mod_config/vexa_gear.json, "
                      "but that option belongs to: vexa_viewpoint"}));
}

// Every spelling of a settings file names that mod's file: the ownership test and the
// test of a path naming no option see it, and the message quotes the file as written.
TEST(Validate, EverySpellingOfASettingsFileIsTested) {
  // The spellings cover a leading dot, a doubled separator, a dot segment, backslashes and a
  // trailing slash. None of them draws a message about relative paths either, since each expected
  // list holds only the settings message.
  for (const std::string file :
       {"./mod_config/vexa_overlay.json", "mod_config//vexa_overlay.json",
        "mod_config/./vexa_overlay.json", R"(.\mod_config\\vexa_overlay.json)",
        "mod_config/vexa_overlay.json/"}) {
    // A literal string: the file text as written, without escapes.
    const std::string write = "{ file = '" + file + "', path = ";
    EXPECT_EQ(
        messages_of(kMeta + writes_step(write + "\"storage.field_of_view\", value = \"90\" }")),
        Messages{"Step \"a\", option \"o\": wizard.toml writes \"field_of_view\" to " + file +
                 ", but that option belongs to: vexa_viewpoint"})
        << file;
    EXPECT_EQ(messages_of(kMeta + writes_step(write + "\"storage.\", value = \"1\" }")),
              Messages{"Step \"a\", option \"o\": wizard.toml writes \"storage.\" to " + file +
                       ", but that path names no option"})
        << file;
  }
  // The mod's own option passes under any spelling.
  EXPECT_EQ(messages_of(kMeta + writes_step("{ file = './mod_config//vexa_viewpoint.json', path = "
                                            "\"field_of_view\", value = \"90\" }")),
            Messages{});
}

// `text` with every "@" replaced by `piece`.
std::string filled(const std::string& text, const std::string& piece) {
  // Single pass over the text: an "@" inside the piece itself would not be replaced again. The
  // piece ends up inside quoted TOML strings, so it must hold no quote, backslash or line break.
  std::string out;
  for (char c : text) out += c == '@' ? piece : std::string(1, c);
  return out;
}

// Ids, files, paths and types are quoted as excerpts: a long one is cut and marked "…".
TEST(Validate, LongPiecesAreQuotedAsExcerpts) {
  // The UTF-8 bytes of the ellipsis. They come on top of the 200 bytes kept, so a cut piece takes
  // up to 203 bytes in a message.
  const std::string cut = "\xE2\x80\xA6";
  const std::string id(100'000, 'a');
  EXPECT_EQ(messages_of(kMeta + output_step(id) + output_step(id)),
            Messages{"Step id \"" + std::string(200, 'a') + cut + "\" is duplicated."});
  // Up to 200 bytes a piece is quoted whole.
  EXPECT_EQ(
      messages_of(kMeta + output_step(std::string(200, 'a')) + output_step(std::string(200, 'a'))),
      Messages{"Step id \"" + std::string(200, 'a') + "\" is duplicated."});
  // The cut falls between characters.
  std::string clefs;
  // Each clef takes four bytes, so 60 of them exceed the limit of 200 bytes and the excerpt keeps
  // the first 50. The limit counts bytes, not characters: 60 characters would otherwise be quoted
  // whole.
  for (int i = 0; i < 60; ++i) clefs += "\xF0\x9D\x84\x9E";  // 240 bytes
  EXPECT_EQ(messages_of(kMeta + output_step(clefs) + output_step(clefs)),
            Messages{"Step id \"" + clefs.substr(0, 200) + cut + "\" is duplicated."});
  // The file is cut as one piece: "mod_config/" takes 11 of the 200 bytes and leaves 189 for the
  // name. The cut removes ".json" from the message, yet the write is still recognised, so the
  // rules work on the full path and only the quotation is shortened.
  EXPECT_EQ(
      messages_of(kMeta + writes_step("{ file = \"mod_config/" + id +
                                      ".json\", path = \"field_of_view\", value = \"1\" }")),
      Messages{"Step \"a\", option \"o\": wizard.toml writes \"field_of_view\" to mod_config/" +
               std::string(200 - 11, 'a') + cut + ", but that option belongs to: vexa_viewpoint"});
}

// Whatever the size of the pieces a message quotes, it is at most 1 KiB longer than the
// message with one-character pieces.
TEST(Validate, MessagesStayBoundedWhateverTheFileHolds) {
  // Each entry pairs a label for failures with a text in which "@" marks the places to fill. The
  // pieces used below must differ from the fixed ids such as "b", "s", "x" and "y": a piece equal
  // to one of them would make a reference resolve or an id repeat, and the number of messages
  // would change.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"repeated ids", output_step("@") + output_step("@") + output_step("s", "", "@", "@")},
      {"a step with one option and no writes",
       "[[steps]]\nid = \"@\"\nquestion = \"Q\"\noptions = [{ id = \"@\", label = \"X\", image = "
       "\"\" }]\n"},
      {"output and writes",
       "[[steps]]\nid = \"@\"\nquestion = \"Q\"\noutput = { file = \"/@\", path = \"@\" }\n"
       "options = [{ id = \"@\", label = \"X\", image = \"\", writes = [{ file = \"@\", path = "
       "\"@\", value = \"1\" }] },"
       " { id = \"y\", label = \"Y\", image = \"\" }]\n"},
      {"every test of a write", writes_step("{ file = \"/@\", type = \"@\" }")},
      {"a write into another mod's option",
       writes_step(
           "{ file = \"mod_config/@.json\", path = \"storage.field_of_view\", value = \"1\" }")},
      {"a write naming no option",
       writes_step("{ file = \"mod_config/@.json\", path = \"storage.\", value = \"1\" }")},
      {"option fields",
       option_step("image = \"/@\", preview_still_from = \"C:@\", description = \" @\"", "@")},
      {"presets", output_step("b") + option_step("presets = { \"@\" = \"@\", b = \"@\" }", "@")},
      {"show_if references",
       output_step("b") + option_step("show_if = { \"@\" = \"x\", b = [\"@\", \"@\"] }", "@")},
      {"show_if of the wrong kind", option_step("show_if = { \"@\" = 3 }", "@")},
      {"step show_if", output_step("@", "show_if = { \"@\" = \"@\" }\n")},
      {"preset chains",
       option_step("presets = { \"@\" = \"y\" }") + output_step("@", "", "@", "y") +
           "[[steps]]\nid = \"@\"\nquestion = \"Q\"\noutput = { file = \"o.json\", path = \"p\" }\n"
           "options = [{ id = \"@\", label = \"X\", image = \"\", presets = {} }, { id = \"y\", "
           "label = \"Y\", image = \"\" }]\n"},
  };
  std::string clefs;
  // 300 clefs make 1200 bytes, well over the excerpt limit, so multi-byte text is cut as well as
  // plain letters.
  for (int i = 0; i < 300; ++i) clefs += "\xF0\x9D\x84\x9E";
  for (const auto& [name, text] : cases) {
    const Messages small = messages_of(kMeta + filled(text, "z"));
    // A case without messages would pass the size comparison without testing anything.
    ASSERT_FALSE(small.empty()) << name;
    for (const std::string& piece : {std::string(100'000, 'b'), clefs}) {
      const Messages big = messages_of(kMeta + filled(text, piece));
      // Messages are compared in pairs by index, so both runs must give the same number. It also
      // shows that the size of a piece changes only how it is quoted, not which rules fail.
      ASSERT_EQ(big.size(), small.size()) << name;
      // Replacing the one-byte "z" with an excerpt of up to 203 bytes adds at most 202, so five
      // cut pieces add 1010 and stay within the 1024 allowed. On failure only the first 2048 bytes
      // are printed, which keeps the log readable if a message isn't cut.
      for (std::size_t i = 0; i < big.size(); ++i)
        EXPECT_LE(big[i].size(), small[i].size() + 1024) << name << ": " << big[i].substr(0, 2048);
    }
  }
}

// The copies of the step output shorthand may fill 16 MiB of the answer exactly, and no
// more: two options, each copying the file (its length and two quotes) and the path "p"
// (three), so one more byte of file is two more of copies.
TEST(Validate, OutputCopiesUpToTheBound) {
  constexpr std::size_t kBound = std::size_t{16} << 20;
  // Built directly as a struct, so the sizes can be set to the byte without any TOML text around
  // them.
  RawWizard wizard;
  wizard.meta.title = "T";
  // This reference points into the vector, so no further step may be added while it is in use:
  // growth could move the elements and leave it dangling.
  RawStep& step = wizard.steps.emplace_back();
  step.id = "s";
  step.options.resize(2);
  // Only the second option gets an id. Left alone, the two would share the default id and be
  // reported as duplicates.
  step.options[1].id = "b";
  // Each option's copy is the file plus two quotes plus three bytes for the path: 8388603 + 5 =
  // 8388608, and two of them make exactly 16777216, the bound. The empty list below therefore
  // shows that the limit itself is still allowed.
  step.output = OutputSugar{std::string(kBound / 2 - 5, 'f'), "p"};
  EXPECT_EQ(validate_wizard(wizard, load_builtin_manifests()), Messages{});
  // One more byte in the file is copied twice, giving 16777218, or kBound + 2. The total and the
  // figure for step "s" are equal because it is the only step.
  step.output->file += 'f';
  EXPECT_EQ(validate_wizard(wizard, load_builtin_manifests()),
            Messages{"Step output copies file and path into every option's write: " +
                     std::to_string(kBound + 2) + " bytes in all, the most for step \"s\" (" +
                     std::to_string(kBound + 2) +
                     " bytes, 2 options); a wizard may hold at most 16 MiB of such copies"});
}

TEST(Validate, OptionFields) {
  EXPECT_EQ(messages_of(kMeta + option_step("description = \" text\"")),
            Messages{"Step \"a\", option \"o\": description must be non-empty with no leading or "
                     "trailing whitespace."});
  // The escape reaches TOML undecoded and becomes the ideographic space U+3000, so the trimming
  // rule covers Unicode white space at the end as well as a plain space at the start.
  EXPECT_EQ(messages_of(kMeta + option_step("description = \"text\\u3000\"")),
            Messages{"Step \"a\", option \"o\": description must be non-empty with no leading or "
                     "trailing whitespace."});
  EXPECT_EQ(messages_of(kMeta + option_step("description = \"\"")),
            Messages{"Step \"a\", option \"o\": description must be non-empty with no leading or "
                     "trailing whitespace."});
  EXPECT_EQ(messages_of(kMeta + option_step("description = \"text\"")), Messages{});
  // An empty badge passes, so the rule for description doesn't extend to it, and white space
  // between words is fine.
  EXPECT_EQ(messages_of(kMeta + option_step("badge = \"\", description = \"Two words\"")),
            Messages{});
  EXPECT_EQ(messages_of(kMeta + option_step("image = \"C:\\\\a.png\"")),
            Messages{"Step \"a\", option \"o\": image \"C:\\a.png\" must be a relative path."});
  EXPECT_EQ(messages_of(kMeta + option_step("image = \"assets/a.png\"")), Messages{});
  // An empty image is allowed, while the next case shows that an empty preview_still_from is not.
  // That is why the two messages differ in wording.
  EXPECT_EQ(messages_of(kMeta + option_step("image = \"\"")), Messages{});
  EXPECT_EQ(
      messages_of(kMeta + option_step("preview_still_from = \"\"")),
      Messages{
          "Step \"a\", option \"o\": preview_still_from \"\" must be a non-empty relative path."});
  EXPECT_EQ(messages_of(kMeta + option_step("preview_still_from = \"../v.webm\"")),
            Messages{"Step \"a\", option \"o\": preview_still_from \"../v.webm\" must be a "
                     "non-empty relative path."});
  EXPECT_EQ(
      messages_of(kMeta +
                  option_step("preview_still_from = \"v/clip.webm\", preview_still_darken = 7.5")),
      Messages{});
}

TEST(Validate, Presets) {
  // When the step is unknown, only the step is reported. There are no options to look "x" up in,
  // so no second message follows.
  EXPECT_EQ(messages_of(kMeta + option_step("presets = { s = \"x\" }")),
            Messages{"Step \"a\", option \"o\": presets references unknown step \"s\"."});
  EXPECT_EQ(
      messages_of(kMeta + output_step("b") + option_step("presets = { b = \"z\" }")),
      Messages{"Step \"a\", option \"o\": presets references unknown option \"z\" in step \"b\"."});
  EXPECT_EQ(messages_of(kMeta + output_step("b") + option_step("presets = { b = \"y\" }")),
            Messages{});
  // A step that a preset sets may not carry presets itself, not even an empty table.
  const std::string b_step =
      "[[steps]]\nid = \"b\"\nquestion = \"Q\"\noutput = { file = \"o.json\", path = \"p\" "
      "}\noptions = [\n"
      "{ id = \"y\", label = \"Y\", image = \"\", presets = { c = \"z\" } },\n"
      "{ id = \"n\", label = \"N\", image = \"\" },\n"
      "{ id = \"e\", label = \"E\", image = \"\", presets = {} }]\n";
  // Step "c" with option "z" is included so that the preset inside "b" resolves; without it an
  // unknown step would be reported too. Option "n" carries no presets key and stays silent, while
  // "e" with its empty table is reported.
  EXPECT_EQ(messages_of(kMeta + option_step("presets = { b = \"y\" }") + b_step +
                        output_step("c", "", "z", "w")),
            (Messages{"Step \"b\", option \"y\": preset chains are not allowed.",
                      "Step \"b\", option \"e\": preset chains are not allowed."}));
  // A step that presets itself is both the target and the carrier, so it falls under the chain
  // rule even though option "q" exists.
  EXPECT_EQ(messages_of(kMeta + option_step("presets = { a = \"q\" }")),
            Messages{"Step \"a\", option \"o\": preset chains are not allowed."});
}

TEST(Validate, ShowIf) {
  EXPECT_EQ(
      messages_of(kMeta + output_step("s") + option_step("show_if = { s = 3 }")),
      Messages{
          "Step \"a\", option \"o\": show_if for step \"s\" must be a string or array of strings"});
  // One element that isn't a string spoils the whole array: the message is about the step's entry,
  // and the valid "x" beside it doesn't help.
  EXPECT_EQ(
      messages_of(kMeta + output_step("s") + option_step("show_if = { s = [\"x\", 1] }")),
      Messages{
          "Step \"a\", option \"o\": show_if for step \"s\" must be a string or array of strings"});
  // A table that fails to parse is reported once, and its references go untested.
  EXPECT_EQ(
      messages_of(kMeta + output_step("s") +
                  option_step("show_if = { zz = \"x\", s = { t = 1 } }")),
      Messages{
          "Step \"a\", option \"o\": show_if for step \"s\" must be a string or array of strings"});
  // An empty array is a valid value and names no option, so there is nothing to look up. An empty
  // table in the next case passes for the same reason.
  EXPECT_EQ(messages_of(kMeta + output_step("s") + option_step("show_if = { s = [] }")),
            Messages{});
  EXPECT_EQ(messages_of(kMeta + output_step("s") + option_step("show_if = {}")), Messages{});
  EXPECT_EQ(messages_of(kMeta + output_step("s") + option_step("show_if = { s = [\"x\", \"y\"] }")),
            Messages{});
  // Each unknown option in the array gets its own message, in the order written, and the known "p"
  // between them is skipped. At step level the message starts with the step alone and names no
  // option.
  EXPECT_EQ(messages_of(kMeta + output_step("s", "", "p", "q") +
                        output_step("a", "show_if = { s = [\"x\", \"p\", \"y\"] }\n")),
            (Messages{"Step \"a\": show_if references unknown option \"x\" in step \"s\".",
                      "Step \"a\": show_if references unknown option \"y\" in step \"s\"."}));
  EXPECT_EQ(messages_of(kMeta + output_step("a", "show_if = { nowhere = \"x\" }\n")),
            Messages{"Step \"a\": show_if references unknown step \"nowhere\"."});
  // The kind of the value is tested before any reference, and the message has no closing full
  // stop, unlike most of the others here.
  EXPECT_EQ(messages_of(kMeta + output_step("a", "show_if = { a = true }\n")),
            Messages{"Step \"a\": show_if for step \"a\" must be a string or array of strings"});
  EXPECT_EQ(
      messages_of(kMeta + output_step("s") + option_step("show_if = { s = \"nope\" }")),
      Messages{
          "Step \"a\", option \"o\": show_if references unknown option \"nope\" in step \"s\"."});
}

TEST(Validate, ParseShowIfKeepsBothForms) {
  auto read = read_raw_wizard(
      kMeta + output_step("a", "show_if = { one = \"x\", many = [\"y\", \"z\"], none = [] }\n"));
  ASSERT_TRUE(read.ok());
  // Calls the parser on its own, because validation only shows whether a table was accepted and
  // not what was made of it.
  auto parsed = parse_show_if(*read.value().steps[0].show_if);
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed.value().size(), 3u);
  EXPECT_EQ(parsed.value()[0].first, "one");
  // std::get throws if the variant holds the other alternative, so this also proves that a single
  // string stays a string and isn't turned into a list of one. Reading by index shows that the
  // entries keep the order of the file.
  EXPECT_EQ(std::get<std::string>(parsed.value()[0].second), "x");
  EXPECT_EQ(std::get<std::vector<std::string>>(parsed.value()[1].second),
            (std::vector<std::string>{"y", "z"}));
  // The entry with an empty array is kept with an empty list and not dropped, so callers can tell
  // it from a step that isn't mentioned.
  EXPECT_TRUE(std::get<std::vector<std::string>>(parsed.value()[2].second).empty());
}

TEST(Validate, EveryKindOfProblemInOrder) {
  // The first "a" breaks nearly every rule, the second "a" has no options, and "b" is valid and
  // exists to be referred to. The step's show_if stands before [[steps.options]], since TOML would
  // otherwise give it to the option.
  const std::string text =
      "[meta]\ntitle = \" \"\n"
      "[[steps]]\nid = \"a\"\nquestion = \"Q\"\nshow_if = { zz = \"x\" }\n"
      "output = { file = \"/abs.json\", path = \"p\" }\n"
      "[[steps.options]]\nid = \"o\"\nlabel = \"O\"\nimage = \"/i.png\"\ndescription = \" "
      "d\"\npreview_still_from = \"\"\n"
      "writes = [{ file = \"w.json\", type = \"Bool\" }]\npresets = { a = \"o\", b = \"nope\" "
      "}\nshow_if = { b = \"nope\" }\n"
      "[[steps.options]]\nid = \"o\"\nlabel = \"O2\"\nimage = \"\"\n"
      "[[steps]]\nid = \"a\"\nquestion = \"Q\"\n"
      "[[steps]]\nid = \"b\"\nquestion = \"Q\"\noutput = [\"b.json\", \"p\"]\n"
      "options = [{ id = \"k\", label = \"K\", image = \"\" }, { id = \"l\", label = \"L\", image "
      "= \"\" }]\n";
  // Repeated step ids come before the walk and preset chains after it. Within a step, its own
  // rules come first, then each option's fields, presets and show_if, then the step's show_if. The
  // preset a = "o" is unknown although the first "a" has that option, because the later "a"
  // decides and has none. That second "a" adds only the message about two options.
  EXPECT_EQ(
      messages_of(text),
      (Messages{
          "meta.title is required and must not be empty.",
          "Step id \"a\" is duplicated.",
          "Step \"a\": option id \"o\" is duplicated.",
          "Step \"a\": uses step-level output and per-option writes; only one is allowed.",
          "Step \"a\": output.file \"/abs.json\" must be a relative path.",
          "Step \"a\", option \"o\": writes entry for \"w.json\" must set a path.",
          "Step \"a\", option \"o\": writes entry for \"w.json\" must set a value (or add/remove).",
          "Step \"a\", option \"o\": writes type \"Bool\" must be string, number, or bool.",
          "Step \"a\", option \"o\": description must be non-empty with no leading or trailing "
          "whitespace.",
          "Step \"a\", option \"o\": image \"/i.png\" must be a relative path.",
          "Step \"a\", option \"o\": preview_still_from \"\" must be a non-empty relative path.",
          "Step \"a\", option \"o\": presets references unknown option \"o\" in step \"a\".",
          "Step \"a\", option \"o\": presets references unknown option \"nope\" in step \"b\".",
          "Step \"a\", option \"o\": show_if references unknown option \"nope\" in step \"b\".",
          "Step \"a\": show_if references unknown step \"zz\".",
          "Step \"a\": at least two options are required.",
          "Step \"a\", option \"o\": preset chains are not allowed.",
      }));
}

}  // namespace
}  // namespace brackwell
