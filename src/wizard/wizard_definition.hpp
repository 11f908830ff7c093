// The validated wizard that load_wizard answers: the title trimmed, the project folder
// added, each step's output shorthand expanded into its options' writes and every show_if
// parsed. Built only from a wizard that validation passed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wizard/raw_wizard.hpp"
#include "wizard/validate_wizard.hpp"

namespace brackwell {

struct WizardMeta {
  std::string title;
  std::uint64_t preview_fade_in_ms = 500;
  std::uint64_t preview_fade_out_ms = 500;
  std::optional<std::string> preview_letterbox_step_id;
  std::optional<std::string> preview_letterbox_option_id;
};

struct WizardOption {
  std::string id;
  std::string label;
  std::optional<std::string> description;
  std::optional<std::string> badge;
  std::string image;
  std::optional<std::uint64_t> preview_fade_in_ms;
  std::optional<std::uint64_t> preview_fade_out_ms;
  std::optional<std::string> preview_still_from;
  std::optional<double> preview_still_darken;
  std::vector<WriteOp> writes;
  std::optional<OrderedMap<std::string>> presets;
  std::optional<ShowIf> show_if;
};

struct WizardStep {
  std::string id;
  std::string question;
  std::vector<WizardOption> options;
  std::optional<ShowIf> show_if;
};

struct WizardDefinition {
  WizardMeta meta;
  std::string project_dir;  // the folder holding "wizard.toml", as displayed text
  std::vector<WizardStep> steps;
};

// The wizard of a validated RawWizard found in `project_folder`.
WizardDefinition build_wizard(RawWizard wizard, const std::filesystem::path& project_folder);
WizardStep build_wizard_step(RawStep step);
// The option with its own writes, then the write of `output` (its value the option's id).
WizardOption build_wizard_option(RawOption option, const std::optional<OutputSugar>& output);

}  // namespace brackwell
