/*
 * Defines renameat2 over the C library's own, so that tests can refuse or count renames while a
 * guard object lives. The guards raise process-wide counters and lower them on destruction, so
 * they nest and act on calls from any thread.
 */
#include "RefusedRenameFlags.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> gRefused{0};
std::atomic<int> gRefusedAll{0};
std::atomic<int> gCounting{0};
std::atomic<int> gCalls{0};

}  // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept {
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
    // RTLD_NEXT skips this definition; finding it again would recurse without end.
    static const Renameat2 real = reinterpret_cast<Renameat2>(::dlsym(RTLD_NEXT, "renameat2"));
    // Counted ahead of the refusals, so refused calls count too.
    if (gCounting.load() != 0) gCalls.fetch_add(1);
    if (gRefusedAll.load() != 0) {
        errno = EPERM;
        return -1;
    }
    if (flags != 0 && gRefused.load() != 0) {
        errno = EINVAL;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
}

namespace vell::test {

RefusedRenameFlags::RefusedRenameFlags() { gRefused.fetch_add(1); }

RefusedRenameFlags::~RefusedRenameFlags() { gRefused.fetch_sub(1); }

RefusedRenames::RefusedRenames() { gRefusedAll.fetch_add(1); }

RefusedRenames::~RefusedRenames() { gRefusedAll.fetch_sub(1); }

RenameCount::RenameCount() {
    // The count is shared, so a nested RenameCount also resets the outer one's.
    gCalls.store(0);
    gCounting.fetch_add(1);
}

RenameCount::~RenameCount() { gCounting.fetch_sub(1); }

int RenameCount::calls() const { return gCalls.load(); }

}  // namespace vell::test
