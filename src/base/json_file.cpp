/*
 * Chains the text reader and the parser, dropping the error of whichever fails, so callers cannot
 * tell the causes apart.
 */
#include "base/json_file.hpp"

#include <utility>

#include "base/text_file.hpp"

namespace brackwell {

std::optional<json::Json> read_json_file(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  auto document = json::parse(text.value());
  if (!document) return std::nullopt;
  return std::move(document).value();
}

}  // namespace brackwell
