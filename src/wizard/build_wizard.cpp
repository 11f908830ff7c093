/*
 * Turns the raw records of a validated wizard into the definition that gets serialized.
 * build_wizard goes through the steps in file order, each step builds its options, and the texts
 * are moved out of the raw records rather than copied. The step-level output shorthand ends here:
 * it becomes an ordinary write on every option, so the built step has no output of its own.
 */
#include "wizard/wizard_definition.hpp"

#include "base/installation.hpp"
#include "base/white_space.hpp"

namespace brackwell {

namespace {

// Validation parsed every table already; a table that still fails counts as no condition.
std::optional<ShowIf> parsed_show_if(const std::optional<OrderedMap<TomlValue>>& table) {
  if (!table) return std::nullopt;
  Result<ShowIf, std::string> parsed = parse_show_if(*table);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

WizardOption build_wizard_option(RawOption option, const std::optional<OutputSugar>& output) {
  WizardOption built;
  built.writes = option.writes ? std::move(*option.writes) : std::vector<WriteOp>{};
  // Example: an option with id "dark" under an output of file "a.toml" and path "ui.theme" gains a
  // write of "dark" at that path. The id is copied here, so this must stay ahead of the move of
  // option.id below.
  if (output) {
    WriteOp op;
    op.file = output->file;
    op.path = output->path;
    op.value = option.id;
    built.writes.push_back(std::move(op));
  }
  built.show_if = parsed_show_if(option.show_if);
  built.id = std::move(option.id);
  built.label = std::move(option.label);
  built.description = std::move(option.description);
  built.badge = std::move(option.badge);
  built.image = std::move(option.image);
  built.preview_fade_in_ms = option.preview_fade_in_ms;
  built.preview_fade_out_ms = option.preview_fade_out_ms;
  built.preview_still_from = std::move(option.preview_still_from);
  built.preview_still_darken = option.preview_still_darken;
  built.presets = std::move(option.presets);
  return built;
}

WizardStep build_wizard_step(RawStep step) {
  WizardStep built;
  built.show_if = parsed_show_if(step.show_if);
  built.options.reserve(step.options.size());
  for (RawOption& option : step.options) {
    // step.output is lent to each option in turn and copied there, so it must not be moved from
    // inside this loop.
    built.options.push_back(build_wizard_option(std::move(option), step.output));
  }
  built.id = std::move(step.id);
  built.question = std::move(step.question);
  return built;
}

WizardDefinition build_wizard(RawWizard wizard, const std::filesystem::path& project_folder) {
  WizardDefinition built;
  // The std::string copy is made in the same statement as the value_or temporary, so no view of it
  // outlives the line.
  built.meta.title = std::string(trim_white_space(wizard.meta.title.value_or("")));
  built.meta.preview_fade_in_ms = wizard.meta.preview_fade_in_ms;
  built.meta.preview_fade_out_ms = wizard.meta.preview_fade_out_ms;
  built.meta.preview_letterbox_step_id = std::move(wizard.meta.preview_letterbox_step_id);
  built.meta.preview_letterbox_option_id = std::move(wizard.meta.preview_letterbox_option_id);
  built.project_dir = display_path(project_folder);
  built.steps.reserve(wizard.steps.size());
  for (RawStep& step : wizard.steps) built.steps.push_back(build_wizard_step(std::move(step)));
  return built;
}

}  // namespace brackwell
