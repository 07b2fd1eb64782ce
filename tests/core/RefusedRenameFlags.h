#pragma once
// The core test program's renameat2() is the system's, but while a RefusedRenameFlags lives a call
// with flags fails with EINVAL, as on a network file system that cannot rename without replacing.

namespace vell::test {

class RefusedRenameFlags {
public:
    RefusedRenameFlags();
    ~RefusedRenameFlags();
    RefusedRenameFlags(const RefusedRenameFlags&) = delete;
    RefusedRenameFlags& operator=(const RefusedRenameFlags&) = delete;
};

}  // namespace vell::test
