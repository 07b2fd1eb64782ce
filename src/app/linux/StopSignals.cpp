#include "app/linux/StopSignals.h"

#include "core/TemporariesInFlight.h"

#include <unistd.h>

#include <atomic>

namespace vell {

namespace {

// Whether each signal is taken (not when the process started with it ignored); written before the
// handler is installed.
bool gTaken[kStopSignalCount] = {};
std::atomic<bool> gSignalled{false};

bool isIgnored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

void install(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kStopSignalCount; ++i)
        if (gTaken[i]) sigaction(kStopSignals[i], &action, nullptr);
}

// Async-signal-safe, as is all the handlers call: sigaction, unlink, write, raise and lock-free atomics.
void onSecondSignal(int signal) {
    beginProcessEnd();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs: it ends the process as the handler returns.
    raise(signal);
}

void onStopSignal(int) {
    gSignalled.store(true);
    stopWaiting();
    install(&onSecondSignal);
    static const char kMessage[] =
        "info [glimmerfen] Stopping before the next frame; a second SIGINT, SIGTERM or SIGHUP ends the process at "
        "once\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
}

static_assert(std::atomic<bool>::is_always_lock_free, "the handler's flag takes no lock");

// Does nothing: the write that met the closed pipe fails with EPIPE. A program started from here
// gets the signal's default back at its exec, as it would not an ignored signal.
void onClosedPipe(int) {}

}  // namespace

void takeStopSignals() {
    for (int i = 0; i < kStopSignalCount; ++i) {
        struct sigaction previous = {};
        sigaction(kStopSignals[i], nullptr, &previous);
        gTaken[i] = !isIgnored(previous);
    }
    install(&onStopSignal);
}

bool stopRequested() { return gSignalled.load(); }

void keepRunningPastClosedPipes() {
    struct sigaction previous = {};
    sigaction(SIGPIPE, nullptr, &previous);
    if (isIgnored(previous)) return;
    struct sigaction action = {};
    action.sa_handler = &onClosedPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace vell
