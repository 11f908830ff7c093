// Both "mods.json" readers on any text: the default reader always gives a list.
#include "fuzz_support.hpp"
#include "mods/mods_file.hpp"

using namespace brackwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto file = read_mods_file(text);
  if (!file) fuzz::expect_position(file.error());
  const auto fallback = read_default_mods_file(text);
  if (!fallback) fuzz::expect_position(fallback.error());
  else if (!fallback.value().enabled_mods) fuzz::fail("the default reader gave no list");
  return 0;
}
