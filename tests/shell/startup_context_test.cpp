/*
 * Builds the startup context from the embedded page files, script and command names, checks what
 * it holds, and checks that the page script names the expected service keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "main/dispatch_command.hpp"
#include "shell/page_assets.hpp"
#include "shell/permissions.hpp"
#include "shell/startup_context.hpp"
#include "support/page_interface_keys.hpp"

namespace brackwell {
namespace {

TEST(StartupContext, HoldsTheConfigurationIconGrantsAssetsAndOneScript) {
  Result<StartupContext, std::string> built = build_app_context(
      EmbeddedAssets(embedded::page_assets()), embedded::page_interface_js(), command_names());
  // Stops on a failed build, printing its error, before value() is used.
  ASSERT_TRUE(built) << built.error();
  const StartupContext& context = built.value();
  ASSERT_EQ(context.config.windows.size(), 1u);
  EXPECT_EQ(context.config.windows[0].label, "main");
  EXPECT_EQ(context.default_window_icon.width, 32u);
  EXPECT_EQ(context.default_window_icon.height, 32u);
  // Four bytes per pixel: 32 * 32 * 4 = 4096.
  EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
  EXPECT_EQ(context.authority.grants.allowed.size(), 105u);
  EXPECT_TRUE(context.authority.manifests.count(std::string(kAppManifestKey)));
  ASSERT_TRUE(context.assets);
  EXPECT_EQ(context.assets->keys().size(), 6u);
  ASSERT_EQ(context.page_scripts.size(), 1u);
  EXPECT_EQ(context.page_scripts[0], embedded::page_interface_js());
}

TEST(PageInterfaceScript, CallsTheServiceKeysTheGrantsName) {
  const std::string_view script = embedded::page_interface_js();
  for (std::string_view key : test::kPageInterfaceKeys) {
    // The key is sought with its quotation marks, so a longer key that merely contains it does not
    // count.
    EXPECT_NE(script.find("\"" + std::string(key) + "\""), std::string_view::npos) << key;
  }
  EXPECT_NE(script.find("__BRACKWELL__"), std::string_view::npos);
}

}  // namespace
}  // namespace brackwell
