#include "app/linux/StopSignals.h"

#include <unistd.h>

#include <atomic>

namespace vell {

namespace {

// The handlers a first signal is passed to; written before the handler is installed.
struct sigaction gPrevious[2];
std::atomic<bool> gSignalled{false};

void passOn(const struct sigaction& previous, int signal) {
    if ((previous.sa_flags & SA_SIGINFO) != 0) return;  // nothing installs one here
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) previous.sa_handler(signal);
}

// Async-signal-safe: sigaction, write and a lock-free atomic only.
void onStopSignal(int signal) {
    gSignalled.store(true);
    passOn(gPrevious[signal == SIGINT ? 0 : 1], signal);
    // After the previous handler, which may have put itself back.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGINT, &fallback, nullptr);
    sigaction(SIGTERM, &fallback, nullptr);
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
    struct sigaction action = {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals() {
    // After a signal the defaults stay: a second one still ends the process while it shuts down.
    if (gSignalled.load()) return;
    sigaction(SIGINT, &previousInterrupt_, nullptr);
    sigaction(SIGTERM, &previousTerminate_, nullptr);
}

}  // namespace vell
