/*
 * Defines close() for the whole program, passing calls on to the system's and turning a success
 * into EIO for descriptors under the armed prefix.
 */
#include "FailingClose.h"

#include "TestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

std::atomic<bool> gArmed{false};
char gPrefix[4096];

// Whether the descriptor's file lies under the armed prefix.
bool armedFor(int fd) {
    return gArmed.load(std::memory_order_acquire) && vell::test::descriptorUnder(fd, gPrefix);
}

}  // namespace

extern "C" int close(int fd) {
    using Close = int (*)(int);
    // RTLD_NEXT finds the next definition after this one; calling close directly would recurse.
    static const Close real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
    // Asked before closing, while the descriptor still names its file.
    const bool fail = armedFor(fd);
    const int result = real(fd);
    // A real failure keeps its own errno.
    if (!fail || result != 0) return result;
    errno = EIO;
    return -1;
}

namespace vell::test {

FailingClose::FailingClose(const std::string& prefix) {
    std::snprintf(gPrefix, sizeof(gPrefix), "%s", prefix.c_str());
    // Stored after the prefix, so a thread that sees the flag also sees the finished text.
    gArmed.store(true, std::memory_order_release);
}

FailingClose::~FailingClose() {
    gArmed.store(false, std::memory_order_release);
}

}  // namespace vell::test
