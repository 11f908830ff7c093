// reset_controls: replaces "controls.json" with the built-in default, byte for byte,
// without reading the old file.
#pragma once

#include <string>

#include "base/result.hpp"

namespace brackwell {

Status<std::string> reset_controls();

}  // namespace brackwell
