#pragma once
// SIGINT and SIGTERM while the program runs: the first asks the run to stop before its next frame
// (stopRequested), and reaches the handler that was there before (SDL's, which turns it into a quit
// event) if there was one; a second ends the process at once by the signal's default action, as
// command-line programs do, so that a frame that never returns (a script's endless loop) can still
// be stopped. Before it does, it removes the temporary files of the writes under way, so that the
// files they were to replace stay whole and nothing is left beside them. A signal the process
// started with ignored stays ignored.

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

    // Whether a first signal has come.
    bool stopRequested() const;

private:
    struct sigaction previousInterrupt_;
    struct sigaction previousTerminate_;
};

}  // namespace vell
