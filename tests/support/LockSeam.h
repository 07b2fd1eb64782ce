#pragma once
// A test program that uses these has its flock() replaced: the system's, but while a RefusedLocks
// lives every call fails with ENOLCK, as on a file system without file locks (some network home
// folders); and a LockGate stops the first call on a file of its prefix until the test lets it go.

#include <string>

namespace vell::test {

class RefusedLocks {
public:
    RefusedLocks();
    ~RefusedLocks();
    RefusedLocks(const RefusedLocks&) = delete;
    RefusedLocks& operator=(const RefusedLocks&) = delete;
};

// The first flock of a file whose path begins with prefix, once the lock is had or refused as it
// would be, makes the file held() and waits (WaitFor's bound) until the file go() exists, so that
// another process or thread can act while that write is under way. The two files lie in signals.
class LockGate {
public:
    LockGate(const std::string& prefix, const std::string& signals);
    ~LockGate();
    LockGate(const LockGate&) = delete;
    LockGate& operator=(const LockGate&) = delete;
    static std::string held(const std::string& signals) { return signals + "/held"; }
    static std::string go(const std::string& signals) { return signals + "/go"; }
};

}  // namespace vell::test
