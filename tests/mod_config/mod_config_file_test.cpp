/*
 * Pins down how a mod's settings document is rebuilt, stamped, searched for stray keys and
 * compared with the defaults in its catalogue entry. Several tests share the catalogue built by
 * sample_catalogue, so a change to its version, labels or defaults changes their expected results
 * too. Documents are parsed from literals and compared as compact text, where object keys come out
 * sorted. The version check reads real files below a temporary folder.
 */
#include <gtest/gtest.h>

#include "mod_config/check_mod_config_write.hpp"
#include "mod_config/mod_config_drift.hpp"
#include "mod_config/mod_config_file.hpp"
#include "support/output_helpers.hpp"
#include "support/test_support.hpp"

namespace brackwell {
namespace {

using json::Json;
using test::compact;
using test::doc;

// A small catalogue of one mod with an enumerated, a numeric and a text option.
ModCatalogue sample_catalogue() {
  ModCatalogueEntry entry;
  entry.id = "vexa_sample";
  entry.display_name = "TB Sample";
  entry.version = "2.0.0";
  entry.minimum_varivi_version = "0.0.3";
  // "odd" repeats the label "A", and its default "Z" below is no label at all, so the comparison
  // has to cope with a default that has no index.
  entry.enum_options = {{"mode", {"Off", "On"}}, {"odd", {"A", "B", "A"}}};
  entry.number_options = {"half", "one"};
  entry.defaults = {
      {"mode", "On"}, {"odd", "Z"}, {"half", doc("0.5")}, {"one", doc("1")}, {"name", "abc"}};
  return {{entry.id, entry}};
}

TEST(FreshModConfig, ResetsDeclaredOptionsAndKeepsTheRest) {
  const ModCatalogue catalogue = sample_catalogue();
  const std::string defaults =
      R"("storage":{"half":0.5,"mode":"On","name":"abc","odd":"Z","one":1})";
  const std::string identity = R"("mod_id":"vexa_sample","mod_version":"2.0.0",)";
  // The first six cases, from no document to a "storage" that is an array, give the plain
  // defaults. The last one shows the merge: "mode" goes from "Off" back to "On", the undeclared
  // "extra" survives inside "storage", the old identity is replaced and the top-level "notes" is
  // dropped.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "{" + identity + defaults + R"(,"varivi_version":"0.0.3"})"},
      {"[1]", "{" + identity + defaults + R"(,"varivi_version":"0.0.3"})"},
      {"\"text\"", "{" + identity + defaults + R"(,"varivi_version":"0.0.3"})"},
      {"null", "{" + identity + defaults + R"(,"varivi_version":"0.0.3"})"},
      {"{}", "{" + identity + defaults + R"(,"varivi_version":"0.0.3"})"},
      {R"({"storage":[1,2]})", "{" + identity + defaults + R"(,"varivi_version":"0.0.3"})"},
      {R"({"mod_id":"x","mod_version":"1.0","notes":1,"storage":{"mode":"Off","extra":[1]}})",
       "{" + identity +
           R"("storage":{"extra":[1],"half":0.5,"mode":"On","name":"abc","odd":"Z","one":1},"varivi_version":"0.0.3"})"},
  };
  for (const auto& [existing, expected] : cases) {
    std::optional<Json> old;
    // With nullopt, old stays empty, which is a different input from the text "null" parsed to a
    // JSON null. Both must give the defaults.
    if (existing) old = doc(*existing);
    auto fresh = fresh_mod_config(catalogue, "vexa_sample", old);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(compact(*fresh), expected) << existing.value_or("(none)");
  }
  // The id is looked up with its exact case, and an id outside the catalogue gives no document,
  // even when an existing one is passed.
  EXPECT_FALSE(fresh_mod_config(catalogue, "VEXA_sample", doc("{}")).has_value());
}

TEST(StampModIdentity, AddsOnlyMissingMembers) {
  const ModCatalogue catalogue = sample_catalogue();
  // A member counts as present whatever its type: the number 7 stays as mod_id, and just the two
  // version members are filled in.
  Json document = doc(R"({"mod_id":7,"storage":1})");
  stamp_mod_identity(document, catalogue, "vexa_sample");
  EXPECT_EQ(compact(document),
            R"({"mod_id":7,"mod_version":"2.0.0","storage":1,"varivi_version":"0.0.3"})");
  // An array has no members to fill and stays as it is. So does an object, below, when the id is
  // not in the catalogue.
  Json list = doc("[1]");
  stamp_mod_identity(list, catalogue, "vexa_sample");
  EXPECT_EQ(compact(list), "[1]");
  Json other = doc(R"({"a":1})");
  stamp_mod_identity(other, catalogue, "other");
  EXPECT_EQ(compact(other), R"({"a":1})");
}

TEST(StrayModConfigKeys, EverythingButTheFourReservedKeys) {
  Json document =
      doc(R"({"zz":1,"storage":{},"a":2,"mod_id":"x","":3,"Storage":4,"varivi_version":"",
                          "mod_version":""})");
  // Names come back in byte order: the empty key first, then "Storage", which is not reserved
  // because case counts, before "a".
  EXPECT_EQ(list_stray_mod_config_keys(document.get_ref<const Json::object_t&>()),
            (std::vector<std::string>{"", "Storage", "a", "zz"}));
}

TEST(ModIdFromConfigPath, SettingsFileNames) {
  EXPECT_EQ(mod_id_from_config_path("mod_config\\vexa_handling.json"), "vexa_handling");
  EXPECT_EQ(mod_id_from_config_path("mod_config/vexa_handling.json"), "vexa_handling");
  EXPECT_EQ(mod_id_from_config_path("./mod_config/vexa_handling.json"), "vexa_handling");
  // ".json" alone would leave an empty id. Folder and extension are matched with their case, and
  // the extension must end the name.
  for (const char* name :
       {"mod_config/.json", "Mod_Config/x.json", "mod_config/x.JSON", "mod_config/x.json.bak"})
    EXPECT_FALSE(mod_id_from_config_path(name).has_value()) << name;
}

struct DriftCase {
  std::string option;
  std::string stored;  // JSON
  bool changed;
};

TEST(ChangedModOptions, ComparesEachOptionByItsKind) {
  // The entry is copied because the catalogue is a temporary: a reference from at() would dangle
  // after this statement.
  const ModCatalogueEntry entry = sample_catalogue().at("vexa_sample");
  // An integer is taken as a label index, so 1 equals "On" but 1.0 does not. The numeric bound is
  // strict: 0.5000000000000001 parses to 0.5 + 2^-53 and is unchanged, while 0.5000000000000002
  // parses to 0.5 + 2^-52, exactly the bound, and is changed.
  const std::vector<DriftCase> cases = {
      // enumerated, labels Off, On, default "On" (index 1)
      {"mode", "\"On\"", false},
      {"mode", "1", false},
      {"mode", "\"Off\"", true},
      {"mode", "0", true},
      {"mode", "\"on\"", true},
      {"mode", "2", true},
      {"mode", "1.0", true},
      {"mode", "-1", true},
      {"mode", "true", true},
      // enumerated with a default that is no label: only another non-label is unchanged
      {"odd", "\"Q\"", false},
      {"odd", "7", false},
      {"odd", "\"A\"", true},
      {"odd", "2", true},
      {"odd", "\"Z\"", false},
      // numeric within 2^-52
      {"half", "0.5", false},
      {"half", "0.5000000000000001", false},
      {"half", "0.5000000000000002", true},
      {"half", "\"0.5\"", true},
      {"one", "1", false},
      {"one", "1.0", false},
      {"one", "1.0000000000000002", true},
      {"one", "\"1\"", true},
      {"one", "null", true},
      // text option: only the same value is unchanged
      {"name", "\"abc\"", false},
      {"name", "\"ABC\"", true},
      {"name", "1", true},
  };
  for (const DriftCase& c : cases) {
    // The storage holds one option at a time, so this also shows that declared options missing
    // from it are not reported.
    Json storage = Json::object();
    storage[c.option] = doc(c.stored);
    auto changed = changed_mod_options(storage.get_ref<const Json::object_t&>(), entry);
    EXPECT_EQ(changed, c.changed ? std::vector<std::string>{c.option} : std::vector<std::string>{})
        << c.option << " = " << c.stored;
  }
}

TEST(ChangedModOptions, UndeclaredKeysAndSortOrder) {
  const ModCatalogueEntry entry = sample_catalogue().at("vexa_sample");
  Json storage = doc(R"({"zeta":1,"one":2,"Alpha":0,"mode":"Off","half":0.5})");
  // "half" equals its default and is left out. The rest sort by byte value, which puts "Alpha"
  // before the lower-case names and mixes undeclared keys with changed options.
  EXPECT_EQ(changed_mod_options(storage.get_ref<const Json::object_t&>(), entry),
            (std::vector<std::string>{"Alpha (not a default option)", "mode", "one",
                                      "zeta (not a default option)"}));
  Json empty = Json::object();
  EXPECT_TRUE(changed_mod_options(empty.get_ref<const Json::object_t&>(), entry).empty());
}

TEST(EnglishList, JoinsNamesForASentence) {
  using Names = std::vector<std::string>;
  // Two names take a bare "and"; from three on, a comma also stands before it.
  EXPECT_EQ(english_list(Names{}), "");
  EXPECT_EQ(english_list(Names{"a"}), "a");
  EXPECT_EQ(english_list(Names{"a", "b"}), "a and b");
  EXPECT_EQ(english_list(Names{"a", "b", "c"}), "a, b, and c");
  EXPECT_EQ(english_list(Names{"a", "b", "c", "d"}), "a, b, c, and d");
}

TEST(ModConfigVersionDiffers, OnlyATextOfAnotherVersion) {
  const ModCatalogueEntry entry = sample_catalogue().at("vexa_sample");
  // A difference needs a readable document with a text version other than 2.0.0. A number, a
  // missing member, an array, trailing text or a byte that is not UTF-8 all count as no
  // difference.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"mod_version":"1.0.0"})", true},  {R"({"mod_version":"2.0.0"})", false},
      {R"({"mod_version":1})", false},       {R"({"storage":{}})", false},
      {R"(["mod_version"])", false},         {R"({"mod_version":"1.0.0"} x)", false},
      {"{\"mod_version\":\"\xFF\"}", false},
  };
  for (const auto& [content, differs] : cases) {
    test::TempDir dir;
    test::write_file(dir / "mod_config" / "vexa_sample.json", content);
    EXPECT_EQ(mod_config_version_differs(dir.path(), entry), differs) << content;
  }
  test::TempDir dir;
  EXPECT_FALSE(mod_config_version_differs(dir.path(), entry));
  // Writing "x" below it turns vexa_sample.json into a folder, which must give false just as the
  // missing file above does.
  test::write_file(dir / "mod_config" / "vexa_sample.json" / "x", "");
  EXPECT_FALSE(mod_config_version_differs(dir.path(), entry));
}

}  // namespace
}  // namespace brackwell
