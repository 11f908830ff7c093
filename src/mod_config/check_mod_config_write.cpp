/*
 * Decides whether one wizard write may go into a mod settings file, in two tests. The path must
 * first name an option at all; then the option must belong to the mod whose file is written, or to
 * no mod in the catalogue. Decisions rest on the normalised `name`, while `file` appears only in
 * messages, as the wizard spelled it.
 */
#include "mod_config/check_mod_config_write.hpp"

#include <algorithm>

#include "base/installation.hpp"
#include "base/relative_path.hpp"
#include "base/text_excerpt.hpp"
#include "mod_config/mod_config_file.hpp"

namespace brackwell {

std::optional<std::string> mod_id_from_config_path(std::string_view file) {
  return mod_id_from_config_name(normalised_relative_path(file));
}

std::optional<std::string> mod_id_from_config_name(std::string_view name) {
  // For "mod_config/abc.json" the prefix is 11 and the suffix 5, so of 19 bytes the 3 in between
  // are the id.
  const std::size_t prefix = kModConfigFolder.size() + 1;  // the folder and its slash
  const std::size_t suffix = kModConfigExtension.size();
  // Keeps the subtraction below from wrapping, and refuses an empty id: "mod_config/.json" has
  // exactly 16 bytes.
  if (name.size() <= prefix + suffix) return std::nullopt;
  if (!is_under_mod_config(name)) return std::nullopt;
  if (!name.ends_with(kModConfigExtension)) return std::nullopt;
  return std::string(name.substr(prefix, name.size() - prefix - suffix));
}

bool owns_config_option(const ModCatalogueEntry& entry, const std::string& key) {
  return entry.enum_options.count(key) != 0 || entry.number_options.count(key) != 0;
}

std::vector<std::string> list_option_owners(const ModCatalogue& catalogue, std::string_view key) {
  const std::string option(key);
  std::vector<std::string> owners;
  for (const auto& [id, entry] : catalogue) {
    if (owns_config_option(entry, option)) owners.push_back(id);
  }
  return owners;
}

std::optional<std::string> check_mod_config_write(const ModCatalogue& catalogue,
                                                  std::string_view file, std::string_view name,
                                                  std::string_view path) {
  // This covers names under the folder that yield no mod id too, such as one without the
  // extension, so it must come before the id is looked up.
  if (is_under_mod_config(name) && !names_config_option(path)) {
    std::string message(kWizardFile);
    message += " writes \"";
    message.append(text_excerpt(path)).append("\" to ").append(text_excerpt(file));
    message.append(", but that path names no option");
    return message;
  }
  const std::optional<std::string> mod_id = mod_id_from_config_name(name);
  if (!mod_id) return std::nullopt;
  const std::string_view key = settings_option_path(path);
  if (key.empty()) return std::nullopt;
  const std::vector<std::string> owners = list_option_owners(catalogue, key);
  // An option that no mod owns passes. If mods a and b both own a key, writing it into a's file
  // passes, while writing it into c's is refused with both owners listed.
  if (owners.empty() || std::find(owners.begin(), owners.end(), *mod_id) != owners.end()) {
    return std::nullopt;
  }
  std::string message(kWizardFile);
  message += " writes \"";
  message.append(text_excerpt(key)).append("\" to ").append(text_excerpt(file));
  message.append(", but that option belongs to: ");
  for (std::size_t i = 0; i < owners.size(); ++i) {
    if (i != 0) message += ", ";
    message += owners[i];
  }
  return message;
}

}  // namespace brackwell
