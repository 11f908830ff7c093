// load_wizard through brackwell-invoke in real folder trees: where the file is searched,
// the messages of each failure, and the exact answer of a valid wizard.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/json.hpp"
#include "support/test_support.hpp"

namespace brackwell {
namespace {

using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// A valid wizard whose one step's first option id names where the file lies.
std::string wizard_marked(const std::string& mark) {
  return "[meta]\ntitle = \"W\"\n[[steps]]\nid = \"s\"\nquestion = \"Q\"\n"
         "output = { file = \"o.json\", path = \"p\" }\n"
         "options = [{ id = \"" +
         mark + "\", label = \"A\", image = \"\" }, { id = \"z\", label = \"B\", image = \"\" }]\n";
}

class LoadWizard : public ::testing::Test {
 protected:
  TempDir tmp_holder_;
  const fs::path& tmp_ = tmp_holder_.path();
  // Deep enough that no chain of the program or working folder leaves the fixture.
  fs::path root_ = tmp_ / "1/2/3/4/5/6/7/8";
  fs::path program_ = root_ / "game/bin";

  std::string invoke(const fs::path& cwd, const test::ChildSetup& setup = {}) {
    fs::create_directories(cwd);
    return test::invoke_line(program_, cwd, {"load_wizard"}, setup);
  }
  std::string invoke() { return invoke(program_); }

  // The folder of the wizard that was loaded, and the mark of its first option.
  std::string found(const fs::path& cwd) {
    const std::string line = invoke(cwd);
    const auto dir_at = line.find("\"project_dir\":");
    const auto mark_at = line.find("\"options\":[{\"id\":\"");
    if (dir_at == std::string::npos || mark_at == std::string::npos) return line;
    const auto dir_end = line.find("\",\"steps\"", dir_at);
    const auto mark_start = mark_at + std::string("\"options\":[{\"id\":\"").size();
    return line.substr(dir_at + 15, dir_end - dir_at - 15) + " " +
           line.substr(mark_start, line.find('"', mark_start) - mark_start);
  }
};

TEST_F(LoadWizard, ProgramFolderBeforeItsParent) {
  write_file(program_ / "wizard.toml", wizard_marked("here"));
  write_file(program_.parent_path() / "wizard.toml", wizard_marked("parent"));
  EXPECT_EQ(found(program_), program_.string() + " here");
}

TEST_F(LoadWizard, ThornburySubfolderOfTheProgramFolder) {
  write_file(program_ / "thornbury/wizard.toml", wizard_marked("sub"));
  EXPECT_EQ(found(program_), (program_ / "thornbury").string() + " sub");
  // The nearer folder's subfolder comes before a farther folder.
  write_file(program_.parent_path() / "wizard.toml", wizard_marked("parent"));
  EXPECT_EQ(found(program_), (program_ / "thornbury").string() + " sub");
}

TEST_F(LoadWizard, FolderNamedLikeTheFileDoesNotCount) {
  fs::create_directories(program_ / "wizard.toml");
  write_file(program_.parent_path() / "wizard.toml", wizard_marked("parent"));
  EXPECT_EQ(found(program_), program_.parent_path().string() + " parent");
  write_file(program_ / "thornbury/wizard.toml", wizard_marked("sub"));
  EXPECT_EQ(found(program_), (program_ / "thornbury").string() + " sub");
}

TEST_F(LoadWizard, ProgramChainBeforeWorkingChain) {
  const fs::path elsewhere = root_ / "elsewhere/work";
  write_file(elsewhere / "wizard.toml", wizard_marked("work"));
  EXPECT_EQ(found(elsewhere), elsewhere.string() + " work");
  write_file(root_ / "game/wizard.toml", wizard_marked("game"));
  EXPECT_EQ(found(elsewhere), (root_ / "game").string() + " game");
  // Only in the working folder's parent's thornbury.
  fs::remove(root_ / "game/wizard.toml");
  fs::remove(elsewhere / "wizard.toml");
  write_file(root_ / "elsewhere/thornbury/wizard.toml", wizard_marked("worksub"));
  EXPECT_EQ(found(elsewhere), (root_ / "elsewhere/thornbury").string() + " worksub");
}

TEST_F(LoadWizard, ProgramChainStopsAfterEightFolders) {
  // The program lies ten folders below `top`: its chain ends two folders short of it.
  const fs::path top = root_ / "top";
  const fs::path deep = top / "a/b/c/d/e/f/g/h/i/j";
  write_file(top / "wizard.toml", wizard_marked("top"));
  program_ = deep;
  EXPECT_EQ(invoke(deep),
            "{\"error\":{\"errors\":[\"Could not find \\\"wizard.toml\\\" in the folder containing "
            "this program.\"]}}");
  EXPECT_EQ(found(top / "a"), top.string() + " top");
}

TEST_F(LoadWizard, NotFound) {
  EXPECT_EQ(invoke(),
            "{\"error\":{\"errors\":[\"Could not find \\\"wizard.toml\\\" in the folder containing "
            "this program.\"]}}");
}

TEST_F(LoadWizard, EmptyFile) {
  write_file(program_ / "wizard.toml", "");
  EXPECT_EQ(invoke(), "{\"error\":{\"errors\":[\"wizard.toml: missing field `meta`\"]}}");
}

TEST_F(LoadWizard, BrokenSyntaxIsTheOnlyMessage) {
  // No title and no steps would also fail validation; the syntax error alone is answered.
  write_file(program_ / "wizard.toml", "[meta]\ntitle = \n");
  EXPECT_EQ(invoke(),
            "{\"error\":{\"errors\":[\"wizard.toml: TOML parse error at line 2, column 9\\n  |\\n"
            "2 | title = \\n  |         ^\\n"
            "Error while parsing key-value pair: expected value, saw '\\\\n'\"]}}");
}

TEST_F(LoadWizard, Utf16FileCannotBeRead) {
  const std::string text = "[meta]\ntitle = \"W\"\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : text) {
    utf16 += c;
    utf16 += '\0';
  }
  write_file(program_ / "wizard.toml", utf16);
  EXPECT_EQ(invoke(), "{\"error\":{\"errors\":[\"Could not read \\\"" +
                          (program_ / "wizard.toml").string() +
                          "\\\": stream did not contain valid UTF-8\"]}}");
}

// A wizard.toml may hold 2 MiB: a file of that size is read, one of a byte more refused
// with a message naming the limit.
TEST_F(LoadWizard, AFileOfMoreThanTwoMiBIsRefused) {
  constexpr std::size_t kLimit = std::size_t{2} << 20;
  const std::string text = wizard_marked("x");
  write_file(program_ / "wizard.toml", text + std::string(kLimit - text.size(), '\n'));
  EXPECT_EQ(found(program_), program_.string() + " x");
  write_file(program_ / "wizard.toml", text + std::string(kLimit + 1 - text.size(), '\n'));
  EXPECT_EQ(invoke(), "{\"error\":{\"errors\":[\"Could not read \\\"" +
                          (program_ / "wizard.toml").string() +
                          "\\\": File too large (os error 27); a wizard.toml may hold at most 2 "
                          "MiB\"]}}");
}

// Run without root's rights, which read every file.
TEST_F(LoadWizard, UnreadableFile) {
  write_file(program_ / "wizard.toml", wizard_marked("x"));
  fs::permissions(program_ / "wizard.toml", fs::perms::none);
  fs::copy_file(BRACKWELL_INVOKE, program_ / "brackwell-invoke");
  auto as_user = test::unprivileged_setup(program_ / "brackwell-invoke", tmp_);
  if (!as_user) GTEST_SKIP() << as_user.error();
  EXPECT_EQ(invoke(program_, as_user.value()), "{\"error\":{\"errors\":[\"Could not read \\\"" +
                                                   (program_ / "wizard.toml").string() +
                                                   "\\\": Permission denied (os error 13)\"]}}");
}

TEST_F(LoadWizard, EveryValidationProblemInOrder) {
  write_file(program_ / "wizard.toml",
             "[meta]\n"
             "[[steps]]\nid = \"a\"\nquestion = \"Q\"\n"
             "options = [{ id = \"x\", label = \"X\", image = \"/x.png\" }]\n");
  EXPECT_EQ(
      invoke(),
      "{\"error\":{\"errors\":["
      "\"meta.title is required and must not be empty.\","
      "\"Step \\\"a\\\": at least two options are required.\","
      "\"Step \\\"a\\\": must use step-level output or per-option writes on every option.\","
      "\"Step \\\"a\\\", option \\\"x\\\": image \\\"/x.png\\\" must be a relative path.\"]}}");
}

TEST_F(LoadWizard, ThreeValidationProblems) {
  write_file(
      program_ / "wizard.toml",
      "[meta]\ntitle = \"   \"\n"
      "[[steps]]\nid = \"a\"\nquestion = \"Q\"\noutput = { file = \"../o.json\", path = \"p\" }\n"
      "options = [{ id = \"x\", label = \"X\", image = \"\" }, { id = \"y\", label = \"Y\", image "
      "= \"\", presets = { q = \"r\" } }]\n");
  EXPECT_EQ(invoke(),
            "{\"error\":{\"errors\":["
            "\"meta.title is required and must not be empty.\","
            "\"Step \\\"a\\\": output.file \\\"../o.json\\\" must be a relative path.\","
            "\"Step \\\"a\\\", option \\\"y\\\": presets references unknown step \\\"q\\\".\"]}}");
}

// The step output shorthand copies its file and path into the write of every option. Past
// 16 MiB of copies in the answer (their JSON text) the wizard is refused with a message naming
// the bound, judged before any copy is made: the child's memory is bounded far below what the
// copies would take.
TEST_F(LoadWizard, OutputCopiesPastTheBoundAreRefused) {
  // A step whose output is `file` and `path`, with the options "0" to "n-1".
  const auto step = [](const std::string& id, const std::string& file, const std::string& path,
                       std::size_t n) {
    std::string text = "[[steps]]\nid = \"" + id + "\"\nquestion = \"Q\"\noutput = { file = \"" +
                       file + "\", path = \"" + path + "\" }\noptions = [";
    for (std::size_t i = 0; i < n; ++i)
      text += "{ id = \"" + std::to_string(i) + "\", label = \"\", image = \"\" },";
    return text + "]\n";
  };
  const auto refusal = [](const std::string& total, const std::string& most) {
    return "Step output copies file and path into every option's write: " + total +
           " bytes in all, the most for " + most +
           "; a wizard may hold at most 16 MiB of such copies";
  };
  std::string controls;  // 30,000 control characters, each six bytes of JSON text
  for (int i = 0; i < 30'000; ++i) controls += "\\u0001";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      // 1,000 options and a file text of a million bytes: a gigabyte of copies.
      {"a million bytes copied a thousand times",
       "[meta]\ntitle = \"W\"\n" + step("s", std::string(1'000'000, 'f'), "p", 1'000),
       {refusal("1000005000", "step \"s\" (1000005000 bytes, 1000 options)")}},
      {"twenty megabytes",
       "[meta]\ntitle = \"W\"\n" + step("s", std::string(100'000, 'f'), "p", 200),
       {refusal("20001000", "step \"s\" (20001000 bytes, 200 options)")}},
      // Neither step is past the bound alone; the paths count as the files do, and the
      // message comes after validation's.
      {"two steps together",
       "[meta]\ntitle = \" \"\n" + step("a", std::string(50'000, 'f'), "p", 200) +
           step("b", "o.json", std::string(60'000, 'p'), 150),
       {"meta.title is required and must not be empty.",
        refusal("19002500", "step \"a\" (10001000 bytes, 200 options)")}},
      // 3 MB of text, 18 MB of JSON.
      {"escaped characters count as the answer holds them",
       "[meta]\ntitle = \"W\"\n" + step("s", "o.json", controls, 100),
       {refusal("18001000", "step \"s\" (18001000 bytes, 100 options)")}},
  };
  test::ChildSetup bounded;
  bounded.memory_limit_mib = 256;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(program_ / "wizard.toml", c.text);
    const std::string answer = test::invoke_line(program_, program_, {"load_wizard"}, bounded);
    const std::string expected =
        "{\"error\":" + json::dump_compact(json::Json{{"errors", c.messages}}) + "}";
    EXPECT_TRUE(answer == expected)
        << answer.substr(0, 400) << "\n(" << answer.size() << " bytes), expected\n"
        << expected;
  }
}

// A write into a mod's settings whose path names no option is refused, not loaded.
TEST_F(LoadWizard, AWriteNamingNoOptionIsRefused) {
  write_file(
      program_ / "wizard.toml",
      "[meta]\ntitle = \"W\"\n[[steps]]\nid = \"a\"\nquestion = \"Q\"\n"
      "options = [{ id = \"x\", label = \"X\", image = \"\", writes = [{ file = "
      "\"mod_config/vexa_gear.json\", path = \"storage.\", value = \"x\" }] },\n"
      "  { id = \"y\", label = \"Y\", image = \"\", writes = [{ file = "
      "\"mod_config/vexa_gear.json\", path = \"auto_sort_inventory\", value = \"Off\" }] }]\n");
  EXPECT_EQ(invoke(),
            "{\"error\":{\"errors\":[\"Step \\\"a\\\", option \\\"x\\\": wizard.toml writes "
            "\\\"storage.\\\" "
            "to mod_config/vexa_gear.json, but that path names no option\"]}}");
}

// A spelling of a settings file other than its plain name is tested like the plain name.
TEST_F(LoadWizard, AnySpellingOfASettingsFileIsTested) {
  write_file(program_ / "wizard.toml",
             "[meta]\ntitle = \"W\"\n[[steps]]\nid = \"a\"\nquestion = \"Q\"\n"
             "options = [{ id = \"x\", label = \"X\", image = \"\", writes = [{ file = "
             "\"./mod_config/vexa_gear.json\", path = \"field_of_view\", value = \"90\" }] },\n"
             "  { id = \"y\", label = \"Y\", image = \"\", writes = [{ file = "
             "\"mod_config//vexa_gear.json\", path = \"storage.\", value = \"Off\" }] }]\n");
  EXPECT_EQ(invoke(),
            "{\"error\":{\"errors\":[\"Step \\\"a\\\", option \\\"x\\\": wizard.toml writes "
            "\\\"field_of_view\\\" "
            "to ./mod_config/vexa_gear.json, but that option belongs to: vexa_viewpoint\","
            "\"Step \\\"a\\\", option \\\"y\\\": wizard.toml writes \\\"storage.\\\" "
            "to mod_config//vexa_gear.json, but that path names no option\"]}}");
}

// A write is tested as the file it reaches in the installation folder: through a folder
// link to "mod_config" it is a settings file.
TEST_F(LoadWizard, AWriteIsTestedAsTheFileItReaches) {
  const fs::path installation = program_.parent_path();
  write_file(installation / "portable.txt", "");
  fs::create_directories(installation / "mod_config");
  fs::create_symlink("mod_config", installation / "cfg");
  write_file(program_ / "wizard.toml",
             "[meta]\ntitle = \"W\"\n[[steps]]\nid = \"a\"\nquestion = \"Q\"\n"
             "options = [{ id = \"x\", label = \"X\", image = \"\", writes = [{ file = "
             "\"cfg/vexa_gear.json\", path = \"field_of_view\", value = \"90\" }] },\n"
             "  { id = \"y\", label = \"Y\", image = \"\", writes = [{ file = "
             "\"cfg/vexa_gear.json\", path = \"storage.\", value = \"Off\" }] }]\n");
  EXPECT_EQ(invoke(),
            "{\"error\":{\"errors\":[\"Step \\\"a\\\", option \\\"x\\\": wizard.toml writes "
            "\\\"field_of_view\\\" "
            "to cfg/vexa_gear.json, but that option belongs to: vexa_viewpoint\","
            "\"Step \\\"a\\\", option \\\"y\\\": wizard.toml writes \\\"storage.\\\" "
            "to cfg/vexa_gear.json, but that path names no option\"]}}");
}

// A value of the wrong kind is quoted as a short excerpt, not whole.
TEST_F(LoadWizard, AHugeValueGivesAShortMessage) {
  write_file(program_ / "wizard.toml", "meta = \"" + std::string(2'000'000, 'm') + "\"\n");
  const std::string cut = "\xE2\x80\xA6";
  EXPECT_EQ(
      invoke(),
      "{\"error\":{\"errors\":[" +
          json::quote("wizard.toml: TOML parse error at line 1, column 8\n  |\n1 | meta = \"" +
                      std::string(79, 'm') + cut + "\n  |        ^\ninvalid type: string \"" +
                      std::string(200, 'm') + cut + "\", expected struct RawMeta") +
          "]}}");
}

TEST_F(LoadWizard, ValidWizardAnswer) {
  // A project folder whose name needs escaping and holds non-ASCII text.
  program_ = root_ / "Gam\xC3\xA9s\\Port";
  const fs::path project = program_ / "thornbury";
  write_file(project / "wizard.toml", R"(# The demo wizard.
[meta]
title = "  My mods  "
preview_letterbox_step_id = "look"

[[steps]]
id = "look"
question = "Which look?"
output = { file = "mods.json", path = "enabled_mods" }

[[steps.options]]
id = "a"
label = "Classic"
description = "The original — untouched."
badge = "Default"
image = "previews/a.jpg"
preview_fade_in_ms = 100
preview_fade_out_ms = 0
preview_still_darken = 0.25
presets = { extras = "none" }

[[steps.options]]
id = "b"
label = "New"
image = ""
preview_still_from = "clips/b.webm"
preview_still_darken = 1
writes = []
presets = {}

[[steps]]
id = "extras"
question = "Extras?"
show_if = { look = ["a", "b"] }

[[steps.options]]
id = "none"
label = "None"
image = ""
preview_still_darken = nan
show_if = { look = "a" }
writes = [{ file = "x.json", path = "p", value = "1", type = "number" }]

[[steps.options]]
id = "all"
label = "All \"quoted\""
image = ""
preview_still_darken = inf
show_if = {}
writes = [{ file = "mods.json", path = "enabled_mods", add = ["m"], remove = [] }]
)");
  const std::string expected =
      "{\"ok\":{\"meta\":{\"title\":\"My "
      "mods\",\"preview_fade_in_ms\":500,\"preview_fade_out_ms\":500,"
      "\"preview_letterbox_step_id\":\"look\",\"preview_letterbox_option_id\":null},"
      "\"project_dir\":" +
      json::quote(project.string()) +
      ","
      "\"steps\":["
      "{\"id\":\"look\",\"question\":\"Which look?\",\"options\":["
      "{\"id\":\"a\",\"label\":\"Classic\",\"description\":\"The original \xE2\x80\x94 "
      "untouched.\",\"badge\":\"Default\","
      "\"image\":\"previews/"
      "a.jpg\",\"preview_fade_in_ms\":100,\"preview_fade_out_ms\":0,\"preview_still_from\":null,"
      "\"preview_still_darken\":0.25,\"writes\":[{\"file\":\"mods.json\",\"path\":\"enabled_mods\","
      "\"value\":\"a\"}],"
      "\"presets\":{\"extras\":\"none\"},\"show_if\":null},"
      "{\"id\":\"b\",\"label\":\"New\",\"description\":null,\"badge\":null,\"image\":\"\","
      "\"preview_fade_in_ms\":null,"
      "\"preview_fade_out_ms\":null,\"preview_still_from\":\"clips/"
      "b.webm\",\"preview_still_darken\":1.0,"
      "\"writes\":[{\"file\":\"mods.json\",\"path\":\"enabled_mods\",\"value\":\"b\"}],\"presets\":"
      "{},\"show_if\":null}"
      "],\"show_if\":null},"
      "{\"id\":\"extras\",\"question\":\"Extras?\",\"options\":["
      "{\"id\":\"none\",\"label\":\"None\",\"description\":null,\"badge\":null,\"image\":\"\","
      "\"preview_fade_in_ms\":null,"
      "\"preview_fade_out_ms\":null,\"preview_still_from\":null,\"preview_still_darken\":null,"
      "\"writes\":[{\"file\":\"x.json\",\"path\":\"p\",\"value\":\"1\",\"type\":\"number\"}],"
      "\"presets\":null,"
      "\"show_if\":{\"look\":\"a\"}},"
      "{\"id\":\"all\",\"label\":\"All "
      "\\\"quoted\\\"\",\"description\":null,\"badge\":null,\"image\":\"\","
      "\"preview_fade_in_ms\":null,\"preview_fade_out_ms\":null,\"preview_still_from\":null,"
      "\"preview_still_darken\":null,"
      "\"writes\":[{\"file\":\"mods.json\",\"path\":\"enabled_mods\",\"add\":[\"m\"],\"remove\":[]}"
      "],\"presets\":null,"
      "\"show_if\":{}}"
      "],\"show_if\":{\"look\":[\"a\",\"b\"]}}"
      "]}}";
  EXPECT_EQ(invoke(), expected);
}

// The demo wizard with one more line at its end: the process answers one bounded message
// about that line and exits normally.
class LoadWizardHugeLine : public LoadWizard {
 protected:
  std::string demo_ = test::read_file(test::source_path("examples/thornbury/wizard.toml"));
  std::string last_line_ = std::to_string(std::count(demo_.begin(), demo_.end(), '\n') + 1);

  std::string invoke_with_last_line(const std::string& line) {
    write_file(program_ / "thornbury/wizard.toml", demo_ + line);
    return invoke();
  }
};

TEST_F(LoadWizardHugeLine, KeyOfFiftyThousandPartsIsAMessage) {
  std::string key = "deep";
  for (int i = 1; i < 50000; ++i) key += ".a";
  const std::string answer = invoke_with_last_line(key + " = 1\n");
  // The key lies in the last "[[steps.options]]" table, three levels deep: its 126th part is
  // the first beyond 128 levels and is marked; the shown line is cut on both sides.
  EXPECT_EQ(answer,
            "{\"error\":{\"errors\":[\"wizard.toml: TOML parse error at line " + last_line_ +
                ", column 254\\n"
                "    |\\n" +
                last_line_ + " | \xE2\x80\xA6" + key.substr(253 - 80, 160) +
                "\xE2\x80\xA6\\n"
                "    | " +
                std::string(81, ' ') +
                "^\\n"
                "exceeded maximum nesting depth of 128 levels of keys, tables and values\"]}}");
}

// A line of two million bytes, the file just within the wizard's reading limit.
TEST_F(LoadWizardHugeLine, TwoMegabyteLineGivesAShortMessage) {
  const std::string answer = invoke_with_last_line("notes = \"" + std::string(2'000'000, 'x'));
  const std::string column = std::to_string(2'000'000 + 10);
  EXPECT_EQ(answer.rfind("{\"error\":{\"errors\":[\"wizard.toml: TOML parse error at line " +
                             last_line_ + ", column " + column + "\\n",
                         0),
            0u)
      << answer.substr(0, 300);
  EXPECT_LT(answer.size(), 600u);
  EXPECT_NE(answer.find(" | \xE2\x80\xA6" + std::string(80, 'x') + "\\n    | " +
                        std::string(81, ' ') + "^\\n"),
            std::string::npos)
      << answer.substr(0, 600);
}

TEST_F(LoadWizard, FileChangesAreSeenOnTheNextCall) {
  write_file(program_ / "wizard.toml", wizard_marked("first"));
  EXPECT_EQ(found(program_), program_.string() + " first");
  write_file(program_ / "wizard.toml", wizard_marked("second"));
  EXPECT_EQ(found(program_), program_.string() + " second");
}

}  // namespace
}  // namespace brackwell
