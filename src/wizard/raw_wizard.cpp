#include "wizard/raw_wizard.hpp"

namespace brackwell {

namespace {

using toml_record::ArrayForm;
using toml_record::TomlField;
using enum Presence;
using enum ArrayForm;
using toml_record::Path;
using toml_record::TomlStatus;

// A field that reads into `target` with one of the plain value readers.
template <class T>
TomlField field(std::string_view key, Presence presence, ArrayForm form, T& target) {
  return TomlField{key, presence, form, [&target](const toml::node& node, const Path& path) {
                 return toml_record::read_toml_string(node, path, target);
               }};
}

template <class T>
TomlField u64_field(std::string_view key, ArrayForm form, T& target) {
  return TomlField{key, Optional, form, [&target](const toml::node& node, const Path& path) {
                 return toml_record::read_u64(node, path, target);
               }};
}

TomlField text_list_field(std::string_view key, std::optional<std::vector<std::string>>& target) {
  return TomlField{key, Optional, MayOmit, [&target](const toml::node& node, const Path& path) {
                 std::vector<std::string> texts;
                 TomlStatus status = toml_record::read_text_list(node, path, texts);
                 if (status) target = std::move(texts);
                 return status;
               }};
}

TomlField value_map_field(std::string_view key, ArrayForm form, std::optional<OrderedMap<TomlValue>>& target) {
  return TomlField{key, Optional, form, [&target](const toml::node& node, const Path& path) {
                 OrderedMap<TomlValue> map;
                 TomlStatus status = toml_record::read_value_map(node, path, map);
                 if (status) target = std::move(map);
                 return status;
               }};
}

// The records read from any TOML value (a table, an array of the fields, a date-time).
TomlStatus read_write_op(const toml::node& node, const Path& path, WriteOp& out) {
  const TomlField fields[] = {
      field("file", Required, MustGive, out.file),
      field("path", Optional, MayOmit, out.path),
      field("value", Optional, MayOmit, out.value),
      field("type", Optional, MayOmit, out.type),
      text_list_field("add", out.add),
      text_list_field("remove", out.remove),
  };
  return toml_record::read_toml_record(node, path, "struct WriteOp", fields);
}

TomlStatus read_raw_option(const toml::node& node, const Path& path, RawOption& out) {
  const TomlField fields[] = {
      field("id", Required, MustGive, out.id),
      field("label", Required, MustGive, out.label),
      field("description", Optional, MustGive, out.description),
      field("badge", Optional, MayOmit, out.badge),
      field("image", Required, MustGive, out.image),
      u64_field("preview_fade_in_ms", MayOmit, out.preview_fade_in_ms),
      u64_field("preview_fade_out_ms", MayOmit, out.preview_fade_out_ms),
      field("preview_still_from", Optional, MayOmit, out.preview_still_from),
      TomlField{"preview_still_darken", Optional, MayOmit,
            [&out](const toml::node& n, const Path& p) {
              return toml_record::read_f64(n, p, out.preview_still_darken);
            }},
      TomlField{"writes", Optional, MayOmit,
            [&out](const toml::node& n, const Path& p) {
              std::vector<WriteOp> writes;
              TomlStatus status = toml_record::read_toml_list(n, p, writes, read_write_op);
              if (status) out.writes = std::move(writes);
              return status;
            }},
      TomlField{"presets", Optional, MustGive,
            [&out](const toml::node& n, const Path& p) {
              OrderedMap<std::string> presets;
              TomlStatus status = toml_record::read_text_map(n, p, presets);
              if (status) out.presets = std::move(presets);
              return status;
            }},
      value_map_field("show_if", MustGive, out.show_if),
  };
  return toml_record::read_toml_record(node, path, "struct RawOption", fields);
}

TomlStatus read_output_sugar(const toml::node& node, const Path& path, OutputSugar& out) {
  const TomlField fields[] = {
      field("file", Required, MustGive, out.file),
      field("path", Required, MustGive, out.path),
  };
  return toml_record::read_toml_record(node, path, "struct OutputSugar", fields);
}

TomlStatus read_raw_step(const toml::node& node, const Path& path, RawStep& out) {
  const TomlField fields[] = {
      field("id", Required, MustGive, out.id),
      field("question", Required, MustGive, out.question),
      TomlField{"options", Optional, MayOmit,
            [&out](const toml::node& n, const Path& p) {
              return toml_record::read_toml_list(n, p, out.options, read_raw_option);
            }},
      TomlField{"output", Optional, MustGive,
            [&out](const toml::node& n, const Path& p) {
              OutputSugar output;
              TomlStatus status = read_output_sugar(n, p, output);
              if (status) out.output = std::move(output);
              return status;
            }},
      value_map_field("show_if", MustGive, out.show_if),
  };
  return toml_record::read_toml_record(node, path, "struct RawStep", fields);
}

TomlStatus read_raw_meta(const toml::node& node, const Path& path, RawMeta& out) {
  const TomlField fields[] = {
      field("title", Optional, MustGive, out.title),
      u64_field("preview_fade_in_ms", MayOmit, out.preview_fade_in_ms),
      u64_field("preview_fade_out_ms", MayOmit, out.preview_fade_out_ms),
      field("preview_letterbox_step_id", Optional, MayOmit, out.preview_letterbox_step_id),
      field("preview_letterbox_option_id", Optional, MayOmit, out.preview_letterbox_option_id),
  };
  return toml_record::read_toml_record(node, path, "struct RawMeta", fields);
}

}  // namespace

Result<RawWizard, std::string> read_raw_wizard(std::string_view text) {
  auto document = toml_record::parse_document(text);
  if (!document) return Err{std::move(document).error()};
  RawWizard wizard;
  const Path root;
  const TomlField fields[] = {
      TomlField{"meta", Required, MustGive,
            [&wizard](const toml::node& n, const Path& p) { return read_raw_meta(n, p, wizard.meta); }},
      TomlField{"steps", Optional, MayOmit,
            [&wizard](const toml::node& n, const Path& p) {
              return toml_record::read_toml_list(n, p, wizard.steps, read_raw_step);
            }},
  };
  TomlStatus status = toml_record::read_toml_record(document.value(), root, "struct RawWizard", fields,
                                                       toml_record::RecordPlace::DocumentRoot);
  if (!status) return Err{toml_record::render(status.error(), text)};
  return wizard;
}

}  // namespace brackwell
