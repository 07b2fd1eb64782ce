#pragma once
// Finding the windows of a program under test on an X server, with xdotool.

#include <string>
#include <vector>

namespace vell::test {

// How many times a search that lost a window midway is made again before it gives up. Windows
// come and go only while a program starts or ends, so a few attempts already outlast that; the
// bound only turns a server that keeps failing into a message.
inline constexpr int kWindowSearchAttempts = 100;

enum class WindowWait {
    // Lists the windows there are now, visible or not.
    No,
    // Waits (within the wait limit) until a matching window is visible, and lists only visible ones.
    UntilVisible,
};

struct FoundWindows {
    std::vector<std::string> ids;  // in xdotool's order
    std::string error;             // why the search failed; "" when it ran to its end
};

// The windows on the display (":N", or "" for $DISPLAY) whose name matches the pattern (a regular
// expression). xdotool lists the windows and then asks each for its name and attributes; a
// window destroyed in between (SDL and the GL driver make short-lived windows while a program
// starts) ends it with X's BadWindow error, and the search is then made afresh.
FoundWindows findWindows(const std::string& display, const std::string& namePattern, WindowWait wait);

}  // namespace vell::test
