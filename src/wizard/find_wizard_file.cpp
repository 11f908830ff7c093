#include "shell/installation.hpp"
#include "wizard/load_wizard.hpp"

namespace brackwell {

namespace {

constexpr std::string_view kWizardFile = "wizard.toml";

// The folder directly, then its "thornbury": the project folder that holds the file.
std::optional<fs::path> project_folder_in(const fs::path& folder) {
  if (is_regular_file_at(folder / kWizardFile)) return folder;
  const fs::path project = folder / kProjectFolder;
  if (is_regular_file_at(project / kWizardFile)) return project;
  return std::nullopt;
}

}  // namespace

Result<fs::path, ErrorList> find_wizard_file() {
  for (const fs::path& folder : candidate_folders()) {
    if (auto found = project_folder_in(folder)) return *found;
  }
  // The installation folder is a last resort; its own failure is not the author's problem.
  if (auto root = find_portable_root()) {
    if (auto found = project_folder_in(root.value())) return *found;
  }
  return Err{ErrorList{{"Could not find \"" + std::string(kWizardFile) +
                        "\" in the folder containing this program."}}};
}

}  // namespace brackwell
