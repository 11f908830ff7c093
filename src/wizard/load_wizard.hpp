// The load_wizard command: finds "wizard.toml", reads and validates it against the
// built-in mod catalogue and answers the wizard, or every message that stops it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error_list.hpp"
#include "base/result.hpp"
#include "wizard/wizard_definition.hpp"

namespace brackwell {

// The most bytes "wizard.toml" may hold, half the reading limit of every other file: a wizard
// of 1,300 steps as the benchmark writes them. Within it, and the TOML reader's bound of key
// parts, every shape of text reads within a second and far less than 256 MiB.
inline constexpr std::size_t kMaxWizardBytes = std::size_t{2} << 20;  // 2 MiB

// The project folder: the first candidate folder (program chain, then working chain,
// repeats skipped) holding a regular file "wizard.toml" directly or in its "thornbury",
// else the installation folder or its "thornbury"; otherwise one message.
Result<std::filesystem::path, ErrorList> find_wizard_file();

// Find, read (UTF-8), parse, validate and build; a failure before validation is one
// message, validation answers every problem it found.
Result<WizardDefinition, ErrorList> load_wizard();

// The wizard as compact JSON, members in declared order (absent values null, except in
// write operations, which leave them out).
std::string serialize_wizard(const WizardDefinition& definition);

// The JSON of a show_if member: null, or an object of strings and arrays of strings.
std::string serialize_show_if(const std::optional<ShowIf>& show_if);

}  // namespace brackwell
