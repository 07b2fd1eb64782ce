#include "TestSupport.h"

#include "core/Log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vell::test {

namespace {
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

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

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

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vell-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vell::test
