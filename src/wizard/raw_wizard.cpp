#include "wizard/raw_wizard.hpp"

namespace brackwell {

namespace {

using toml_record::Field;
using toml_record::Path;
using toml_record::ReadStatus;

// A field that reads into `target` with one of the plain value readers.
template <class T>
Field field(std::string_view key, bool required, bool positional, T& target) {
  return Field{key, required, positional, [&target](const toml::node& node, const Path& path) {
                 return toml_record::read_text(node, path, target);
               }};
}

template <class T>
Field u64_field(std::string_view key, bool positional, T& target) {
  return Field{key, false, positional, [&target](const toml::node& node, const Path& path) {
                 return toml_record::read_u64(node, path, target);
               }};
}

Field text_list_field(std::string_view key, std::optional<std::vector<std::string>>& target) {
  return Field{key, false, false, [&target](const toml::node& node, const Path& path) {
                 std::vector<std::string> texts;
                 ReadStatus status = toml_record::read_text_list(node, path, texts);
                 if (status) target = std::move(texts);
                 return status;
               }};
}

Field value_map_field(std::string_view key, bool positional, std::optional<OrderedMap<TomlValue>>& target) {
  return Field{key, false, positional, [&target](const toml::node& node, const Path& path) {
                 OrderedMap<TomlValue> map;
                 ReadStatus status = toml_record::read_value_map(node, path, map);
                 if (status) target = std::move(map);
                 return status;
               }};
}

// The records read from any TOML value (a table, an array of the fields, a date-time).
ReadStatus read_write_op(const toml::node& node, const Path& path, WriteOp& out) {
  const Field fields[] = {
      field("file", true, true, out.file),
      field("path", false, false, out.path),
      field("value", false, false, out.value),
      field("type", false, false, out.type),
      text_list_field("add", out.add),
      text_list_field("remove", out.remove),
  };
  return toml_record::read_record(node, path, "struct WriteOp", fields);
}

ReadStatus read_raw_option(const toml::node& node, const Path& path, RawOption& out) {
  const Field fields[] = {
      field("id", true, true, out.id),
      field("label", true, true, out.label),
      field("description", false, true, out.description),
      field("badge", false, false, out.badge),
      field("image", true, true, out.image),
      u64_field("preview_fade_in_ms", false, out.preview_fade_in_ms),
      u64_field("preview_fade_out_ms", false, out.preview_fade_out_ms),
      field("preview_still_from", false, false, out.preview_still_from),
      Field{"preview_still_darken", false, false,
            [&out](const toml::node& n, const Path& p) {
              return toml_record::read_f64(n, p, out.preview_still_darken);
            }},
      Field{"writes", false, false,
            [&out](const toml::node& n, const Path& p) {
              std::vector<WriteOp> writes;
              ReadStatus status = toml_record::read_list(n, p, writes, read_write_op);
              if (status) out.writes = std::move(writes);
              return status;
            }},
      Field{"presets", false, true,
            [&out](const toml::node& n, const Path& p) {
              OrderedMap<std::string> presets;
              ReadStatus status = toml_record::read_text_map(n, p, presets);
              if (status) out.presets = std::move(presets);
              return status;
            }},
      value_map_field("show_if", true, out.show_if),
  };
  return toml_record::read_record(node, path, "struct RawOption", fields);
}

ReadStatus read_output_sugar(const toml::node& node, const Path& path, OutputSugar& out) {
  const Field fields[] = {
      field("file", true, true, out.file),
      field("path", true, true, out.path),
  };
  return toml_record::read_record(node, path, "struct OutputSugar", fields);
}

ReadStatus read_raw_step(const toml::node& node, const Path& path, RawStep& out) {
  const Field fields[] = {
      field("id", true, true, out.id),
      field("question", true, true, out.question),
      Field{"options", false, false,
            [&out](const toml::node& n, const Path& p) {
              return toml_record::read_list(n, p, out.options, read_raw_option);
            }},
      Field{"output", false, true,
            [&out](const toml::node& n, const Path& p) {
              OutputSugar output;
              ReadStatus status = read_output_sugar(n, p, output);
              if (status) out.output = std::move(output);
              return status;
            }},
      value_map_field("show_if", true, out.show_if),
  };
  return toml_record::read_record(node, path, "struct RawStep", fields);
}

ReadStatus read_raw_meta(const toml::node& node, const Path& path, RawMeta& out) {
  const Field fields[] = {
      field("title", false, true, out.title),
      u64_field("preview_fade_in_ms", false, out.preview_fade_in_ms),
      u64_field("preview_fade_out_ms", false, out.preview_fade_out_ms),
      field("preview_letterbox_step_id", false, false, out.preview_letterbox_step_id),
      field("preview_letterbox_option_id", false, false, out.preview_letterbox_option_id),
  };
  return toml_record::read_record(node, path, "struct RawMeta", fields);
}

}  // namespace

Result<RawWizard, std::string> read_raw_wizard(std::string_view text) {
  auto document = toml_record::parse_document(text);
  if (!document) return Err{std::move(document).error()};
  RawWizard wizard;
  const Path root;
  const Field fields[] = {
      Field{"meta", true, true,
            [&wizard](const toml::node& n, const Path& p) { return read_raw_meta(n, p, wizard.meta); }},
      Field{"steps", false, false,
            [&wizard](const toml::node& n, const Path& p) {
              return toml_record::read_list(n, p, wizard.steps, read_raw_step);
            }},
  };
  ReadStatus status = toml_record::read_record(document.value(), root, "struct RawWizard", fields, true);
  if (!status) return Err{toml_record::render(status.error(), text)};
  return wizard;
}

}  // namespace brackwell
