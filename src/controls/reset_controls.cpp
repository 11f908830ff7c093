/*
 * Finds the installation through the required-files check, whose failure ends the command before
 * anything is written, then replaces the controls file atomically.
 */
#include "controls/reset_controls.hpp"

#include "base/installation.hpp"
#include "controls/controls_json.hpp"
#include "outputs/write_file_atomic.hpp"

namespace brackwell {

Status<std::string> reset_controls() {
  auto root = resolve_required_files();
  if (!root) return Err{joined_message(root.error())};
  return write_file_atomic(root.value() / kControlsFile, DEFAULT_CONTROLS_JSON, root.value());
}

}  // namespace brackwell
