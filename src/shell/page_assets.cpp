/*
 * Looks up a built-in page file by exact key and decodes its Brotli stream into a fresh string. A
 * lookup gives nothing both for an unknown key and for a stream that fails to decode, so callers
 * can't tell the two apart.
 */
#include "shell/page_assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace brackwell {

std::optional<std::string> brotli_decode(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::string out;
  // The decoder moves next_in and avail_in forward itself, so they are set once, before the loop;
  // the output pair is reset on each pass.
  auto next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t avail_in = stream.size();
  char buffer[1 << 16];
  for (;;) {
    auto next_out = reinterpret_cast<std::uint8_t*>(buffer);
    std::size_t avail_out = sizeof buffer;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    // Append before looking at the result: the call that reports success may also have written the
    // last bytes.
    out.append(buffer, sizeof buffer - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::nullopt;  // bytes after the last meta-block
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends before its last block
      case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
    }
  }
}

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
  for (const StoredAsset& asset : table_) {
    if (asset.key == key) return brotli_decode(asset.brotli);
  }
  return std::nullopt;
}

std::vector<std::string_view> EmbeddedAssets::keys() const {
  std::vector<std::string_view> keys;
  keys.reserve(table_.size());
  // These are views of the table's key text, not copies.
  for (const StoredAsset& asset : table_) keys.push_back(asset.key);
  return keys;
}

}  // namespace brackwell
