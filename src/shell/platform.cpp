/*
 * Holds the platform-neutral part of the shell: the builder keeps the last command handler given
 * and returns itself for chaining.
 */
#include "shell/platform.hpp"

#include <utility>

#include "shell/page_assets.hpp"

namespace brackwell {

Builder::Builder() = default;

Builder& Builder::command_handler(ProgramCommandRunner handler) {
  handler_ = std::move(handler);
  return *this;
}

std::string_view page_interface_script() { return embedded::page_interface_js(); }

}  // namespace brackwell
