/*
 * Gathers the configuration, package data, icon, permissions and page assets into one context,
 * stopping at the first part that fails with a prefix naming that part.
 */
#include "shell/startup_context.hpp"

#include "shell/default_icon.hpp"

namespace brackwell {

Result<StartupContext, std::string> build_app_context(
    EmbeddedAssets assets, std::string_view page_interface_script,
    const std::vector<std::string>& program_commands) {
  StartupContext context;
  context.config = app_config();

  Result<PackageInfo, std::string> package = package_info();
  if (!package) return Err{"package information: " + package.error()};
  context.package = std::move(package.value());

  context.default_window_icon = IconImage{kIconSide, kIconSide, default_window_icon()};

  Result<GrantTable, std::string> grants = build_grant_table(program_commands);
  if (!grants) return Err{"permission grants: " + grants.error()};
  // Manifests and grants must come from the same command list, or the manifest would describe
  // commands that check_permission refuses.
  context.authority.manifests = permission_manifests(program_commands);
  context.authority.grants = std::move(grants.value());

  context.assets = std::make_unique<EmbeddedAssets>(assets);
  if (context.config.with_page_interface) context.page_scripts.emplace_back(page_interface_script);
  return context;
}

}  // namespace brackwell
