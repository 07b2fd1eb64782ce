#pragma once
// SIGINT, SIGTERM and SIGHUP (the terminal closed), taken from the first line of main to the
// process's end, so that one coming during start-up (the launcher, script and scene loading) stops
// the program in order as well: the first asks the run to stop (stopRequested), which start-up
// checks between its steps, at each launcher frame and while it waits, and the frame loop before
// each frame, so that it ends as at its last frame, with what it writes then. A second ends the
// process at once by the signal's default action, as command-line programs do, so that a frame or
// a start-up step that never returns (a script's endless loop) can still be stopped. Before it
// does, it takes the ending path (beginProcessEnd), which removes the temporary files of the
// writes under way, so that the files they were to replace stay whole and nothing is left beside
// them. A signal the process started with ignored stays ignored. SDL installs no handler of its
// own over these (it leaves a signal alone that is not at its default), so SDL never turns one of
// them into a quit event.

#include <signal.h>

namespace vell {

// The signals taken.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
inline constexpr int kStopSignalCount = sizeof(kStopSignals) / sizeof(kStopSignals[0]);

// Takes the stop signals for the rest of the process. Called once, first thing in main, after
// keepRunningPastClosedPipes.
void takeStopSignals();

// Whether a first stop signal has come. Any thread.
bool stopRequested();

// A write to a pipe whose reader has gone (the output piped into `head`) fails, and what it was to
// write is dropped, instead of SIGPIPE ending the process. For the whole run, from its start.
void keepRunningPastClosedPipes();

}  // namespace vell
