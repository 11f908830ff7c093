// reset_controls: replaces "controls.json" with the built-in default, byte for byte,
// without reading the old file.
#pragma once

#include <string>

#include "shell/result.hpp"

namespace brackwell::controls {

Status<std::string> reset_controls();

}  // namespace brackwell::controls

namespace brackwell {
using controls::reset_controls;
}  // namespace brackwell
