// The arguments of apply_outputs (and of save_keybinds) decoded from any JSON text, as
// the page would send them; only an object can hold the keys they need.
#include "fuzz_support.hpp"
#include "main/dispatch_command.hpp"

using namespace brackwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto arguments = json::parse_tree(fuzz::as_text(data, size));
  if (!arguments) return 0;
  const bool object = arguments.value().kind() == json::Node::Kind::Object;
  if (decode_apply_outputs_args(arguments.value()) && !object)
    fuzz::fail("apply_outputs read a non-object");
  if (decode_save_keybinds_args(arguments.value()) && !object)
    fuzz::fail("save_keybinds read a non-object");
  return 0;
}
