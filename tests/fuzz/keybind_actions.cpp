// The "keybind_actions.json" reader on any text.
#include "controls/keybind_files.hpp"
#include "fuzz_support.hpp"

using namespace brackwell;

// A refused text is a normal outcome; this check stops the run only when the message lacks its
// trailing position.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = read_keybind_actions_file(fuzz::as_text(data, size));
  if (!file) fuzz::expect_position(file.error());
  return 0;
}
