#include "mod_config/mod_catalogue.hpp"

#include <cmath>
#include <optional>

#include "base/text_trim.hpp"
#include "base/toml_record.hpp"

namespace brackwell {

namespace {

using toml_record::ArrayForm;
using toml_record::TomlField;
using enum Presence;
using enum ArrayForm;
using toml_record::Path;
using toml_record::TomlStatus;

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

TomlField text_field(std::string_view key, Presence presence, std::string& target) {
  return TomlField{key, presence, MustGive, [&target](const toml::node& n, const Path& p) {
                 return toml_record::read_toml_string(n, p, target);
               }};
}

TomlStatus read_config_option(const toml::node& node, const Path& path, ModTomlConfigOption& out) {
  const TomlField fields[] = {
      text_field("id", Required, out.id),
      text_field("type", Required, out.type),
      TomlField{"options", Optional, MustGive,
            [&out](const toml::node& n, const Path& p) {
              return toml_record::read_text_list(n, p, out.options);
            }},
      TomlField{"default", Optional, MustGive,
            [&out](const toml::node& n, const Path&) -> TomlStatus {
              out.default_value = toml_record::clone(n);
              return Unit{};
            }},
  };
  return toml_record::read_toml_record(node, path, "struct ModTomlConfigOption", fields);
}

TomlStatus read_manifest_section(const toml::node& node, const Path& path, ModTomlManifestSection& out) {
  const TomlField fields[] = {
      text_field("id", Required, out.id),
      text_field("version", Required, out.version),
      TomlField{"display_name", Optional, MustGive,
            [&out](const toml::node& n, const Path& p) {
              return toml_record::read_toml_string(n, p, out.display_name);
            }},
      text_field("minimum_varivi_version", Required, out.minimum_varivi_version),
      TomlField{"config_options", Optional, MayOmit,
            [&out](const toml::node& n, const Path& p) {
              return toml_record::read_toml_list(n, p, out.config_options, read_config_option);
            }},
  };
  return toml_record::read_toml_record(node, path, "struct ModTomlManifestSection", fields);
}

std::optional<ModTomlManifestSection> read_manifest(std::string_view text) {
  auto document = toml_record::parse_document(text);
  if (!document) return std::nullopt;
  ModTomlManifestSection manifest;
  const TomlField fields[] = {
      TomlField{"manifest", Required, MustGive,
            [&manifest](const toml::node& n, const Path& p) {
              return read_manifest_section(n, p, manifest);
            }},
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
  if (const auto* text = value.as_string()) return json::Json(text->get());
  if (!is_number) return std::nullopt;
  if (const auto* integer = value.as_integer()) {
    const std::int64_t n = integer->get();
    if (n >= 0) return json::Json(static_cast<std::uint64_t>(n));
    return json::Json(n);
  }
  if (const auto* number = value.as_floating_point()) {
    const double d = number->get();
    if (std::isnan(d)) return json::Json("NaN");
    if (std::isinf(d)) return json::Json(d > 0 ? "inf" : "-inf");
    return json::Json(d);
  }
  if (const auto* boolean = value.as_boolean()) return json::Json(boolean->get());
  return json::Json(toml_record::toml_notation(value));
}

ModCatalogueEntry build_entry(ModTomlManifestSection manifest) {
  ModCatalogueEntry entry;
  for (ModTomlConfigOption& option : manifest.config_options) {
    if (option.default_value) {
      if (auto converted = convert_default(**option.default_value, option.type)) {
        entry.defaults[option.id] = std::move(*converted);
      }
    }
    if (option.type == "Number") entry.number_options.insert(option.id);
    if (option.type == "Enum" && !option.options.empty()) {
      entry.enum_options[option.id] = std::move(option.options);
    }
  }
  const bool has_name =
      manifest.display_name && !trim_white_space(*manifest.display_name).empty();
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
    std::string id = entry.id;
    catalogue.insert_or_assign(std::move(id), std::move(entry));
  }
  return catalogue;
}

ModCatalogue load_builtin_manifests() { return catalogue_from_manifests(builtin_manifest_texts()); }

}  // namespace brackwell
