// The one name of the file that a write's file text reaches below an output folder, so that
// a file is told by the file it reaches, whatever spelling or link inside the folder leads
// there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brackwell {

class OutputFileNames {
 public:
  // Names by the text alone: normalised_relative_path.
  OutputFileNames() = default;
  // Names by what the texts reach below `output_folder`.
  explicit OutputFileNames(std::filesystem::path output_folder);

  // The real path below the output folder of the file that `file` reaches (reached_name:
  // links inside the folder replaced by where they lead, folders still missing as the text
  // names them), with the real folder of "mod_config" read as "mod_config": with a link
  // cfg -> mod_config, "cfg/x.json" is "mod_config/x.json"; with data -> ., "data/mods.json"
  // is "mods.json". The text's own normalised_relative_path when there is no output folder,
  // when the text is not a relative path, or when its way cannot be walked (it leads outside,
  // nowhere, or through a file): the write then fails, or is refused, under that text.
  std::string name_of(std::string_view file) const;

 private:
  std::optional<std::filesystem::path> folder_;
  std::string mod_config_;  // the real path of "mod_config" below the folder
  mutable std::unordered_map<std::string, std::string> names_;  // by normalised text
};

}  // namespace brackwell
