/*
 * Lets tests watch and shape the process they run in, through captured log messages, files, child
 * processes, environment variables, and folders or descriptor tables in awkward states. The
 * classes work by scope: the constructor makes a change and the destructor undoes it. The log
 * sink, environment and descriptor limit belong to the whole process, so other threads feel those
 * changes too. runProcess waits for its child and collects output and exit status, while
 * startProcess returns at once and leaves the child to its caller.
 */
#include "TestSupport.h"

#include "core/Log.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vell::test {

namespace {
// The log sink is a plain function with no object passed to it, so it finds the capture here;
// hence one LogCapture at a time.
LogCapture* gCapture = nullptr;
}

LogCapture::LogCapture() {
    gCapture = this;
    setLogSink(&LogCapture::sink);
}

LogCapture::~LogCapture() {
    setLogSink(nullptr);
    gCapture = nullptr;
}

void LogCapture::sink(const char* module, int level, const char* message) {
    if (gCapture == nullptr) return;
    std::lock_guard<std::mutex> lock(gCapture->mutex_);
    gCapture->records_.push_back(LogRecord{module, level, message});
}

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

bool LogCapture::contains(const std::string& module, const std::string& message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const LogRecord& r : records_)
        if (r.module == module && r.message == message) return true;
    return false;
}

size_t LogCapture::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

std::string fixturePath(const std::string& name) {
    return std::string(VELL_TEST_FIXTURES_DIR) + "/" + name;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool descriptorUnder(int fd, const char* prefix) {
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof(target) - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    // Compares plain characters: "/tmp/a" also matches "/tmp/ab", so end the prefix with a slash
    // to mean a folder.
    return std::strncmp(target, prefix, std::strlen(prefix)) == 0;
}

// Each file holds its own path, so a test can tell if one was overwritten. With last 3 it makes
// first, first-2 and first-3.
void takeMovedAsideNames(const std::string& first, int last) {
    writeAll(first, first);
    for (int i = 2; i <= last; ++i) writeAll(first + "-" + std::to_string(i), first + "-" + std::to_string(i));
}

ProcessResult runProcess(const std::vector<std::string>& args) {
    ProcessResult result;
    int pipeEnds[2];
    // Close-on-exec, so that no other process started meanwhile keeps the pipe open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves close-on-exec off on the copies, so the child keeps these two while the pipe's
    // own ends close.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds a write end, the read below would never reach end of file.
    close(pipeEnds[1]);
    if (spawned == 0) {
        char buffer[4096];
        // Output is drained before waiting, as a child blocked on a full pipe would never exit.
        ssize_t n;
        while ((n = read(pipeEnds[0], buffer, sizeof(buffer))) > 0) result.output.append(buffer, size_t(n));
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    } else {
        result.output = args[0] + ": cannot start";
    }
    close(pipeEnds[0]);
    return result;
}

int startProcess(const std::vector<std::string>& args, const std::vector<std::string>& assignments,
                 const std::vector<std::string>& unset, const std::string& output, int standardOutput) {
    // Assignments go in first, then inherited variables that are neither unset nor reassigned.
    // With HOME=/a and LANG=C inherited, HOME=/b assigned and LANG unset, the child gets just
    // HOME=/b.
    std::vector<std::string> environment = assignments;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const std::string& gone : unset) dropped = dropped || gone == name;
        // The "=" keeps an assignment to HOMEPAGE from dropping HOME.
        for (const std::string& assignment : assignments) dropped = dropped || assignment.rfind(name + "=", 0) == 0;
        if (!dropped) environment.push_back(text);
    }
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // Runs after the redirection to the file, so errors still go there and just standard output
    // moves.
    if (standardOutput >= 0) posix_spawn_file_actions_adddup2(&actions, standardOutput, 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored and blocked signals are passed on through exec; these sets give the child default
    // handling and an empty mask.
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : pid;
}

// had_ tells an unset variable from one set to nothing. The old value is copied, as changing the
// variable may invalidate the pointer.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

namespace {

// Makes folders below base so that the innermost one's path has length characters; gives it.
std::string makeFolderOfLength(const std::string& base, size_t length) {
    std::string path = base;
    for (char letter = 'a'; path.size() < length; letter = letter == 'z' ? 'a' : letter + 1) {
        const size_t left = length - path.size();
        // Never leave a single character, which a "/" alone would take.
        size_t n = std::min<size_t>(200, left - 1);
        // Going from 10 to 212 characters leaves 202. A slash and 200 letters would leave one, so
        // 199 letters are taken, and the next round adds a slash and one letter.
        if (left - 1 - n == 1) --n;
        path += "/" + std::string(n, letter);
    }
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace

// dir_ must be initialised before cutPoint_, and cutPoint_ before path_, as each builds on the one
// before.
LongFolder::LongFolder(size_t length, size_t cutAt)
    : cutPoint_(makeFolderOfLength(dir_.path(), cutAt)), path_(makeFolderOfLength(cutPoint_, length)) {}

// Lists relative paths, with size and content hash for files. Lines are sorted because the
// iterator's order is unspecified; compare hashes only within one run, as std::hash promises no
// more.
std::string treeListing(const std::string& folder) {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string line = entry.path().string().substr(folder.size());
        if (entry.is_directory() && !entry.is_symlink()) {
            line += "/";
        } else {
            const std::string bytes = readAll(entry.path().string());
            line += " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>()(bytes));
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string listing;
    for (const std::string& line : lines) listing += line + "\n";
    return listing;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vell-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

FullDescriptorTable::FullDescriptorTable() {
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    // Only the soft limit is changed, so the destructor can raise it again without privileges.
    savedLimit_ = limit.rlim_cur;
    // A small table fills fast.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    setrlimit(RLIMIT_NOFILE, &limit);
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    // Read right after the failed open, before another call can change it.
    error_ = errno;
}

FullDescriptorTable::~FullDescriptorTable() {
    for (int fd : taken_) close(fd);
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(savedLimit_);
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace vell::test
