#include "app/linux/StopSignals.h"

#include "core/TemporariesInFlight.h"

#include <unistd.h>

#include <atomic>

namespace vell {

namespace {

// The handlers a first signal is passed to, and whether each signal is taken over (not when it was
// ignored); written before the handler is installed.
struct sigaction gPrevious[StopSignals::kSignalCount];
bool gTaken[StopSignals::kSignalCount] = {};
std::atomic<bool> gSignalled{false};

int indexOf(int signal) {
    for (int i = 0; i < StopSignals::kSignalCount; ++i)
        if (StopSignals::kSignals[i] == signal) return i;
    return 0;
}

void passOn(const struct sigaction& previous, int signal) {
    if ((previous.sa_flags & SA_SIGINFO) != 0) return;  // nothing installs one here
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) previous.sa_handler(signal);
}

bool isIgnored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

void install(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int signal : StopSignals::kSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < StopSignals::kSignalCount; ++i)
        if (gTaken[i]) sigaction(StopSignals::kSignals[i], &action, nullptr);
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

void onStopSignal(int signal) {
    gSignalled.store(true);
    passOn(gPrevious[indexOf(signal)], signal);
    // After the previous handler, which may have put itself back.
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

StopSignals::StopSignals() {
    gSignalled.store(false);
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], nullptr, &previous_[i]);
        gPrevious[i] = previous_[i];
        // SDL installs nothing over an ignored signal either.
        gTaken[i] = !isIgnored(previous_[i]);
    }
    install(&onStopSignal);
}

StopSignals::~StopSignals() {
    // After a signal the second one's handler stays: it still ends the process while it shuts down.
    if (gSignalled.load()) return;
    for (int i = 0; i < kSignalCount; ++i)
        if (gTaken[i]) sigaction(kSignals[i], &previous_[i], nullptr);
}

bool StopSignals::stopRequested() const { return gSignalled.load(); }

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
