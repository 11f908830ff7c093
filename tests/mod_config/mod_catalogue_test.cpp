// The built-in catalogue pinned to its published facts, and the manifest reading rules.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <regex>

#include <toml++/toml.h>

#include "mod_config/check_mod_config_write.hpp"
#include "mod_config/mod_catalogue.hpp"

namespace brackwell {
namespace {

using json::Json;

// Serves as the expected row and as the tally of what was found. The table below fills it by
// position, so the order of the fields matters.
struct Counts {
  std::string version;
  std::string display_name;
  // Label lists are told apart by content and order; enum_other counts those that are neither
  // {"Off", "On"} nor {"On", "Off"}.
  int enum_off_on, enum_on_off, enum_other;
  int number_int, number_float;
  // Defaults of options that are neither Enum nor Number.
  int strings;
};

bool is_float(const Json& j) { return j.is_number_float(); }
bool is_integer(const Json& j) { return j.is_number_integer(); }

TEST(ModCatalogue, BuiltInManifestsMatchThePublishedTable) {
  // The numbers of a row add up to the mod's options: vexa_handling has 19 + 0 + 2 + 1 + 2 + 0 =
  // 24. Over all rows the sum is the 109 tested at the end.
  const std::map<std::string, Counts> expected = {
      {"vexa_handling", {"1.1.0", "TB Controls", 19, 0, 2, 1, 2, 0}},
      {"vexa_viewpoint", {"1.0.0", "TB Camera", 4, 0, 2, 5, 0, 0}},
      {"vexa_overlay", {"1.0.0", "TB HUD", 1, 2, 4, 36, 0, 0}},
      {"vexa_gear", {"1.1.5", "TB Inventory", 1, 0, 0, 0, 0, 0}},
      {"vexa_pacing", {"1.3.7", "TB Progression", 3, 1, 0, 0, 0, 0}},
      {"vexa_tricks", {"1.1.0", "TB Cheats", 8, 0, 0, 0, 0, 0}},
      {"vexa_visuals", {"1.3.12", "TB Graphics", 6, 0, 1, 0, 2, 0}},
      {"vexa_audio", {"1.0.0", "TB Audio", 5, 0, 0, 0, 0, 0}},
      {"vexa_viewpoint_default", {"1.0.0", "First Person by Default", 0, 0, 1, 1, 0, 1}},
      {"vexa_quickstart", {"1.2.0", "TB Startup", 0, 0, 1, 0, 0, 0}},
  };
  const ModCatalogue catalogue = load_builtin_manifests();
  // With ten expected ids, each looked up below, this also rules out a mod that the table doesn't
  // know.
  ASSERT_EQ(catalogue.size(), 10u);
  int on_defaults = 0, off_defaults = 0, total = 0;
  std::vector<std::string> other_labels;
  for (const auto& [id, want] : expected) {
    SCOPED_TRACE(id);
    ASSERT_EQ(catalogue.count(id), 1u);
    const ModCatalogueEntry& entry = catalogue.at(id);
    EXPECT_EQ(entry.id, id);
    EXPECT_EQ(entry.version, want.version);
    EXPECT_EQ(entry.display_name, want.display_name);
    EXPECT_EQ(entry.minimum_varivi_version, "0.0.3");
    // The braces set the counts to zero before they are incremented.
    Counts got{};
    for (const auto& [option, labels] : entry.enum_options) {
      ASSERT_EQ(entry.defaults.count(option), 1u) << option;
      const Json& def = entry.defaults.at(option);
      ASSERT_TRUE(def.is_string()) << option;
      // Stricter than the reading rules, which would keep a default that isn't among the labels.
      EXPECT_NE(std::find(labels.begin(), labels.end(), def.get<std::string>()), labels.end());
      if (labels == std::vector<std::string>{"Off", "On"}) {
        ++got.enum_off_on;
        (def == "On" ? on_defaults : off_defaults)++;
      } else if (labels == std::vector<std::string>{"On", "Off"}) {
        ++got.enum_on_off;
        // on_defaults and off_defaults leave this list out, so its default is tested here.
        EXPECT_EQ(def, "On");
      } else {
        ++got.enum_other;
      }
    }
    for (const std::string& option : entry.number_options) {
      ASSERT_EQ(entry.defaults.count(option), 1u) << option;
      const Json& def = entry.defaults.at(option);
      if (is_float(def)) {
        ++got.number_float;
      } else {
        ASSERT_TRUE(is_integer(def)) << option;
        // The upper bound is reached: double_tap_window_ms has the default 244.
        EXPECT_LE(def.get<std::int64_t>(), 244);
        EXPECT_GE(def.get<std::int64_t>(), 0);
        ++got.number_int;
      }
    }
    // What remains after the Enum and Number options, each of which was shown above to have a
    // default. For vexa_viewpoint_default this is 3 - 1 - 1 = 1.
    got.strings = static_cast<int>(entry.defaults.size() - entry.enum_options.size() -
                                   entry.number_options.size());
    EXPECT_EQ(got.enum_off_on, want.enum_off_on);
    EXPECT_EQ(got.enum_on_off, want.enum_on_off);
    EXPECT_EQ(got.enum_other, want.enum_other);
    EXPECT_EQ(got.number_int, want.number_int);
    EXPECT_EQ(got.number_float, want.number_float);
    EXPECT_EQ(got.strings, want.strings);
    total += static_cast<int>(entry.defaults.size());
  }
  // Counts defaults, and equals the number of options in the manifest texts tested further down,
  // so no option's default was dropped in reading.
  EXPECT_EQ(total, 109);
  // 35 + 12 = 47, which is the sum of the enum_off_on column.
  EXPECT_EQ(on_defaults, 35);
  EXPECT_EQ(off_defaults, 12);
}

// Finds the Enum option of `mod` whose labels are exactly `labels`.
const Json* default_of_labels(const ModCatalogueEntry& entry,
                              const std::vector<std::string>& labels) {
  // Gives the first match, compared in order and in full. The pointer leads into `entry`, so the
  // caller must keep the catalogue alive while using it.
  for (const auto& [option, list] : entry.enum_options) {
    if (list == labels) return &entry.defaults.at(option);
  }
  return nullptr;
}

TEST(ModCatalogue, OtherLabelListsAndTheirDefaults) {
  struct Case {
    std::string mod;
    std::vector<std::string> labels;
    // Position of the expected default in `labels`: for {"Dynamic", "Static"} and 1 it is
    // "Static".
    std::size_t default_index;
  };
  // Eleven lists, as many as the enum_other column of the table above adds up to (2 + 2 + 4 + 1 +
  // 1 + 1).
  const std::vector<Case> cases = {
      {"vexa_handling", {"MWDOWN-PREV", "MWDOWN-NEXT"}, 0},
      {"vexa_handling", {"Thornbury", "Vanilla"}, 0},
      {"vexa_viewpoint", {"First-person", "Third-person"}, 0},
      {"vexa_viewpoint", {"Dynamic", "Static"}, 1},
      {"vexa_overlay", {"Vanilla", "Left-aligned", "Centered", "None"}, 2},
      {"vexa_overlay", {"Always On", "On Demand", "Disabled"}, 1},
      {"vexa_overlay", {"Original", "Modern", "Custom"}, 1},
      {"vexa_overlay", {"Original", "Expanded"}, 0},
      {"vexa_visuals", {"Point", "Bilinear"}, 0},
      {"vexa_viewpoint_default", {"First", "Second"}, 0},
      {"vexa_quickstart", {"None", "Light", "Original"}, 1},
  };
  const ModCatalogue catalogue = load_builtin_manifests();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mod + " " + c.labels[0]);
    const Json* def = default_of_labels(catalogue.at(c.mod), c.labels);
    // Null means that no option has exactly these labels; the test must stop before reading
    // through it.
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(*def, Json(c.labels[c.default_index]));
  }
}

TEST(ModCatalogue, NamedFacts) {
  const ModCatalogue catalogue = load_builtin_manifests();
  const ModCatalogueEntry& gear = catalogue.at("vexa_gear");
  ASSERT_EQ(gear.enum_options.size(), 1u);
  // The option is reached through begin(), so the test holds whatever its id is; the size check
  // before it makes that valid.
  EXPECT_EQ(gear.enum_options.begin()->second, (std::vector<std::string>{"Off", "On"}));
  EXPECT_EQ(gear.defaults.at(gear.enum_options.begin()->first), Json("On"));
  EXPECT_TRUE(gear.number_options.empty());

  const ModCatalogueEntry& first = catalogue.at("vexa_viewpoint_default");
  ASSERT_EQ(first.enum_options.size(), 1u);
  ASSERT_EQ(first.number_options.size(), 1u);
  ASSERT_EQ(first.defaults.size(), 3u);
  const Json& number = first.defaults.at(*first.number_options.begin());
  // The kind matters as well as the value: a default of 1 is read as unsigned.
  EXPECT_TRUE(number.is_number_unsigned());
  EXPECT_EQ(number.get<std::uint64_t>(), 1u);
  int strings = 0;
  for (const auto& [option, value] : first.defaults) {
    // Skips the Enum and Number options, which leaves the one String option.
    if (owns_config_option(first, option)) continue;
    ++strings;
    EXPECT_EQ(value, Json("Lorem Ipsum"));
  }
  EXPECT_EQ(strings, 1);

  const ModCatalogueEntry& visuals = catalogue.at("vexa_visuals");
  std::vector<double> floats;
  for (const std::string& option : visuals.number_options) {
    const Json& value = visuals.defaults.at(option);
    ASSERT_TRUE(value.is_number_float()) << option;
    floats.push_back(value.get<double>());
  }
  // Sorted by value, because the loop follows the order of the option names. Both numbers are
  // whole, yet must have stayed floats.
  std::sort(floats.begin(), floats.end());
  EXPECT_EQ(floats, (std::vector<double>{1.0, 25.0}));

  std::vector<double> handling_floats;
  const ModCatalogueEntry& handling = catalogue.at("vexa_handling");
  for (const std::string& option : handling.number_options) {
    // Passes over the mod's one integer option. The two floats are equal, so their order needs no
    // sorting.
    if (handling.defaults.at(option).is_number_float()) {
      handling_floats.push_back(handling.defaults.at(option).get<double>());
    }
  }
  EXPECT_EQ(handling_floats, (std::vector<double>{0.22, 0.22}));
}

// Parses the texts directly, because the catalogue's entries don't show keys such as the
// description or a number's range.
TEST(ModCatalogue, ManifestTextsHoldTheRuntimesOtherKeys) {
  const std::regex option_id("[a-z0-9_]+");
  int options = 0, with_dependencies = 0, commented = 0;
  for (std::string_view text : builtin_manifest_texts()) {
    const toml::table root = toml::parse(text);
    SCOPED_TRACE(root["manifest"]["id"].value_or(std::string()));
    EXPECT_TRUE(root["inputs"].is_table());
    const toml::table& manifest = *root["manifest"].as_table();
    for (const char* key :
         {"description", "short_description", "authors", "game_id", "native_libraries"}) {
      EXPECT_TRUE(manifest.contains(key)) << key;
    }
    if (manifest.contains("dependencies") || manifest.contains("optional_dependencies"))
      ++with_dependencies;
    // Looks for a comment at the start of a line. The first line has no line break before it and
    // needs the second test.
    if (text.find("\n#") != std::string_view::npos || text.substr(0, 1) == "#") ++commented;
    // Made anew for each manifest: ids must be unique within a mod, while two mods may use the
    // same one.
    std::set<std::string> ids;
    for (const toml::node& node : *manifest["config_options"].as_array()) {
      const toml::table& option = *node.as_table();
      const std::string id = option["id"].value_or(std::string());
      EXPECT_TRUE(std::regex_match(id, option_id)) << id;
      // insert() reports false for an id that is already in the set.
      EXPECT_TRUE(ids.insert(id).second) << id;
      EXPECT_TRUE(option.contains("name") && option.contains("description") &&
                  option.contains("default"))
          << id;
      // Only Number options have to state a range, a step and how the value is shown.
      if (option["type"].value_or(std::string()) == "Number") {
        for (const char* key : {"min", "max", "step", "precision", "percent"}) {
          EXPECT_TRUE(option.contains(key)) << id << " " << key;
        }
      }
      ++options;
    }
  }
  // The same figure as the catalogue's total of defaults.
  EXPECT_EQ(options, 109);
  EXPECT_GE(with_dependencies, 1);
  EXPECT_GE(commented, 1);
}

TEST(ModCatalogue, EveryCallBuildsAFreshCatalogue) {
  ModCatalogue a = load_builtin_manifests();
  // Emptying one result must not reach the next: the second call still gives all ten mods.
  a.clear();
  EXPECT_EQ(load_builtin_manifests().size(), 10u);
}

}  // namespace
}  // namespace brackwell
