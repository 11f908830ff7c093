// The installation folder: the folder that holds the marker "portable.txt", searched among
// the program's own folder, the working folder and their parents; the names of the files
// and folders in it, spelt here only; and the check of the two files that the controls and
// start-up commands need there.
//
// Nothing here opens, reads, writes or creates a file: only attributes are asked for, anew
// on every call, so a marker added or removed between two commands counts at the next one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error_list.hpp"
#include "base/result.hpp"

namespace brackwell {

// The installation's file layout. In the installation folder:
inline constexpr std::string_view kPortableMarker = "portable.txt";
inline constexpr std::string_view kControlsFile = "controls.json";
inline constexpr std::string_view kModsFile = "mods.json";          // the enabled mods
inline constexpr std::string_view kModsFolder = "mods";             // the installed mods
inline constexpr std::string_view kModPackageExtension = "nrm";     // in it, each "<id>.nrm"
inline constexpr std::string_view kModConfigFolder = "mod_config";  // a settings file per mod,
inline constexpr std::string_view kModConfigExtension = ".json";    // named "<id>.json"
inline constexpr std::string_view kProjectFolder = "thornbury";
// In the project folder:
inline constexpr std::string_view kKeybindActionsFile = "keybind_actions.json";
inline constexpr std::string_view kKeybindsFile = "keybinds.json";
inline constexpr std::string_view kWizardFile = "wizard.toml";

// "mod_config/<id>.json": the settings file of mod `id` as an output file name, relative to
// the installation folder with a slash between its parts.
std::string mod_config_file_name(std::string_view id);

// The settings file of mod `id` under the installation folder `root`.
std::filesystem::path mod_config_path(const std::filesystem::path& root, std::string_view id);

// Whether an output file name (slashes only) lies under "mod_config/".
bool is_under_mod_config(std::string_view name);

// A chain holds the start folder and at most seven of its parents.
inline constexpr std::size_t kMaxChainLength = 8;

// The folder itself, then its parents, 1 to 8 folders; the root, when reached, is last.
// Parents come from the text alone: nothing is made absolute, canonical or resolved.
std::vector<std::filesystem::path> dir_with_ancestors(std::filesystem::path folder);

// True when both paths have the same parts: both rooted or both not, and the same names
// (case-sensitive) in order; doubled and trailing separators and inner "." names don't count.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// The chain of the program's own folder (from /proc/self/exe), then the chain of the
// working folder, a folder equal to one listed before skipped; at most 16. A location the
// system cannot report adds nothing.
std::vector<std::filesystem::path> candidate_folders();

// True when `path`, links followed, is a regular file. When its attributes are refused,
// its folder's listing decides; any other failure (missing, broken link) is false.
bool is_regular_file_at(const std::filesystem::path& path);

// The first candidate folder holding a regular file "portable.txt", exactly as it stood
// in the candidate list; otherwise one message:
// Could not find "portable.txt" in the folder containing this program.
Result<std::filesystem::path, ErrorList> find_portable_root();

// find_portable_root() (its failure passed on unchanged), then "controls.json" in the
// installation folder and "thornbury/keybind_actions.json" under it, both always tested,
// in this order: each that is not a regular file adds "Required file not found: <path>".
// On success the installation folder alone; callers append the names they need.
Result<std::filesystem::path, ErrorList> resolve_required_files();

// The path as Unicode text: its bytes read as UTF-8, each ill-formed sequence replaced by
// U+FFFD.
std::string display_path(const std::filesystem::path& path);

// "<path as displayed text>: <error>": a file's read, parse or write failure as one message.
std::string format_path_error(const std::filesystem::path& path, std::string_view error);
// The same with the system's words for an error code or an errno value.
std::string format_path_error(const std::filesystem::path& path, const std::error_code& error);
std::string format_os_error(const std::filesystem::path& path, int error);

}  // namespace brackwell
