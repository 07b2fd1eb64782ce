#include "app/linux/StopSignals.h"

#include "core/TemporariesInFlight.h"

#include <unistd.h>

#include <atomic>

namespace vell {

namespace {

// The handlers a first signal is passed to, and whether each signal is taken over (not when it was
// ignored); written before the handler is installed.
struct sigaction gPrevious[2];
bool gTaken[2] = {false, false};
std::atomic<bool> gSignalled{false};

int indexOf(int signal) { return signal == SIGINT ? 0 : 1; }

void passOn(const struct sigaction& previous, int signal) {
    if ((previous.sa_flags & SA_SIGINFO) != 0) return;  // nothing installs one here
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) previous.sa_handler(signal);
}

void install(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    if (gTaken[0]) sigaction(SIGINT, &action, nullptr);
    if (gTaken[1]) sigaction(SIGTERM, &action, nullptr);
}

// Async-signal-safe, as is all the handlers call: sigaction, unlink, write, raise and lock-free atomics.
void onSecondSignal(int signal) {
    removeTemporariesInFlight();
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
        "info [glimmerfen] Stopping before the next frame; a second SIGINT or SIGTERM ends the process at once\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
}

static_assert(std::atomic<bool>::is_always_lock_free, "the handler's flag takes no lock");

}  // namespace

StopSignals::StopSignals() {
    gSignalled.store(false);
    sigaction(SIGINT, nullptr, &previousInterrupt_);
    sigaction(SIGTERM, nullptr, &previousTerminate_);
    gPrevious[0] = previousInterrupt_;
    gPrevious[1] = previousTerminate_;
    // SDL installs nothing over an ignored signal either.
    gTaken[0] = (previousInterrupt_.sa_flags & SA_SIGINFO) != 0 || previousInterrupt_.sa_handler != SIG_IGN;
    gTaken[1] = (previousTerminate_.sa_flags & SA_SIGINFO) != 0 || previousTerminate_.sa_handler != SIG_IGN;
    install(&onStopSignal);
}

StopSignals::~StopSignals() {
    // After a signal the second one's handler stays: it still ends the process while it shuts down.
    if (gSignalled.load()) return;
    if (gTaken[0]) sigaction(SIGINT, &previousInterrupt_, nullptr);
    if (gTaken[1]) sigaction(SIGTERM, &previousTerminate_, nullptr);
}

bool StopSignals::stopRequested() const { return gSignalled.load(); }

}  // namespace vell
