#include "core/TemporariesInFlight.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vell {

namespace {

// An entry's phase, in the low bits of its state; the rest counts its uses, so that the handler can
// tell a name it copied from one overwritten meanwhile by the next write.
enum Phase : uint32_t {
    Free = 0,
    Filling = 1,   // the owner is copying the template in
    Creating = 2,  // mkostemp is at work: the name is complete, the file may or may not exist yet
    Held = 3,      // the file exists under the name
};
constexpr uint32_t kPhaseMask = 3;
constexpr uint32_t kUse = 4;

struct Entry {
    std::atomic<uint32_t> state{0};
    std::atomic<pid_t> owner{0};  // the thread that holds the entry
    char name[PATH_MAX];
};

// More than the threads that write files at once; a write that finds none free goes untracked.
constexpr int kEntries = 16;
Entry gEntries[kEntries];
std::atomic<bool> gEnding{false};
std::atomic<bool> gStopWaiting{false};
std::atomic<TemporaryStepHook> gStepHook{nullptr};

// How long the handler waits for another thread's creation before it goes on without it: that
// thread may itself be inside a handler that waits for this one.
constexpr uint32_t kCreationWaits = 1u << 24;

static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free && std::atomic<TemporaryStepHook>::is_always_lock_free,
              "the handler takes no lock");

void step(TemporaryStep at) {
    if (TemporaryStepHook hook = gStepHook.load()) hook(at);
}

void setPhase(Entry& entry, uint32_t state, Phase phase) { entry.state.store((state & ~kPhaseMask) | phase); }

// Async-signal-safe; after gEnding is set.
void removeIfNamed(Entry& entry, pid_t self) {
    for (uint32_t wait = 0;; ++wait) {
        const uint32_t state = entry.state.load();
        const uint32_t phase = state & kPhaseMask;
        // A write still filling its entry reads gEnding after this and makes no file.
        if (phase == Free || phase == Filling) return;
        // Creating on this thread: the write was stopped inside mkostemp, which it never leaves.
        if (phase == Held || entry.owner.load() == self || wait == kCreationWaits) {
            char name[PATH_MAX];
            for (size_t i = 0; i < sizeof(name); ++i) name[i] = entry.name[i];
            name[sizeof(name) - 1] = '\0';
            // A name read while another write took the entry over is not removed.
            if (entry.state.load() == state) unlink(name);
            return;
        }
        step(TemporaryStep::WaitingForCreation);
    }
}

// Takes a free entry, fills it with the name and makes the file by make (given the entry's copy
// of the name, which it may complete); the file's descriptor, or -1 with errno set.
template <typename Make>
int createTracked(int& slot, std::string& name, Make make) {
    for (int i = 0; i < kEntries && slot < 0 && name.size() < PATH_MAX; ++i) {
        uint32_t state = gEntries[i].state.load();
        if ((state & kPhaseMask) == Free && gEntries[i].state.compare_exchange_strong(state, state + kUse + Filling))
            slot = i;
    }
    if (slot < 0) return make(name.data());
    Entry& entry = gEntries[slot];
    const uint32_t state = entry.state.load();
    step(TemporaryStep::Filling);
    entry.owner.store(gettid());
    std::memcpy(entry.name, name.c_str(), name.size() + 1);
    setPhase(entry, state, Creating);
    // Read after the entry shows Creating: a handler that sets the flag later finds the entry and waits
    // for its file; one that set it before is seen here, and no file is made.
    const bool ending = gEnding.load();
    if (!ending) step(TemporaryStep::Creating);
    const int fd = ending ? -1 : make(entry.name);
    const int error = ending ? EINTR : errno;
    if (fd >= 0) {
        name = entry.name;
        setPhase(entry, state, Held);
    } else {
        setPhase(entry, state, Free);
        slot = -1;
    }
    errno = error;
    return fd;
}

}  // namespace

int TemporaryInFlight::create(std::string& name, int flags) {
    return createTracked(slot_, name, [flags](char* pattern) { return ::mkostemp(pattern, flags); });
}

namespace {

// Puts a file this process has just made under a fixed name into the table: until it was made, a
// file of that name was another's, which the ending must not remove. So the name enters the table
// only once the file is made; an ending just before that leaves a lock whose holder is gone, which
// the next taker removes. False (the ending has begun; the file is removed) when it cannot enter.
bool trackMade(int& slot, const std::string& name) {
    std::string made = name;
    if (createTracked(slot, made, [](char*) { return 0; }) >= 0) return true;
    // The process began its ending meanwhile: the file is this process's own.
    ::unlink(name.c_str());
    errno = EINTR;
    return false;
}

}  // namespace

int TemporaryInFlight::createExclusive(const std::string& name, int flags, unsigned mode) {
    if (gEnding.load()) {
        errno = EINTR;
        return -1;
    }
    const int fd = ::open(name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd < 0) return -1;
    if (!trackMade(slot_, name)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int TemporaryInFlight::linkExclusive(const std::string& from, const std::string& name) {
    if (gEnding.load()) {
        errno = EINTR;
        return -1;
    }
    if (::link(from.c_str(), name.c_str()) != 0) {
        // A network file system may answer a request it made, sent again, with EEXIST: the link
        // is there when the file now has two names and the name is the file's.
        const int error = errno;
        struct stat made, named;
        if (error != EEXIST || ::stat(from.c_str(), &made) != 0 || made.st_nlink != 2 ||
            ::lstat(name.c_str(), &named) != 0 || named.st_dev != made.st_dev || named.st_ino != made.st_ino) {
            errno = error;
            return -1;
        }
    }
    return trackMade(slot_, name) ? 0 : -1;
}

void TemporaryInFlight::release() {
    if (slot_ < 0) return;
    Entry& entry = gEntries[slot_];
    setPhase(entry, entry.state.load(), Free);
    slot_ = -1;
}

TemporaryInFlight::~TemporaryInFlight() {
    release();
}

void beginProcessEnd() {
    gEnding.store(true);
    const pid_t self = gettid();
    for (Entry& entry : gEntries) removeIfNamed(entry, self);
}

void setTemporaryStepHook(TemporaryStepHook hook) {
    gStepHook.store(hook);
}

void stopWaiting() { gStopWaiting.store(true); }

bool isStopWaiting() { return gStopWaiting.load(); }

}  // namespace vell
