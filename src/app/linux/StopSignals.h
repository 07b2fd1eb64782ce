#pragma once
// SIGINT and SIGTERM while the program runs: the first reaches the handler that was there before
// (SDL's, which turns it into a quit event, so the run stops before its next frame); a second
// ends the process at once by the signal's default action, as command-line programs do, so that a
// frame that never returns (a script's endless loop) can still be stopped.

#include <signal.h>

namespace vell {

class StopSignals {
public:
    // Takes both signals over from the handlers installed so far (SDL's: after SDL_Init).
    StopSignals();
    // Puts those handlers back, unless a signal has come.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction previousInterrupt_;
    struct sigaction previousTerminate_;
};

}  // namespace vell
