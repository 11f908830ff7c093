// brackwell-invoke COMMAND [ARGS_JSON | -]: runs one command through the real dispatcher and
// prints one line, {"ok":ANSWER} or {"error":REJECTION}, the values the page would get.
// With "-" the arguments are read from standard input, so they may be longer than the
// system lets one argument be (128 KiB). Like the program it takes its own folder from its
// executable's path and the working folder from the process, so a copy placed in a folder
// tree behaves as the program there.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/json.hpp"
#include "base/text_file.hpp"
#include "main/dispatch_command.hpp"
#include "shell/page_bridge.hpp"

namespace {

constexpr int kUsageError = 2;

// The most that "-" reads from standard input: far more than any call of the page holds.
constexpr std::size_t kMaxPipedArgsBytes = std::size_t{64} << 20;  // 64 MiB

int usage(std::string_view problem) {
  std::cerr << "brackwell-invoke: " << problem << "\n"
            << "usage: brackwell-invoke COMMAND [ARGS_JSON | -]\n";
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brackwell;
  // Beyond a file-size limit a write fails with EFBIG, answered as a message, instead of
  // the signal ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2 || argc > 3) return usage("expected a command name and at most one JSON argument");
  std::string args_text = argc == 3 ? argv[2] : "{}";
  if (args_text == "-") {
    auto piped = read_to_end(::dup(STDIN_FILENO), kMaxPipedArgsBytes);
    if (!piped && piped.error() == EFBIG)
      return usage("ARGS_JSON on standard input may hold at most " +
                   std::to_string(kMaxPipedArgsBytes >> 20) + " MiB");
    if (!piped)
      return usage("cannot read ARGS_JSON from standard input: " +
                   std::generic_category().message(piped.error()));
    args_text = std::move(piped).value();
  }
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
