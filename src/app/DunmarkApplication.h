#pragma once
// What the game application offers the platform shell.

#include <cstdint>

namespace vell {

class DunmarkApplication {
public:
    virtual ~DunmarkApplication() = default;
    // The player left the launcher: load the first scene.
    virtual void start() = 0;
    // The GL context is current: (re)build what rendering needs. Again after each view change.
    virtual void setupRendering() = 0;
    // One frame of the elapsed whole milliseconds; false when the game asked to end.
    virtual bool tick(uint64_t milliseconds) = 0;
    // 0 the application went to the background, 1 it came back.
    virtual void onApplicationStateChange(int32_t state) = 0;
};

}  // namespace vell
