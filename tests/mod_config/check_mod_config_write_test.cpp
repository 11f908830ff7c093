// The check of wizard writes into mod settings files: which file names a mod's settings
// file, which options a mod owns, and which writes are refused.
#include "mod_config/check_mod_config_write.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/relative_path.hpp"
#include "mod_config/mod_config_file.hpp"

namespace brackwell {
namespace {

TEST(ModConfigWrite, ModIdFromConfigPath) {
  struct Case {
    std::string file;
    // Empty when the text names no mod's settings file.
    std::optional<std::string> id;
  };
  // Both separators count alike, and empty and "." segments drop out, but ".." is kept and becomes
  // part of the id: "mod_config/../x.json" gives "../x". Folder and extension are compared with
  // case, and an empty id is none.
  const std::vector<Case> cases = {
      {"mod_config/vexa_gear.json", "vexa_gear"},
      {"mod_config\\vexa_gear.json", "vexa_gear"},
      {"mod_config/a/b.json", "a/b"},
      {"mod_config\\a\\b.json", "a/b"},
      {"mod_config/x.json", "x"},
      {"mod_config/.json", std::nullopt},
      {"Mod_Config/x.json", std::nullopt},
      {"mod_config/x.JSON", std::nullopt},
      {"./mod_config/x.json", "x"},
      {"mod_config//x.json", "x"},
      {"mod_config/./a/.//b.json", "a/b"},
      {"mod_config/../x.json", "../x"},
      {"mod_config/./.json", std::nullopt},
      {"mod_config/x.json.bak", std::nullopt},
      {"mods.json", std::nullopt},
      {"", std::nullopt},
  };
  // The two functions must agree: one takes the text as written, the other the name already
  // normalised.
  for (const Case& c : cases) {
    EXPECT_EQ(mod_id_from_config_path(c.file), c.id) << c.file;
    EXPECT_EQ(mod_id_from_config_name(normalised_relative_path(c.file)), c.id) << c.file;
  }
}

// The two mods cover each kind of ownership: "shared" belongs to both, as an Enum option in one
// and a number in the other, "count" to one alone, and "text" to neither.
TEST(ModConfigWrite, OwnersAndRefusal) {
  ModCatalogue catalogue;
  ModCatalogueEntry one;
  one.id = "one";
  one.enum_options["shared"] = {"Off", "On"};
  one.number_options.insert("count");
  // A default without an entry in enum_options or number_options doesn't make the mod an owner.
  one.defaults["text"] = "x";
  catalogue["one"] = one;
  ModCatalogueEntry two;
  two.id = "two";
  two.number_options.insert("shared");
  catalogue["two"] = two;

  EXPECT_TRUE(owns_config_option(one, "shared"));
  EXPECT_TRUE(owns_config_option(one, "count"));
  EXPECT_FALSE(owns_config_option(one, "text"));
  auto owners = list_option_owners(catalogue, "shared");
  // Sorted so that the test doesn't depend on the order of the owners.
  std::sort(owners.begin(), owners.end());
  EXPECT_EQ(owners, (std::vector<std::string>{"one", "two"}));

  // As validation tests a write whose text reaches the file it names.
  const auto check = [&](std::string_view file, std::string_view path) {
    return check_mod_config_write(catalogue, file, normalised_relative_path(file), path);
  };
  // The leading "storage." is dropped, which leaves "count". Its only owner is one, and the file
  // belongs to two, so the write is refused.
  EXPECT_EQ(check("mod_config/two.json", "storage.count"),
            "wizard.toml writes \"count\" to mod_config/two.json, but that option belongs to: one");
  EXPECT_EQ(check("mod_config/one.json", "storage.count"), std::nullopt);
  // One owner among several is enough: two may write the option although one owns it as well.
  EXPECT_EQ(check("mod_config/two.json", "storage.shared"), std::nullopt);
  // An option that no mod owns is let through, since there is no owner to name.
  EXPECT_EQ(check("mod_config/two.json", "text"), std::nullopt);
  // Only one leading "storage." is dropped. What remains is "storage.count", which nobody owns.
  EXPECT_EQ(check("mod_config/two.json", "storage.storage.count"), std::nullopt);
  // Outside mod_config the file is no settings file, so ownership isn't tested at all.
  EXPECT_EQ(check("other/two.json", "count"), std::nullopt);
  // The file's one name decides; the message quotes the text.
  EXPECT_EQ(check_mod_config_write(catalogue, "cfg/two.json", "mod_config/two.json", "count"),
            "wizard.toml writes \"count\" to cfg/two.json, but that option belongs to: one");
  // The prefix is matched with case, so the whole text "Storage.count" is the option's name here.
  EXPECT_EQ(check("mod_config/two.json", "Storage.count"), std::nullopt);
  // Nothing is left after the prefix, so this is refused without regard to owners.
  EXPECT_EQ(
      check("mod_config/two.json", "storage."),
      "wizard.toml writes \"storage.\" to mod_config/two.json, but that path names no option");
  EXPECT_EQ(check("mod_config/two.json", ".storage"), std::nullopt);
  // A path names an option when something other than dots is left after the prefix: "storage.."
  // leaves ".", while "storage..x" leaves ".x". A bare "storage" has no prefix to drop and is a
  // name itself.
  EXPECT_FALSE(names_config_option("storage.."));
  EXPECT_FALSE(names_config_option("."));
  EXPECT_TRUE(names_config_option("storage..x"));
  EXPECT_TRUE(names_config_option("storage"));
  // The path a write edits in the settings document.
  const std::pair<std::string, std::optional<std::string>> paths[] = {
      {"volume", "storage.volume"},
      {"storage.volume", "storage.volume"},
      {"storage", "storage.storage"},
      {"Storage.x", "storage.Storage.x"},
      {"storage.", std::nullopt},
      {"..", std::nullopt},
      {"", std::nullopt},
  };
  // The prefix is dropped if present and then put in front, so "volume" and "storage.volume" edit
  // the same place, while "storage" becomes "storage.storage".
  for (const auto& [path, edited] : paths) EXPECT_EQ(settings_document_path(path), edited) << path;
}

}  // namespace
}  // namespace brackwell
