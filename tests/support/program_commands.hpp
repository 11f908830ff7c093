// The program commands the shell's tests grant, as the dispatcher names them; the main
// tests check the dispatcher's own list against the grants and the page.
#pragma once

#include <string>
#include <vector>

namespace brackwell::test {

inline const std::vector<std::string> kProgramCommands = {"apply_outputs",  "bootstrap_runtime",
                                                          "load_controls",  "load_wizard",
                                                          "reset_controls", "save_keybinds"};

}  // namespace brackwell::test
