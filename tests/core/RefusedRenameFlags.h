#pragma once
// The core test program's renameat2() is the system's, but while a RefusedRenameFlags lives a call
// with flags fails with EINVAL, as on a network file system that cannot rename without replacing;
// while a RefusedRenames lives every call fails with EPERM, as in a folder whose files may not be
// moved.

namespace vell::test {

class RefusedRenameFlags {
public:
    RefusedRenameFlags();
    ~RefusedRenameFlags();
    RefusedRenameFlags(const RefusedRenameFlags&) = delete;
    RefusedRenameFlags& operator=(const RefusedRenameFlags&) = delete;
};

class RefusedRenames {
public:
    RefusedRenames();
    ~RefusedRenames();
    RefusedRenames(const RefusedRenames&) = delete;
    RefusedRenames& operator=(const RefusedRenames&) = delete;
};

}  // namespace vell::test
