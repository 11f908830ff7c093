/*
 * Turns manifest texts into catalogue entries in two stages. The read_ functions fill plain
 * structs that mirror the TOML, using field tables that tie each key to a member; build_entry then
 * reshapes such a struct into the lookup sets and maps of an entry. A manifest that fails the
 * first stage never reaches the second, so one bad text costs only its own mod. Defaults change
 * from TOML to JSON values on the way, guided by the option's declared type.
 */
#include "mod_config/mod_catalogue.hpp"

#include <cmath>
#include <optional>

#include "base/toml_record.hpp"
#include "base/white_space.hpp"

namespace brackwell {

namespace {

// The TOML record readers, and the words of their field tables (Required, MustGive...).
using namespace toml_record;
using enum Presence;
using enum ArrayForm;

// One option as the manifest gives it. `type` is kept as free text here; it gains meaning only in
// convert_default and build_entry, where an unknown type adds nothing to the entry.
struct ModTomlConfigOption {
  std::string id;
  std::string type;
  std::vector<std::string> options;
  std::optional<toml_record::TomlValue> default_value;
};

struct ModTomlManifestSection {
  std::string id;
  std::string version;
  std::optional<std::string> display_name;
  std::string minimum_varivi_version;
  std::vector<ModTomlConfigOption> config_options;
};

TomlRead<ModTomlConfigOption> read_config_option(const toml::node& node, const Path& path) {
  ModTomlConfigOption option;
  // The rows refer to members of `option`, which the read fills in place, so `option` has to exist
  // before the table and outlive the read.
  const TomlField fields[] = {
      toml_field("id", Required, MustGive, option.id, read_toml_string),
      toml_field("type", Required, MustGive, option.type, read_toml_string),
      toml_field("options", Optional, MustGive, option.options, read_text_list),
      toml_field("default", Optional, MustGive, option.default_value, read_toml_value),
  };
  return filled_record(
      toml_record::read_toml_record(node, path, "struct ModTomlConfigOption", fields), option);
}

TomlRead<ModTomlManifestSection> read_manifest_section(const toml::node& node, const Path& path) {
  ModTomlManifestSection section;
  const TomlField fields[] = {
      toml_field("id", Required, MustGive, section.id, read_toml_string),
      toml_field("version", Required, MustGive, section.version, read_toml_string),
      toml_field("display_name", Optional, MustGive, section.display_name, read_toml_string),
      toml_field("minimum_varivi_version", Required, MustGive, section.minimum_varivi_version,
                 read_toml_string),
      toml_field("config_options", Optional, MayOmit, section.config_options,
                 list_of(read_config_option)),
  };
  return filled_record(
      toml_record::read_toml_record(node, path, "struct ModTomlManifestSection", fields), section);
}

// A syntax error and a record that does not fit both end as none, and the reader's error text is
// dropped, so the caller can only skip the manifest.
std::optional<ModTomlManifestSection> read_manifest(std::string_view text) {
  auto document = toml_record::parse_document(text);
  if (!document) return std::nullopt;
  ModTomlManifestSection manifest;
  const TomlField fields[] = {
      toml_field("manifest", Required, MustGive, manifest, read_manifest_section),
  };
  if (!toml_record::read_toml_record(document.value(), Path{}, "struct ModTomlRoot", fields,
                                     toml_record::RecordPlace::DocumentRoot)) {
    return std::nullopt;
  }
  return manifest;
}

// A default as the settings files store it, by the option's type; none when the type
// gives none for this kind of value.
std::optional<json::Json> convert_default(const toml::node& value, const std::string& type) {
  const bool is_number = type == "Number";
  if (!is_number && type != "String" && type != "Enum") return std::nullopt;
  // Text is accepted for all three types, so a Number option with default "5" keeps the JSON
  // string "5". Other kinds of value count only for Number: a String option with default 5 gets
  // none.
  if (const auto* text = value.as_string()) return json::Json(text->get());
  if (!is_number) return std::nullopt;
  if (const auto* integer = value.as_integer()) {
    const std::int64_t n = integer->get();
    // Integers from zero up are stored as unsigned and negative ones as signed: 3 becomes an
    // unsigned 3, while -3 stays signed.
    if (n >= 0) return json::Json(static_cast<std::uint64_t>(n));
    return json::Json(n);
  }
  if (const auto* number = value.as_floating_point()) {
    const double d = number->get();
    // JSON has no number for these values, so they are stored as strings.
    if (std::isnan(d)) return json::Json("NaN");
    if (std::isinf(d)) return json::Json(d > 0 ? "inf" : "-inf");
    return json::Json(d);
  }
  if (const auto* boolean = value.as_boolean()) return json::Json(boolean->get());
  // What is left for a Number option, such as an array or a date, is kept in its TOML notation.
  return json::Json(toml_record::toml_notation(value));
}

ModCatalogueEntry build_entry(ModTomlManifestSection manifest) {
  ModCatalogueEntry entry;
  for (ModTomlConfigOption& option : manifest.config_options) {
    if (option.default_value) {
      if (auto converted = convert_default(**option.default_value, option.type)) {
        // When an id occurs twice in one manifest, the later default replaces the earlier; a later
        // option without a usable default leaves the earlier one standing.
        entry.defaults[option.id] = std::move(*converted);
      }
    }
    if (option.type == "Number") entry.number_options.insert(option.id);
    // An Enum option without labels is left out, so owns_config_option does not find it here,
    // though its default above is still kept.
    if (option.type == "Enum" && !option.options.empty()) {
      entry.enum_options[option.id] = std::move(option.options);
    }
  }
  // Trimming serves only this test: a name of blanks gives way to the id, while " Foo " is stored
  // with its spaces. The id must be copied here before the next line moves it away.
  const bool has_name = manifest.display_name && !trim_white_space(*manifest.display_name).empty();
  entry.display_name = has_name ? std::move(*manifest.display_name) : manifest.id;
  entry.id = std::move(manifest.id);
  entry.version = std::move(manifest.version);
  entry.minimum_varivi_version = std::move(manifest.minimum_varivi_version);
  return entry;
}

}  // namespace

ModCatalogue catalogue_from_manifests(const std::vector<std::string_view>& texts) {
  ModCatalogue catalogue;
  for (std::string_view text : texts) {
    std::optional<ModTomlManifestSection> manifest = read_manifest(text);
    if (!manifest) continue;
    ModCatalogueEntry entry = build_entry(std::move(*manifest));
    // The key is copied first because the entry, and its id with it, is moved in the same call.
    std::string id = entry.id;
    catalogue.insert_or_assign(std::move(id), std::move(entry));
  }
  return catalogue;
}

ModCatalogue load_builtin_manifests() { return catalogue_from_manifests(builtin_manifest_texts()); }

}  // namespace brackwell
