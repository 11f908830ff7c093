// The dispatcher's table is the one list of program commands: the shell grants the page
// exactly those, and the page calls no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "main/dispatch_command.hpp"
#include "shell/startup_context.hpp"
#include "support/test_support.hpp"

namespace brackwell {
namespace {

bool is_dispatcher_name(const std::vector<std::string>& names, const std::string& key) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

// The start-up context as main.cpp builds it, around an empty page table (the grants do
// not depend on the page files), grants the main window every dispatcher name and no other
// program command; every command dist/app.js calls is a dispatcher name.
TEST(CommandList, ThePageIsGrantedAndCallsExactlyTheDispatchersCommands) {
  const std::vector<std::string> names = command_names();
  ASSERT_FALSE(names.empty());
  Result<StartupContext, std::string> built =
      build_app_context(EmbeddedAssets(std::span<const StoredAsset>()), "", names);
  ASSERT_TRUE(built) << built.error();
  const GrantTable& grants = built.value().authority.grants;
  for (const std::string& name : names) {
    const PermissionRequest request{name, "main", "main", OriginKind::Local,
                                    "brackwell://localhost/index.html"};
    EXPECT_TRUE(check_permission(grants, request).ok()) << name;
  }
  for (const auto& [key, list] : grants.allowed) {
    if (key.find(kServiceKeySeparator) != std::string::npos) continue;
    EXPECT_TRUE(is_dispatcher_name(names, key)) << "granted but not dispatched: " << key;
  }

  const std::string script = test::read_file(test::source_path("dist/app.js"));
  // The page calls commands through call_command; a call of the shell's invoke beside it is
  // read as well.
  const std::regex call(R"((?:call_command|\.invoke)\("([^"]*)\")");
  std::set<std::string> called;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), call);
       it != std::sregex_iterator(); ++it) {
    called.insert((*it)[1].str());
  }
  ASSERT_FALSE(called.empty()) << "no command calls found in dist/app.js";
  for (const std::string& name : called)
    EXPECT_TRUE(is_dispatcher_name(names, name))
        << "called by the page but not dispatched: " << name;
}

}  // namespace
}  // namespace brackwell
