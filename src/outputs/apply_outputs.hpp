// apply_outputs: the wizard's write operations turned into JSON files under the output
// folder, each replaced atomically.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "wizard/write_op.hpp"

namespace brackwell {

// Handles the operations' files in first-seen order, then the settings file of every
// installed mod the catalogue knows, then "mods.json"; stops at the first failure with its
// message, leaving the files already replaced and the failing target as it was.
Status<std::string> apply_outputs(const std::string& output_root, const std::vector<WriteOp>& ops);

}  // namespace brackwell
