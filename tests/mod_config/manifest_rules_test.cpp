// How manifest texts become catalogue entries: the reading rules, default conversion by
// option type, display names, replacement, and manifests that are left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mod_config/check_mod_config_write.hpp"
#include "mod_config/mod_catalogue.hpp"

namespace brackwell {
namespace {

using json::Json;

// `extra` has to come before `options`: in TOML a key after a [[manifest.config_options]] header
// would belong to that option and no longer to the manifest. Pass an empty `extra` for a manifest
// without a display name.
std::string manifest(const std::string& id, const std::string& options,
                     const std::string& extra = "display_name = \"Name\"\n") {
  return "[manifest]\nid = \"" + id +
         "\"\nversion = \"1.0.0\"\nminimum_varivi_version = \"0.0.3\"\n" + extra + options;
}

// Each call opens a new element of the array of tables, so joining several results gives a list of
// options in that order. `rest` is raw TOML.
std::string option(const std::string& id, const std::string& type, const std::string& rest) {
  return "[[manifest.config_options]]\nid = \"" + id + "\"\ntype = \"" + type + "\"\n" + rest +
         "\n";
}

// For texts that must give exactly one entry. If the manifest was left out, the expectation fails
// and an empty entry is returned, because an empty map has no begin() to read from.
ModCatalogueEntry entry_of(const std::string& text) {
  ModCatalogue catalogue = catalogue_from_manifests({text});
  EXPECT_EQ(catalogue.size(), 1u) << text;
  return catalogue.empty() ? ModCatalogueEntry{} : catalogue.begin()->second;
}

TEST(ManifestRules, NumberDefaultsConvertByKind) {
  struct Case {
    // Raw TOML, put after "default = " as it stands.
    std::string toml;
    Json expected;
  };
  // Integers of 0 and above are expected as unsigned, negative ones as signed. JSON has no NaN or
  // infinity, so these become strings, and NaN loses its sign. Arrays, tables, dates and times
  // become strings that hold their TOML text.
  const std::vector<Case> cases = {
      {"7", Json(std::uint64_t{7})},
      {"-5", Json(std::int64_t{-5})},
      {"25.0", Json(25.0)},
      {"0.22", Json(0.22)},
      {"\"7\"", Json("7")},
      {"true", Json(true)},
      {"nan", Json("NaN")},
      {"-nan", Json("NaN")},
      {"inf", Json("inf")},
      {"-inf", Json("-inf")},
      {"[1, 2]", Json("[ 1, 2 ]")},
      {"{ a = 1 }", Json("{ a = 1 }")},
      {"1979-05-27T07:32:00Z", Json("1979-05-27T07:32:00Z")},
      {"07:32:00", Json("07:32:00")},
  };
  for (const Case& c : cases) {
    const ModCatalogueEntry entry =
        entry_of(manifest("m", option("n", "Number", "default = " + c.toml)));
    // Stops here if the default is absent, as at() below would throw.
    ASSERT_EQ(entry.defaults.count("n"), 1u) << c.toml;
    EXPECT_TRUE(json::equal(entry.defaults.at("n"), c.expected))
        << c.toml << " gave " << entry.defaults.at("n");
    // The declared type alone makes it a number option, even where the default is a string or a
    // boolean.
    EXPECT_EQ(entry.number_options.count("n"), 1u);
  }
  // Kinds stay apart: 25.0 is no integer and 7 no float.
  const ModCatalogueEntry floats = entry_of(manifest("m", option("n", "Number", "default = 25.0")));
  EXPECT_TRUE(floats.defaults.at("n").is_number_float());
  // json::equal has to tell 25.0 from 25, or the table above would also accept a number of the
  // wrong kind.
  EXPECT_FALSE(json::equal(floats.defaults.at("n"), Json(std::uint64_t{25})));
}

TEST(ManifestRules, EnumStringAndOtherTypes) {
  // All options sit in one manifest, which also shows that an option with an unusable type or
  // default doesn't cost the mod its other options.
  const ModCatalogueEntry entry = entry_of(manifest(
      "m", option("e_int", "Enum", "options = [\"Off\", \"On\"]\ndefault = 1") +
               option("e_empty", "Enum", "options = []\ndefault = \"x\"") +
               option("e_absent", "Enum", "default = \"x\"") +
               option("e_other", "Enum", "options = [\"A\", \"B\", \"A\"]\ndefault = \"Z\"") +
               option("s_text", "String", "default = \"Lorem Ipsum\"") +
               option("s_int", "String", "default = 3") +
               option("lower", "enum", "options = [\"Off\", \"On\"]\ndefault = \"On\"") +
               option("lower_n", "number", "default = 1") + option("blank", "", "default = \"x\"") +
               option("no_default", "Number", "min = 0\nmax = 10")));
  // An integer default of an Enum isn't taken as an index: 1 doesn't become "On". The labels stay
  // and the default is dropped.
  EXPECT_EQ(entry.enum_options.at("e_int"), (std::vector<std::string>{"Off", "On"}));
  EXPECT_EQ(entry.defaults.count("e_int"), 0u);
  // Without labels, whether the list is empty or absent, the option isn't recorded as an Enum, but
  // its string default is kept.
  EXPECT_EQ(entry.enum_options.count("e_empty"), 0u);
  EXPECT_EQ(entry.defaults.at("e_empty"), Json("x"));
  EXPECT_EQ(entry.enum_options.count("e_absent"), 0u);
  EXPECT_EQ(entry.defaults.at("e_absent"), Json("x"));
  // Labels keep their order and duplicates, and a default that isn't among them is kept too.
  EXPECT_EQ(entry.enum_options.at("e_other"), (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_EQ(entry.defaults.at("e_other"), Json("Z"));
  EXPECT_EQ(entry.defaults.at("s_text"), Json("Lorem Ipsum"));
  EXPECT_FALSE(owns_config_option(entry, "s_text"));
  // A String option takes only a string as its default; 3 isn't converted to text.
  EXPECT_EQ(entry.defaults.count("s_int"), 0u);
  // Type names are matched with case. An option of another type leaves neither a default nor an
  // owner.
  for (const std::string id : {"lower", "lower_n", "blank"}) {
    EXPECT_EQ(entry.defaults.count(id), 0u) << id;
    EXPECT_FALSE(owns_config_option(entry, id)) << id;
  }
  // A default isn't needed for ownership.
  EXPECT_EQ(entry.number_options.count("no_default"), 1u);
  EXPECT_EQ(entry.defaults.count("no_default"), 0u);
  // Of all the options above only no_default is a number, so "lower_n" has left nothing here.
  EXPECT_EQ(entry.number_options.size(), 1u);
}

TEST(ManifestRules, DisplayName) {
  EXPECT_EQ(entry_of(manifest("m", "", "")).display_name, "m");
  EXPECT_EQ(entry_of(manifest("m", "", "display_name = \"\"\n")).display_name, "m");
  // The doubled backslashes leave the escapes to the TOML parser, which turns them into a tab, a
  // no-break space and an ideographic space. A name made only of such blanks counts as absent, and
  // the id stands in.
  EXPECT_EQ(entry_of(manifest("m", "", "display_name = \" \\t\\u00A0\\u3000\"\n")).display_name,
            "m");
  // A name that has visible text is kept as written, with its outer spaces.
  EXPECT_EQ(entry_of(manifest("m", "", "display_name = \" X \"\n")).display_name, " X ");
}

TEST(ManifestRules, RepeatedOptionIdsAndMods) {
  // Within one manifest the repeats of "a" are merged part by part: the second gives the labels X
  // and Y but no usable default, and the third has no labels but gives the default "Y".
  const ModCatalogueEntry entry = entry_of(manifest(
      "m", option("a", "Enum", "options = [\"Off\", \"On\"]\ndefault = \"On\"") +
               option("a", "Enum", "options = [\"X\", \"Y\"]\ndefault = 4") +
               option("a", "Enum", "options = []\ndefault = \"Y\"") +
               option("n", "Number", "default = 1") + option("n", "Number", "default = 2")));
  EXPECT_EQ(entry.enum_options.at("a"), (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(entry.defaults.at("a"), Json("Y"));
  EXPECT_EQ(entry.number_options.size(), 1u);
  EXPECT_EQ(entry.defaults.at("n"), Json(std::uint64_t{2}));

  // The later manifest of an id replaces the earlier entry whole.
  ModCatalogue catalogue = catalogue_from_manifests(
      {manifest("m", option("old", "Number", "default = 1"), "display_name = \"Old\"\n"),
       "[manifest]\nid = \"m\"\nversion = \"2.0.0\"\nminimum_varivi_version = \"0.1.0\"\n"});
  ASSERT_EQ(catalogue.size(), 1u);
  EXPECT_EQ(catalogue.at("m").version, "2.0.0");
  // The new manifest has no display name, so the id is used; "Old" isn't carried over from the
  // replaced entry.
  EXPECT_EQ(catalogue.at("m").display_name, "m");
  EXPECT_TRUE(catalogue.at("m").number_options.empty());
  EXPECT_TRUE(catalogue.at("m").defaults.empty());
}

TEST(ManifestRules, BrokenManifestsAreLeftOut) {
  // The faults are wrong types, missing required keys, broken syntax and positional forms that are
  // too short. A missing type is fatal, unlike the empty type accepted above, and so is a single
  // label that isn't a string.
  const std::vector<std::string> broken = {
      "[manifest]\nid = \"b\"\nversion = 1\nminimum_varivi_version = \"0.0.3\"\n",
      "[manifest]\nid = \"b\"\nversion = \"1\"\n",
      "[manifest\nid = \"b\"\n",
      "id = \"b\"\n",
      "",
      "[manifest]\nid = \"b\"\nversion = \"1\"\nminimum_varivi_version = \"0.0.3\"\nconfig_options "
      "= { id = \"x\" }\n",
      manifest("b", option("x", "Enum", "options = [\"A\", 1]")),
      manifest("b", "[[manifest.config_options]]\nid = \"x\"\n"),
      manifest("b", "", "display_name = 5\n"),
      "manifest = [\"b\", \"1\", \"B\"]\n",
      "manifest = { id = \"b\", version = \"1\", minimum_varivi_version = \"0.0.3\", "
      "config_options = [[\"x\", \"Number\", []]] }\n",
      "manifest = \"b\"\n",
  };
  // Each broken text is read after a good one, so the test also shows that the good one's entry
  // survives.
  for (const std::string& text : broken) {
    ModCatalogue catalogue = catalogue_from_manifests({manifest("good", ""), text});
    EXPECT_EQ(catalogue.size(), 1u) << text;
    EXPECT_EQ(catalogue.count("good"), 1u);
  }
}

TEST(ManifestRules, PositionalFormsAndSkippedKeys) {
  // A manifest may be an array: the id comes first, the display name third and the options, which
  // may be absent, fifth. An option lists its id, type, labels and default. Surplus elements are
  // ignored, as are the unused keys of "r".
  ModCatalogue catalogue = catalogue_from_manifests({
      "manifest = [\"p\", \"1.0\", \"P\", \"0.0.3\"]\n",
      "manifest = [\"q\", \"1.0\", \"Q\", \"0.0.3\", [[\"x\", \"Number\", [], 5], [\"y\", "
      "\"Enum\", [\"A\"], \"A\"]], \"ignored\"]\n",
      "# comment\n[inputs]\nscripts = [\"a\"]\n[manifest]\nid = \"r\"\nversion = "
      "\"1\"\nminimum_varivi_version = \"0\"\n"
      "description = \"d\"\nauthors = [\"x\"]\ndependencies = [{ id = \"p\" }]\n"
      "[[manifest.config_options]]\nid = \"n\"\nname = \"N\"\ntype = \"Number\"\nmin = 0\nmax = "
      "1\nstep = 0.1\nprecision = 1\npercent = true\ndefault = 0.5\n",
  });
  ASSERT_EQ(catalogue.size(), 3u);
  EXPECT_EQ(catalogue.at("p").display_name, "P");
  EXPECT_TRUE(catalogue.at("p").defaults.empty());
  EXPECT_EQ(catalogue.at("q").defaults.at("x"), Json(std::uint64_t{5}));
  EXPECT_EQ(catalogue.at("q").enum_options.at("y"), std::vector<std::string>{"A"});
  EXPECT_EQ(catalogue.at("r").display_name, "r");
  EXPECT_EQ(catalogue.at("r").defaults.at("n"), Json(0.5));
}

}  // namespace
}  // namespace brackwell
