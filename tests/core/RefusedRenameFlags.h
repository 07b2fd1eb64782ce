#pragma once
// The core test program's renameat2() is the system's, but while a RefusedRenameFlags lives a call
// with flags fails with EINVAL, as on a network file system that cannot rename without replacing;
// while a RefusedRenames lives every call fails with EPERM, as in a folder whose files may not be
// moved. A RenameCount counts the calls made while it lives.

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

class RenameCount {
public:
    RenameCount();
    ~RenameCount();
    RenameCount(const RenameCount&) = delete;
    RenameCount& operator=(const RenameCount&) = delete;
    int calls() const;
};

}  // namespace vell::test
