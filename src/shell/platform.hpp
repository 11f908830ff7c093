// What the program needs of a desktop platform, without naming one: a builder that takes
// the command handler and the start-up context and makes the app, whose run() is the
// window event loop. Each platform's folder implements Builder::build and the app (gtk/:
// GTK 3 and WebKitGTK), platform.cpp the rest; the program links exactly one platform.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/page_bridge.hpp"
#include "shell/startup_context.hpp"

namespace brackwell {

class App;

// Configures a shell before it is built. Its defaults: a command handler that handles no
// command, and nothing else registered.
class Builder {
 public:
  Builder();
  // Replaces the handler that runs every program command that passed the permission check.
  Builder& command_handler(ProgramCommandRunner handler);
  // Opens the display and prepares the web context; fails with the reason (no display).
  Result<std::unique_ptr<App>, std::string> build(StartupContext context) &&;

 private:
  ProgramCommandRunner handler_;
};

// A built shell. run() creates every window the configuration asks for when the loop
// starts and returns the exit code: 0 once the last window has closed, 101 when a window
// or its web view could not be created (its message already written to standard error).
class App {
 public:
  virtual ~App() = default;
  virtual int run() = 0;
};

// The page interface script that the shell injects into every page.
std::string_view page_interface_script();

}  // namespace brackwell
