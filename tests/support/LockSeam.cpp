/*
 * Defines flock, rename, kill, fsync and link in the test program, so that its calls arrive here
 * and go on to the system's through dlsym(RTLD_NEXT). The classes' constructors fill in paths and
 * arm a flag or raise a count, which the functions look up on each call. A gate is spent by the
 * exchange from true to false, so one caller stops even when several threads arrive together; it
 * makes one file and waits for another.
 */
#include "LockSeam.h"

#include "TestSupport.h"
#include "WaitFor.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A count and not a flag, so that overlapping RefusedLocks keep refusing until the last one goes.
std::atomic<int> gRefused{0};
std::atomic<bool> gGateArmed{false};
// One set of paths for each kind of gate, so two gates of a kind must not live at once. Texts over
// 4095 bytes are cut.
char gGatePrefix[4096];
char gGateSignals[4096];

std::atomic<bool> gRenameGateArmed{false};
char gRenamePrefix[4096];
char gRenameSignals[4096];
std::atomic<bool> gHolderLookArmed{false};
std::atomic<bool> gRepeatedLinkArmed{false};
std::atomic<bool> gFlushGateArmed{false};
char gFlushPrefix[4096];
char gFlushSignals[4096];
char gRepeatedLinkPrefix[4096];
char gHolderLookSignals[4096];

void touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// The held file comes before the wait, as the test creates go only after seeing it. The wait's
// result is dropped: when the time runs out the call simply goes on.
void stopAt(const std::string& held, const std::string& go) {
    touch(held);
    (void)vell::test::waitUntil([&] { return ::access(go.c_str(), F_OK) == 0; });
}

void stopAtGate() {
    const std::string signals = gGateSignals;
    stopAt(vell::test::LockGate::held(signals), vell::test::LockGate::go(signals));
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
    // The exchange stands last, so a flock on some other file leaves the gate armed. The real call
    // came first: a lock that was granted is held during the stop.
    if (gGateArmed.load() && vell::test::descriptorUnder(fd, gGatePrefix) && gGateArmed.exchange(false)) stopAtGate();
    // The gate's own file calls may have changed errno, and the caller must see the one from the
    // lock.
    errno = error;
    return result;
}

extern "C" int rename(const char* from, const char* to) noexcept {
    using Rename = int (*)(const char*, const char*);
    static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    // The target is compared as the caller wrote it, without resolving it: the prefix /a/set
    // matches /a/settings, but not a relative path to the same file.
    if (gRenameGateArmed.load() && std::strncmp(to, gRenamePrefix, std::strlen(gRenamePrefix)) == 0 &&
        gRenameGateArmed.exchange(false)) {
        const std::string signals = gRenameSignals;
        stopAt(vell::test::RenameGate::held(signals), vell::test::RenameGate::go(signals));
    }
    return real(from, to);
}

extern "C" int kill(pid_t process, int signal) noexcept {
    using Kill = int (*)(pid_t, int);
    static const Kill real = reinterpret_cast<Kill>(::dlsym(RTLD_NEXT, "kill"));
    // Signal 0 only asks whether the process exists; real signals pass through and do not spend
    // the gate.
    if (signal == 0 && gHolderLookArmed.load() && gHolderLookArmed.exchange(false)) {
        const std::string signals = gHolderLookSignals;
        stopAt(vell::test::HolderLook::looked(signals), vell::test::HolderLook::go(signals));
    }
    return real(process, signal);
}

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    if (gFlushGateArmed.load() && vell::test::descriptorUnder(fd, gFlushPrefix) && gFlushGateArmed.exchange(false)) {
        const std::string signals = gFlushSignals;
        stopAt(vell::test::FlushGate::held(signals), vell::test::FlushGate::go(signals));
    }
    return real(fd);
}

extern "C" int link(const char* from, const char* to) noexcept {
    using Link = int (*)(const char*, const char*);
    static const Link real = reinterpret_cast<Link>(::dlsym(RTLD_NEXT, "link"));
    const int result = real(from, to);
    // Only a link that was really made is turned into a failure; one that fails by itself keeps
    // its own errno and leaves the seam armed.
    if (result == 0 && gRepeatedLinkArmed.load() &&
        std::strncmp(to, gRepeatedLinkPrefix, std::strlen(gRepeatedLinkPrefix)) == 0 &&
        gRepeatedLinkArmed.exchange(false)) {
        errno = EEXIST;
        return -1;
    }
    return result;
}

namespace vell::test {

RefusedLocks::RefusedLocks() { gRefused.fetch_add(1); }

RefusedLocks::~RefusedLocks() { gRefused.fetch_sub(1); }

LockGate::LockGate(const std::string& prefix, const std::string& signals) {
    std::snprintf(gGatePrefix, sizeof(gGatePrefix), "%s", prefix.c_str());
    std::snprintf(gGateSignals, sizeof(gGateSignals), "%s", signals.c_str());
    // Armed last, so that a thread that sees the flag finds both paths complete.
    gGateArmed.store(true);
}

// Disarms a gate nobody reached. A caller already stopped is not released by this; it still waits
// for go or the time limit.
LockGate::~LockGate() { gGateArmed.store(false); }

RenameGate::RenameGate(const std::string& prefix, const std::string& signals) {
    std::snprintf(gRenamePrefix, sizeof(gRenamePrefix), "%s", prefix.c_str());
    std::snprintf(gRenameSignals, sizeof(gRenameSignals), "%s", signals.c_str());
    gRenameGateArmed.store(true);
}

RenameGate::~RenameGate() { gRenameGateArmed.store(false); }

HolderLook::HolderLook(const std::string& signals) {
    std::snprintf(gHolderLookSignals, sizeof(gHolderLookSignals), "%s", signals.c_str());
    gHolderLookArmed.store(true);
}

HolderLook::~HolderLook() { gHolderLookArmed.store(false); }

FlushGate::FlushGate(const std::string& prefix, const std::string& signals) {
    std::snprintf(gFlushPrefix, sizeof(gFlushPrefix), "%s", prefix.c_str());
    std::snprintf(gFlushSignals, sizeof(gFlushSignals), "%s", signals.c_str());
    gFlushGateArmed.store(true);
}

FlushGate::~FlushGate() { gFlushGateArmed.store(false); }

RepeatedLink::RepeatedLink(const std::string& prefix) {
    std::snprintf(gRepeatedLinkPrefix, sizeof(gRepeatedLinkPrefix), "%s", prefix.c_str());
    gRepeatedLinkArmed.store(true);
}

RepeatedLink::~RepeatedLink() { gRepeatedLinkArmed.store(false); }

}  // namespace vell::test
