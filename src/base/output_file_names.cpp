#include "base/output_file_names.hpp"

#include "base/installation.hpp"
#include "base/relative_path.hpp"
#include "base/target_folder.hpp"

namespace brackwell {

namespace fs = std::filesystem;

OutputFileNames::OutputFileNames(fs::path output_folder)
    : folder_(std::move(output_folder)), mod_config_(kModConfigFolder) {
  // A "mod_config" that is no folder inside (a file, a link leading out or nowhere) holds
  // no settings file: its name stays its own.
  if (auto real = reached_name(*folder_ / kModConfigFolder, *folder_, true);
      real && !real.value().empty())
    mod_config_ = std::move(real.value());
}

std::string OutputFileNames::name_of(std::string_view file) const {
  std::string text_name = normalised_relative_path(file);
  if (!folder_ || text_name.empty() || !is_relative_path(file)) return text_name;
  auto cached = names_.find(text_name);
  if (cached != names_.end()) return cached->second;
  auto reached = reached_name(*folder_ / text_name, *folder_);
  std::string name = reached ? std::move(reached.value()) : text_name;
  if (mod_config_ != kModConfigFolder && name.starts_with(mod_config_) &&
      name.size() > mod_config_.size() && name[mod_config_.size()] == '/')
    name = std::string(kModConfigFolder) + name.substr(mod_config_.size());
  names_.emplace(std::move(text_name), name);
  return name;
}

}  // namespace brackwell
