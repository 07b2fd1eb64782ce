#pragma once
// A test program that uses these has its flock(), rename() and kill() replaced by the system's
// with seams: while a RefusedLocks lives every flock fails with ENOLCK, as on a file system without
// file locks (some network home folders); a LockGate stops the first flock on a file of its prefix
// until the test lets it go; a RenameGate does so with the first rename onto a path of its prefix,
// before it is made (a write past its version check, not yet replacing the file); and a
// HolderLook does so with the first look whether a process lives (kill with no signal), as a write
// waiting for another process's lock file makes, so that the holder can let go meanwhile; while a
// RepeatedLink lives, the first link() onto a path of its prefix makes the link and reports EEXIST,
// as a network file system answers a request it made and was sent again.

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

// The first rename onto a path that begins with prefix makes held() and waits (WaitFor's bound)
// until go() exists, then renames. The two files lie in signals.
class RenameGate {
public:
    RenameGate(const std::string& prefix, const std::string& signals);
    ~RenameGate();
    RenameGate(const RenameGate&) = delete;
    RenameGate& operator=(const RenameGate&) = delete;
    static std::string held(const std::string& signals) { return signals + "/rename-held"; }
    static std::string go(const std::string& signals) { return signals + "/rename-go"; }
};

// The first kill(pid, 0) while it lives makes the file looked() and waits (WaitFor's bound) until
// go() exists, then looks.
class HolderLook {
public:
    explicit HolderLook(const std::string& signals);
    ~HolderLook();
    HolderLook(const HolderLook&) = delete;
    HolderLook& operator=(const HolderLook&) = delete;
    static std::string looked(const std::string& signals) { return signals + "/holder-looked"; }
    static std::string go(const std::string& signals) { return signals + "/holder-go"; }
};

// The first fsync of a file whose path begins with prefix makes held() and waits (WaitFor's bound)
// until go() exists, then flushes: a write stalled on a slow disk or a network file system.
class FlushGate {
public:
    FlushGate(const std::string& prefix, const std::string& signals);
    ~FlushGate();
    FlushGate(const FlushGate&) = delete;
    FlushGate& operator=(const FlushGate&) = delete;
    static std::string held(const std::string& signals) { return signals + "/flush-held"; }
    static std::string go(const std::string& signals) { return signals + "/flush-go"; }
};

// The first link() onto a path that begins with prefix makes the link, then fails with EEXIST.
class RepeatedLink {
public:
    explicit RepeatedLink(const std::string& prefix);
    ~RepeatedLink();
    RepeatedLink(const RepeatedLink&) = delete;
    RepeatedLink& operator=(const RepeatedLink&) = delete;
};

}  // namespace vell::test
