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

// The most bytes "wizard.toml" may hold, less than the reading limit of every other file:
// the TOML library spends more time and memory on a byte than the JSON reader does, and each
// option of the answer takes many times the bytes it takes in the file. Within it and the
// bound of key parts (kMaxKeyParts), and with the output shorthand's copies bounded
// (kMaxOutputCopyBytes), every text reads quickly into an answer the page can take, while a
// wizard a project writes stays far inside it. What each shape of text costs: bench/README.md.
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
