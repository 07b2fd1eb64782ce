#include "LockSeam.h"

#include "TestSupport.h"
#include "WaitFor.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

std::atomic<int> gRefused{0};
std::atomic<bool> gGateArmed{false};
char gGatePrefix[4096];
char gGateSignals[4096];

void stopAtGate() {
    const std::string signals = gGateSignals;
    const int held = ::open(vell::test::LockGate::held(signals).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (held >= 0) ::close(held);
    const std::string go = vell::test::LockGate::go(signals);
    (void)vell::test::waitUntil([&] { return ::access(go.c_str(), F_OK) == 0; });
}

}  // namespace

extern "C" int flock(int fd, int operation) {
    using Flock = int (*)(int, int);
    static const Flock real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    int result = -1;
    int error = ENOLCK;
    if (gRefused.load() == 0) {
        result = real(fd, operation);
        error = errno;
    }
    if (gGateArmed.load() && vell::test::descriptorUnder(fd, gGatePrefix) && gGateArmed.exchange(false)) stopAtGate();
    errno = error;
    return result;
}

namespace vell::test {

RefusedLocks::RefusedLocks() { gRefused.fetch_add(1); }

RefusedLocks::~RefusedLocks() { gRefused.fetch_sub(1); }

LockGate::LockGate(const std::string& prefix, const std::string& signals) {
    std::snprintf(gGatePrefix, sizeof(gGatePrefix), "%s", prefix.c_str());
    std::snprintf(gGateSignals, sizeof(gGateSignals), "%s", signals.c_str());
    gGateArmed.store(true);
}

LockGate::~LockGate() { gGateArmed.store(false); }

}  // namespace vell::test
