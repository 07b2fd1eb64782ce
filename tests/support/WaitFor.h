#pragma once
// Waiting in tests for an event another thread or process brings about. A test never assumes
// that work ends within some time: it waits for the work's own sign. The wait is bounded only so
// that a fault shows as a failure instead of a hung run; the bound is generous enough that a
// loaded machine, a sanitizer or a slow disk never reaches it.

#include <chrono>
#include <thread>

namespace vell::test {

inline constexpr std::chrono::seconds kWaitLimit{120};

// Calls step (a frame's poll, say) and then checks done, pausing briefly between rounds, until
// done holds or kWaitLimit has passed. True when done held.
template <typename Done, typename Step>
[[nodiscard]] bool pollUntil(Done done, Step step) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    for (;;) {
        step();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Checks done until it holds or kWaitLimit has passed. True when done held.
template <typename Done>
[[nodiscard]] bool waitUntil(Done done) {
    return pollUntil(done, [] {});
}

}  // namespace vell::test
