#pragma once
// Helpers shared by the unit tests: capturing reports, trapping the fatal path, fixture paths,
// running programs.

#include "core/Log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vell::test {

// Thrown by the test fatal handler, which the test main installs for every test program. The
// engine's catch-alls let it pass as a FatalUnwind.
struct FatalError : std::runtime_error, FatalUnwind {
    FatalError(std::string module, const std::string& message)
        : std::runtime_error(message), module(std::move(module)) {}
    std::string module;
};

struct LogRecord {
    std::string module;
    int level;
    std::string message;
};

// Captures every report made through `log` while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<LogRecord> records() const;
    // True when some report has this module and exactly this message.
    bool contains(const std::string& module, const std::string& message) const;
    size_t size() const;
    void clear();

private:
    static void sink(const char* module, int level, const char* message);
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// Path of a file under tests/fixtures.
std::string fixturePath(const std::string& name);

// A whole file's bytes; "" when it cannot be read.
std::string readAll(const std::string& path);
// Replaces a file with these bytes.
void writeAll(const std::string& path, const std::string& bytes);
// Whether the path of the file open on the descriptor begins with prefix; for the seams that stand
// in for a system call on some files only.
bool descriptorUnder(int fd, const char* prefix);
// Takes the names a file moved aside may get, as in the folder of a player who kept every copy:
// first, then first + "-2" to first + "-<last>", each a file holding its own name.
void takeMovedAsideNames(const std::string& first, int last);

// A finished program's exit status (-1 when it did not exit normally or could not start) and
// its standard output and error together.
struct ProcessResult {
    int status = -1;
    std::string output;
};
// Runs a program (found on PATH) to its end, without a shell.
ProcessResult runProcess(const std::vector<std::string>& args);
// Starts a program (found on PATH) without a shell and without waiting for it. Its environment is
// this process's less the names in unset, with the assignments ("NAME=value") added; its standard
// output and error go to the output file unless that is empty; its signals start at their
// defaults, unblocked (a test started in the background of a script ignores SIGINT, which the
// program would inherit). Given a standard output descriptor (a pipe's end), the standard output
// goes there instead and only the standard error to the output file. The process id, or -1 when it
// could not start.
int startProcess(const std::vector<std::string>& args, const std::vector<std::string>& assignments,
                 const std::vector<std::string>& unset, const std::string& output, int standardOutput = -1);

// Sets (or, given null, unsets) an environment variable for its lifetime, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// Takes every free file descriptor of the process while it lives, so that each open fails with EMFILE.
class FullDescriptorTable {
public:
    FullDescriptorTable();
    ~FullDescriptorTable();
    FullDescriptorTable(const FullDescriptorTable&) = delete;
    FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;
    // The error of the open that found the table full.
    int error() const { return error_; }

private:
    uint64_t savedLimit_ = 0;  // the soft limit on descriptors, restored at the end
    std::vector<int> taken_;
    int error_ = 0;
};

// Every name below the folder in order, with the size and a hash of the bytes of each file and "/"
// after each folder: compared before and after, it shows that nothing was written, moved or removed.
std::string treeListing(const std::string& folder);

// A fresh empty folder under the system's temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Real nested folders in a temporary folder: the innermost one's path has length characters and
// passes through a folder of the player's own whose path has cutAt characters, where a cut of the
// long path would end. Each name is at most 200 characters of one letter.
class LongFolder {
public:
    LongFolder(size_t length, size_t cutAt);
    const std::string& path() const { return path_; }
    const std::string& cutPoint() const { return cutPoint_; }
    // The whole temporary folder, the parents of both.
    std::string listing() const { return treeListing(dir_.path()); }

private:
    TempDir dir_;
    std::string cutPoint_;
    std::string path_;
};

}  // namespace vell::test

// Expects statement to take the fatal path with exactly this message.
#define EXPECT_FATAL(statement, expectedMessage)                                    \
    do {                                                                            \
        try {                                                                       \
            statement;                                                              \
            ADD_FAILURE() << "expected a fatal error: " << (expectedMessage);       \
        } catch (const ::vell::test::FatalError& fatalError) {                      \
            EXPECT_EQ(std::string(expectedMessage), std::string(fatalError.what())); \
        }                                                                           \
    } while (0)
