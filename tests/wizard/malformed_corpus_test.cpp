// The reader on malformed input: the files under corpus/, every truncation of a valid
// wizard and of a built-in manifest, and seeded byte mutations. Each input either reads
// (and then validates, builds and writes a parseable answer) or fails with a message; the
// sanitizer build runs this to catch crashes and undefined behaviour.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "support/test_support.hpp"
#include "wizard/load_wizard.hpp"

namespace brackwell {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

const char* const kSample = R"([meta]
title = "Sample"
preview_fade_in_ms = 250
preview_letterbox_step_id = "look"

[[steps]]
id = "look"
question = "Which look?"
output = { file = "mods.json", path = "enabled_mods" }
show_if = { other = ["x", "y"] }

[[steps.options]]
id = "a"
label = "A"
description = "First"
image = "a.jpg"
preview_still_darken = 0.5

[[steps.options]]
id = "b"
label = "B"
image = ""
writes = []

[[steps]]
id = "other"
question = "Other?"
options = [
  { id = "x", label = "X", image = "", writes = [{ file = "mod_config/vexa_gear.json", path = "storage.auto_sort_inventory", value = "Off" }] },
  ["y", "Y", "D", "B", "", 1, 2, "v.webm", 1e3, [["f.json", "p", "v"]], { look = "b" }, { look = "a" }],
]
)";

// Runs the whole path after reading; fails the test on an empty message or a broken answer.
void run_through(const std::string& text, const ModCatalogue& catalogue) {
  auto raw = read_raw_wizard(text);
  if (!raw) {
    EXPECT_FALSE(raw.error().empty());
    return;
  }
  const std::vector<std::string> problems = validate_wizard(raw.value(), catalogue);
  for (const std::string& problem : problems) EXPECT_FALSE(problem.empty());
  if (!problems.empty()) return;
  const std::string answer = serialize_wizard(build_wizard(std::move(raw).value(), "/p"));
  EXPECT_TRUE(json::parse(answer).ok()) << answer.substr(0, 200);
}

TEST(MalformedCorpus, FilesInTheCorpusFolder) {
  const ModCatalogue catalogue = load_builtin_manifests();
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(test::source_path("tests/wizard/corpus"))) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string text = test::read_file(entry.path());
    run_through(text, catalogue);
    (void)catalogue_from_manifests({text});
    ++files;
  }
  EXPECT_GE(files, 30u);
}

TEST(MalformedCorpus, ExpectedOutcomesOfSomeFiles) {
  auto read = [](const std::string& name) {
    return read_raw_wizard(test::read_file(test::source_path("tests/wizard/corpus/" + name)));
  };
  EXPECT_FALSE(read("deep_arrays.toml").ok());
  EXPECT_FALSE(read("redefined_by_dotted.toml").ok());
  EXPECT_FALSE(read("integer_overflow.toml").ok());
  EXPECT_FALSE(read("nul_byte.toml").ok());
  EXPECT_TRUE(read("utf8_bom.toml").ok());
  const auto last = read("many_steps_bad_last.toml");
  ASSERT_FALSE(last.ok());
  EXPECT_NE(last.error().find("invalid type: integer `1`, expected a string"), std::string::npos);
}

TEST(MalformedCorpus, SampleIsValid) {
  auto raw = read_raw_wizard(kSample);
  ASSERT_TRUE(raw.ok()) << raw.error();
  EXPECT_EQ(validate_wizard(raw.value(), load_builtin_manifests()), std::vector<std::string>{});
}

TEST(MalformedCorpus, EveryTruncation) {
  const ModCatalogue catalogue = load_builtin_manifests();
  const std::string sample = kSample;
  for (std::size_t n = 0; n <= sample.size(); ++n) run_through(sample.substr(0, n), catalogue);
  const std::string manifest(builtin_manifest_texts()[8]);
  for (std::size_t n = 0; n <= manifest.size(); ++n) {
    ModCatalogue partial = catalogue_from_manifests({manifest.substr(0, n)});
    EXPECT_LE(partial.size(), 1u);
  }
}

TEST(MalformedCorpus, SeededMutations) {
  const ModCatalogue catalogue = load_builtin_manifests();
  const std::string sample = kSample;
  // A view of the whole array: a plain literal would end at its NUL.
  constexpr std::string_view alphabet = "[]{}\"'=.,#\\\n\t -+0123456789eEinfatrux:\x00\x80\xff"sv;
  static_assert(alphabet.back() == '\xff');
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::string text = sample;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          if (at < text.size()) text[at] = c;
          break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default:
          if (at < text.size()) text.erase(at, 1 + random() % 8);
          break;
      }
    }
    run_through(text, catalogue);
    if (round % 10 == 0) (void)catalogue_from_manifests({text});
  }
}

}  // namespace
}  // namespace brackwell
