// The service keys the injected page interface calls: closing, full screen, showing and
// titling the window, and joining paths. convertFileSrc runs inside the page and calls no
// command, so it has none.
#pragma once

#include <string_view>

namespace brackwell::test {

inline constexpr std::string_view kPageInterfaceKeys[] = {
    "window:close", "window:set_fullscreen", "window:show", "window:set_title", "path:join"};

}  // namespace brackwell::test
