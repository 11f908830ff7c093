// The test every file text of "wizard.toml" and of a write must pass before it is joined to
// a folder.
#pragma once

#include <string_view>

namespace brackwell {

// Not empty, no leading slash or backslash, no colon, no NUL (the system would cut the
// name short there), and no ".." part between slashes or backslashes.
bool is_relative_path(std::string_view path);

}  // namespace brackwell
