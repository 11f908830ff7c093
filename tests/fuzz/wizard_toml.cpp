// "wizard.toml" as load_wizard takes it: UTF-8 text read, validated against the built-in
// catalogue, and when valid built and written as the answer, which must be JSON.
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "fuzz_support.hpp"
#include "mod_config/mod_catalogue.hpp"
#include "wizard/load_wizard.hpp"
#include "wizard/raw_wizard.hpp"
#include "wizard/validate_wizard.hpp"

using namespace brackwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ModCatalogue catalogue = load_builtin_manifests();
  const std::string_view text = fuzz::as_text(data, size);
  if (!is_utf8(text)) return 0;  // the file reader refuses such texts before this point
  // Every piece of the file in a message is a short excerpt: a message is at most 1 KiB
  // longer than its fixed text, which is far shorter than 512 bytes.
  constexpr std::size_t kMessageBound = 1024 + 512;
  auto raw = read_raw_wizard(text);
  if (!raw) {
    if (raw.error().size() > kMessageBound) fuzz::fail("an overlong message", raw.error());
    return 0;
  }
  const std::vector<std::string> messages = validate_wizard(raw.value(), catalogue);
  for (const std::string& message : messages)
    if (message.size() > kMessageBound) fuzz::fail("an overlong message", message);
  if (!messages.empty()) return 0;
  const std::string answer =
      serialize_wizard(build_wizard(std::move(raw).value(), std::filesystem::path("/project")));
  if (const auto read = json::parse(answer); !read)
    fuzz::fail("the answer is not JSON: " + read.error(), answer);
  return 0;
}
