#pragma once
// SIGINT, SIGTERM and SIGHUP (the terminal closed) while the program runs: the first asks the run
// to stop before its next frame (stopRequested), so that it ends as at its last frame, with what it
// writes then, and reaches the handler that was there before (SDL's, which turns SIGINT and SIGTERM
// into a quit event) if there was one; a second ends the process at once by the signal's default
// action, as command-line programs do, so that a frame that never returns (a script's endless
// loop) can still be stopped. Before it does, it takes the ending path (beginProcessEnd), which
// removes the temporary files of the writes under way, so that the files they were to replace stay
// whole and nothing is left beside them. A signal the process started with ignored stays ignored.

#include <signal.h>

namespace vell {

class StopSignals {
public:
    // The signals it takes.
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

    // Takes the signals over from the handlers installed so far (SDL's: after SDL_Init).
    StopSignals();
    // Puts those handlers back, unless a signal has come.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether a first signal has come.
    bool stopRequested() const;

private:
    struct sigaction previous_[kSignalCount];
};

// A write to a pipe whose reader has gone (the output piped into `head`) fails, and what it was to
// write is dropped, instead of SIGPIPE ending the process. For the whole run, from its start.
void keepRunningPastClosedPipes();

}  // namespace vell
