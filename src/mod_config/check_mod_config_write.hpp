// The check of wizard writes into mod settings files: a write may not set an option that
// belongs to other built-in mods than the one whose settings file it targets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mod_config/mod_catalogue.hpp"

namespace brackwell {

// The mod id of a settings file name "mod_config/<id>.json" under any spelling
// (normalised_relative_path: backslashes read as slashes, "." and empty parts left out;
// byte-exact, at least one byte of id; the id may hold slashes), or none for any other name.
std::optional<std::string> mod_id_from_config_path(std::string_view file);

// The same for a name already normalised (normalised_relative_path).
std::optional<std::string> mod_id_from_config_name(std::string_view name);

// Whether `key` is the id of one of the mod's Enum options (those with labels) or Number
// options; its String options own nothing, since any text may stand there.
bool owns_config_option(const ModCatalogueEntry& entry, const std::string& key);

// The ids of the catalogue's mods that own `key` (owns_config_option), in the catalogue's
// iteration order.
std::vector<std::string> list_option_owners(const ModCatalogue& catalogue, std::string_view key);

// None when the write of `path` into `file`, whose one name is `name` (the file it reaches,
// OutputFileNames::name_of), is allowed; otherwise the message
// "wizard.toml writes \"PATH\" to FILE, but that path names no option" for a file whose
// name is under "mod_config/" and whose path names no option, or
// "wizard.toml writes \"KEY\" to FILE, but that option belongs to: OWNERS"; PATH, KEY and
// FILE (as written) are quoted as excerpts (text_excerpt).
std::optional<std::string> check_mod_config_write(const ModCatalogue& catalogue,
                                                  std::string_view file, std::string_view name,
                                                  std::string_view path);

}  // namespace brackwell
