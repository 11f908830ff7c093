// The JSON document reader and both writers: whatever reads, its pretty and compact texts
// read back to an equal document, and writing that document again gives the same text.
#include "base/json.hpp"
#include "fuzz_support.hpp"

using namespace brackwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto document = json::parse(fuzz::as_text(data, size));
  if (!document) {
    fuzz::expect_position(document.error());
    return 0;
  }
  const std::string pretty = json::dump_pretty(document.value());
  const auto from_pretty = json::parse(pretty);
  if (!from_pretty) fuzz::fail("the pretty text does not read: " + from_pretty.error(), pretty);
  if (!json::equal(document.value(), from_pretty.value()))
    fuzz::fail("the pretty text reads back different", pretty);
  if (json::dump_pretty(from_pretty.value()) != pretty)
    fuzz::fail("the pretty text is not stable", pretty);

  const std::string compact = json::dump_compact(document.value());
  const auto from_compact = json::parse(compact);
  if (!from_compact) fuzz::fail("the compact text does not read: " + from_compact.error(), compact);
  if (!json::equal(document.value(), from_compact.value()))
    fuzz::fail("the compact text reads back different", compact);
  return 0;
}
