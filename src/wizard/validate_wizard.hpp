// Validation of a read "wizard.toml": every problem becomes one message, in a fixed order,
// and nothing ends the walk early. An empty list means the wizard can be built.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/output_file_names.hpp"
#include "base/result.hpp"
#include "mod_config/mod_catalogue.hpp"
#include "wizard/raw_wizard.hpp"

namespace brackwell {

// One accepted option id (written as a string) or a list of them (an array of strings).
using ShowIfValue = std::variant<std::string, std::vector<std::string>>;

// A parsed show_if condition: step id -> accepted ids, in the table's document order.
using ShowIf = OrderedMap<ShowIfValue>;

// Step id -> the ids of that step's options; a later step of the same id replaces the set.
using StepOptionIndex = std::unordered_map<std::string, std::unordered_set<std::string>>;

// The most bytes that the step output shorthand may add to the answer, counted as the JSON
// text of each step's `file` and `path` once for every option of the step (each option's
// write gets a copy of both). Options and texts are bounded by the file's size, but their
// product is not: a small file could ask for an answer of gigabytes. The bound keeps every
// answer to a size the page can take, and a wizard a project writes copies a small share of
// it.
inline constexpr std::size_t kMaxOutputCopyBytes = std::size_t{16} << 20;  // 16 MiB

// Every problem of the wizard, in the order the author is told about them, then the copies
// of the output shorthand when they pass kMaxOutputCopyBytes. Each write is tested as the
// file its text reaches by `names` (by the text alone when none are given).
std::vector<std::string> validate_wizard(const RawWizard& wizard, const ModCatalogue& catalogue,
                                         const OutputFileNames& names = OutputFileNames());

// The table with each value a string or an array of strings; otherwise
// "show_if for step \"KEY\" must be a string or array of strings" for the first bad entry.
Result<ShowIf, std::string> parse_show_if(const OrderedMap<TomlValue>& table);

// Appends the show_if problems of `table` (its parse error, or every unknown step and
// option it names) to `messages`, each beginning with `prefix`.
void check_show_if_refs(std::string_view prefix, const OrderedMap<TomlValue>& table,
                        const StepOptionIndex& index, std::vector<std::string>& messages);

}  // namespace brackwell
