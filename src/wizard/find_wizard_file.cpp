#include "base/installation.hpp"
#include "wizard/load_wizard.hpp"

namespace brackwell {

namespace fs = std::filesystem;

namespace {

// A path whose attributes cannot be read counts as absent, so the search goes on rather
// than stopping at a file it could not open.
bool is_wizard_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && status.type() == fs::file_type::regular;
}

// The folder directly, then its "thornbury": the project folder that holds the file.
std::optional<fs::path> project_folder_in(const fs::path& folder) {
  if (is_wizard_file(folder / kWizardFile)) return folder;
  const fs::path project = folder / kProjectFolder;
  if (is_wizard_file(project / kWizardFile)) return project;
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
