#pragma once
// The core test program's close() is the system's, but while a FailingClose lives a descriptor of a
// file whose path begins with its prefix is closed by the system and then reported as failed with
// EIO, as a file system reports a last write-back that did not reach the disk.

#include <string>

namespace vell::test {

class FailingClose {
public:
    explicit FailingClose(const std::string& prefix);
    ~FailingClose();
    FailingClose(const FailingClose&) = delete;
    FailingClose& operator=(const FailingClose&) = delete;
};

}  // namespace vell::test
