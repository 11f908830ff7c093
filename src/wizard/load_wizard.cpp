#include "wizard/load_wizard.hpp"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "base/installation.hpp"
#include "base/text_file.hpp"
#include "base/utf8.hpp"
#include "mod_config/mod_catalogue.hpp"

namespace brackwell {

namespace fs = std::filesystem;

namespace {

std::string os_error_text(int error) {
  return std::generic_category().message(error) + " (os error " + std::to_string(error) + ")";
}

// The whole file as UTF-8 text, or the system's (or the decoder's) error text; a file longer
// than kMaxWizardBytes fails with the text for EFBIG and the limit. Opened without blocking,
// so that a pipe put there after the search cannot hang the command.
Result<std::string, std::string> read_utf8_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Err{os_error_text(errno)};
  auto text = read_to_end(fd, kMaxWizardBytes);
  if (!text && text.error() == EFBIG) return Err{too_large_text(kWizardFile, kMaxWizardBytes)};
  if (!text) return Err{os_error_text(text.error())};
  if (!is_utf8(text.value())) return Err{std::string("stream did not contain valid UTF-8")};
  return std::move(text).value();
}

ErrorList one_message(std::string message) { return ErrorList{{std::move(message)}}; }

}  // namespace

Result<WizardDefinition, ErrorList> load_wizard() {
  Result<fs::path, ErrorList> project = find_wizard_file();
  if (!project) return Err{std::move(project).error()};
  const fs::path file = project.value() / kWizardFile;

  Result<std::string, std::string> text = read_utf8_file(file);
  if (!text) {
    return Err{one_message("Could not read \"" + display_path(file) + "\": " + text.error())};
  }

  Result<RawWizard, std::string> raw = read_raw_wizard(text.value());
  if (!raw) return Err{one_message(std::string(kWizardFile) + ": " + raw.error())};

  const ModCatalogue catalogue = load_builtin_manifests();
  // The writes go where the page sends them: the installation folder, or the project folder
  // when there is none.
  auto installation = find_portable_root();
  const OutputFileNames names(installation ? installation.value() : project.value());
  std::vector<std::string> problems = validate_wizard(raw.value(), catalogue, names);
  if (!problems.empty()) return Err{ErrorList{std::move(problems)}};

  return build_wizard(std::move(raw).value(), project.value());
}

}  // namespace brackwell
