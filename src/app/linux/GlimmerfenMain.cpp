// The glimmerfen program.

#include "app/linux/Glimmerfen.h"
#include "app/linux/ProcessHeap.h"
#include "app/linux/StopSignals.h"
#include "core/TemporariesInFlight.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Before anything else: a closed pipe or a stop signal can come at any instant of the run.
    vell::keepRunningPastClosedPipes();
    vell::takeStopSignals();
    vell::settleProcessHeap();
    // A script's print goes to the standard output: each line is written as it ends, so that it
    // stands before the reports that follow it, also in a file or a pipe and when the game then
    // ends at once (a script error, an abort, a signal).
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int status = vell::runGlimmerfen(argc, argv);
    // Every way out takes the ending path: a fatal end and a second signal take it there.
    vell::beginProcessEnd();
    return status;
}
