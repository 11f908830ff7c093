// brackwell-invoke COMMAND [ARGS_JSON]: runs one command through the real dispatcher and
// prints one line, {"ok":ANSWER} or {"error":REJECTION}, the values the page would get.
// Like the program it takes its own folder from its executable's path and the working
// folder from the process, so a copy placed in a folder tree behaves as the program there.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "main/dispatch_command.hpp"
#include "shell/page_bridge.hpp"

namespace {

constexpr int kUsageError = 2;

int usage(std::string_view problem) {
  std::cerr << "brackwell-invoke: " << problem << "\n"
            << "usage: brackwell-invoke COMMAND [ARGS_JSON]\n";
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brackwell;
  // Beyond a file-size limit a write fails with EFBIG, answered as a message, instead of
  // the signal ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2 || argc > 3) return usage("expected a command name and at most one JSON argument");
  const std::string_view args_text = argc == 3 ? std::string_view(argv[2]) : "{}";
  auto arguments = json::parse_tree(args_text);
  if (!arguments) return usage("ARGS_JSON is not JSON: " + arguments.error());

  const CommandCall call{argv[1], arguments.value()};
  std::optional<CommandAnswer> answer = dispatch_command(call);
  // What the shell answers for a name nothing handles.
  if (!answer) answer = CommandAnswer::rejection_message(unhandled_command_text(call.name));

  std::string line = answer->ok() ? "{\"ok\":" : "{\"error\":";
  line += answer->json;
  line += "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
