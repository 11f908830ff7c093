// Everything the desktop shell needs to start, fixed when the program is built.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/app_config.hpp"
#include "shell/page_assets.hpp"
#include "shell/permissions.hpp"

namespace brackwell {

// An RGBA picture, 8 bits a channel, rows from the top, held by the program.
struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

// The shell's permission authority: the manifests by key and the grants they resolve to.
struct PermissionAuthority {
  std::map<std::string, PermissionManifest> manifests;
  GrantTable grants;
};

// Built once on the start-up thread, then moved into the shell, which keeps it unchanged.
struct StartupContext {
  AppConfig config;
  PackageInfo package;
  IconImage default_window_icon;
  PermissionAuthority authority;
  std::unique_ptr<AssetSource> assets;
  std::vector<std::string> page_scripts;  // injected into every page before its own scripts
};

// Assembles the context around the page assets, the shell's page-interface script and the
// program commands the page may call. Fails only when a fixed text does not parse (the
// version, a window pattern).
Result<StartupContext, std::string> build_app_context(
    EmbeddedAssets assets, std::string_view page_interface_script,
    const std::vector<std::string>& program_commands);

}  // namespace brackwell
