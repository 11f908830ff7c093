/*
 * Reads the text of the wizard file into raw records, checking the shape of the data but not its
 * meaning. read_raw_wizard parses the document and reads the root through a table of fields; the
 * tables nest, so the root's steps field calls the step reader, which calls the option reader for
 * each option. Each reader fills a local record through its table and answers either that record
 * or the error.
 */
#include "wizard/raw_wizard.hpp"

namespace brackwell {

namespace {

// The TOML record readers, and the words of their field tables (Required, MustGive...).
using namespace toml_record;
using enum Presence;
using enum ArrayForm;

// The records read from any TOML value (a table, an array of the fields, a date-time).
TomlRead<RawOption> read_raw_option(const toml::node& node, const Path& path) {
  RawOption option;
  // The entries refer to members of the local option, so the record has to be declared before the
  // table and stay alive until the read is done. Presets must already be texts here, while show_if
  // keeps whatever TOML values it finds: a number in it passes this reader and is refused later by
  // parse_show_if, which can name the step concerned.
  const TomlField fields[] = {
      toml_field("id", Required, MustGive, option.id, read_toml_string),
      toml_field("label", Required, MustGive, option.label, read_toml_string),
      toml_field("description", Optional, MustGive, option.description, read_toml_string),
      toml_field("badge", Optional, MayOmit, option.badge, read_toml_string),
      toml_field("image", Required, MustGive, option.image, read_toml_string),
      toml_field("preview_fade_in_ms", Optional, MayOmit, option.preview_fade_in_ms, read_u64),
      toml_field("preview_fade_out_ms", Optional, MayOmit, option.preview_fade_out_ms, read_u64),
      toml_field("preview_still_from", Optional, MayOmit, option.preview_still_from,
                 read_toml_string),
      toml_field("preview_still_darken", Optional, MayOmit, option.preview_still_darken, read_f64),
      toml_field("writes", Optional, MayOmit, option.writes, list_of(read_write_op_toml)),
      toml_field("presets", Optional, MustGive, option.presets, read_text_map),
      toml_field("show_if", Optional, MustGive, option.show_if, read_value_map),
  };
  return filled_record(toml_record::read_toml_record(node, path, "struct RawOption", fields),
                       option);
}

// Both texts are required once an output table is given; leaving out the table itself is allowed
// by the step's field table.
TomlRead<OutputSugar> read_output_sugar(const toml::node& node, const Path& path) {
  OutputSugar output;
  const TomlField fields[] = {
      toml_field("file", Required, MustGive, output.file, read_toml_string),
      toml_field("path", Required, MustGive, output.path, read_toml_string),
  };
  return filled_record(toml_record::read_toml_record(node, path, "struct OutputSugar", fields),
                       output);
}

TomlRead<RawStep> read_raw_step(const toml::node& node, const Path& path) {
  RawStep step;
  // A step without options is accepted here as an empty list; the rule of at least two is left to
  // validation.
  const TomlField fields[] = {
      toml_field("id", Required, MustGive, step.id, read_toml_string),
      toml_field("question", Required, MustGive, step.question, read_toml_string),
      toml_field("options", Optional, MayOmit, step.options, list_of(read_raw_option)),
      toml_field("output", Optional, MustGive, step.output, read_output_sugar),
      toml_field("show_if", Optional, MustGive, step.show_if, read_value_map),
  };
  return filled_record(toml_record::read_toml_record(node, path, "struct RawStep", fields), step);
}

TomlRead<RawMeta> read_raw_meta(const toml::node& node, const Path& path) {
  RawMeta meta;
  // The two fades are plain numbers that start at 500 in RawMeta, unlike an option's fades, which
  // stay without a value when absent.
  const TomlField fields[] = {
      toml_field("title", Optional, MustGive, meta.title, read_toml_string),
      toml_field("preview_fade_in_ms", Optional, MayOmit, meta.preview_fade_in_ms, read_u64),
      toml_field("preview_fade_out_ms", Optional, MayOmit, meta.preview_fade_out_ms, read_u64),
      toml_field("preview_letterbox_step_id", Optional, MayOmit, meta.preview_letterbox_step_id,
                 read_toml_string),
      toml_field("preview_letterbox_option_id", Optional, MayOmit, meta.preview_letterbox_option_id,
                 read_toml_string),
  };
  return filled_record(toml_record::read_toml_record(node, path, "struct RawMeta", fields), meta);
}

}  // namespace

Result<RawWizard, std::string> read_raw_wizard(std::string_view text) {
  auto document = toml_record::parse_document(text);
  if (!document) return Err{std::move(document).error()};
  RawWizard wizard;
  const TomlField fields[] = {
      toml_field("meta", Required, MustGive, wizard.meta, read_raw_meta),
      toml_field("steps", Optional, MayOmit, wizard.steps, list_of(read_raw_step)),
  };
  auto status = toml_record::read_toml_record(document.value(), Path{}, "struct RawWizard", fields,
                                              toml_record::RecordPlace::DocumentRoot);
  // A syntax failure went out above as it came, while a record failure is rendered together with
  // the source text, so text must still be valid at this point.
  if (!status) return Err{toml_record::render(status.error(), text)};
  return wizard;
}

}  // namespace brackwell
