// "mods.json" as read: only `enabled_mods` counts; every other member is skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace brackwell {

struct ModsFile {
  std::optional<std::vector<std::string>> enabled_mods;  // none when absent or null
};

// The installation's "mods.json": an object, or the positional form [enabled_mods] with
// exactly one element. `enabled_mods` absent or null gives no list. Fails with the JSON
// reader's message on a syntax error, trailing characters, a repeated `enabled_mods`, a
// non-text list element, an array of another length or a document of another kind.
Result<ModsFile, std::string> read_mods_file(std::string_view text);

// The built-in default: like read_mods_file(), but an absent `enabled_mods` or the empty
// positional form gives the empty list, and null fails. The result always holds a list.
Result<ModsFile, std::string> read_default_mods_file(std::string_view text);

}  // namespace brackwell
