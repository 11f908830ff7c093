// The page files built into the program, and the source through which the shell reads them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brackwell {

// One built-in page file: its key ("/index.html") and its bytes as one Brotli stream.
struct StoredAsset {
  std::string_view key;
  std::string_view brotli;
};

// What the shell asks of the page files. Implementations are read-only after start-up.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The decoded bytes of the file under `key` (exact match), or nothing.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  // Every key, in table order.
  virtual std::vector<std::string_view> keys() const = 0;
};

// The build-time table of Brotli streams; every look-up decodes the whole stream anew, so
// no decoded copy outlives the request. A stream that does not decode counts as missing.
class EmbeddedAssets final : public AssetSource {
 public:
  explicit EmbeddedAssets(std::span<const StoredAsset> table) : table_(table) {}
  std::optional<std::string> get(std::string_view key) const override;
  std::vector<std::string_view> keys() const override;

 private:
  std::span<const StoredAsset> table_;
};

// Decodes one complete Brotli stream; nothing when it is invalid, truncated or followed by
// extra bytes.
std::optional<std::string> brotli_decode(std::string_view stream);

}  // namespace brackwell

namespace brackwell::embedded {
// The page table generated from dist/ when the program is built (six entries).
std::span<const StoredAsset> page_assets();
// The page interface script (src/shell/page_interface.js) as built into the program.
std::string_view page_interface_js();
}  // namespace brackwell::embedded
