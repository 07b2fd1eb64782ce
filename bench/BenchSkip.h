#pragma once
// A benchmark that this machine cannot run, for want of a device or facility the engine leaves to
// the machine (an audio loopback device, a virtual joystick, a watchable folder), skips with a
// message that begins with kUnavailableHere. tools/test.sh passes over those and fails the run on
// any other error a benchmark reports: a child that did not finish, a file that did not load.

#include <benchmark/benchmark.h>

#include <string>

namespace vell {

inline constexpr const char* kUnavailableHere = "unavailable here: ";

inline void skipUnavailable(benchmark::State& state, const char* what) {
    state.SkipWithError((std::string(kUnavailableHere) + what).c_str());
}

}  // namespace vell
