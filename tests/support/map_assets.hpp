// Plain files behind the page's asset interface, so that a test chooses which keys exist.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/page_assets.hpp"

namespace brackwell::test {

class MapAssets final : public AssetSource {
 public:
  explicit MapAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::optional<std::string> get(std::string_view key) const override {
    auto it = files_.find(std::string(key));
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string_view> keys() const override {
    std::vector<std::string_view> keys;
    for (const auto& [key, bytes] : files_) keys.push_back(key);
    return keys;
  }

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace brackwell::test
