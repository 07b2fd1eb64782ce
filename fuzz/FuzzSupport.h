#pragma once
// What the fuzz targets that read files share: a private folder for the files they write, and a
// fatal handler that lets the fatal paths a loader documents for broken files end the input while
// any other fatal error stops the run as a finding.

#include "core/Log.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace vell::fuzz {

// Thrown by the fatal handler for a documented fatal error.
struct Fatal {};

// A folder of this process's own in its temporary folder ($TMPDIR, else /tmp), removed at exit. A
// run that ends on a finding leaves its folder: the next one removes the folders of processes that
// are gone.
class FuzzFolder {
public:
    FuzzFolder() {
        const char* tmpdir = std::getenv("TMPDIR");
        const std::string base = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
        removeStale(base);
        std::string pattern = base + "/vell-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back('\0');
        if (mkdtemp(text.data()) == nullptr) std::abort();
        path_ = text.data();
    }
    ~FuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

    // Replaces the file below the folder, making its folders.
    void write(const std::string& relative, const void* bytes, size_t size) const {
        const std::filesystem::path target = file(relative);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    void write(const std::string& relative, const std::string& text) const { write(relative, text.data(), text.size()); }
    void remove(const std::string& relative) const {
        std::error_code ignored;
        std::filesystem::remove(file(relative), ignored);
    }

private:
    static void removeStale(const std::string& base) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("vell-fuzz-", 0) != 0) continue;
            const long pid = std::strtol(name.c_str() + 10, nullptr, 10);
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(entry.path(), ignored);
        }
    }

    std::string path_;
};

// The fatal messages (their beginnings) that the input being read may raise on this thread; on
// other threads (the loaders' workers) every fatal error is a finding.
inline std::vector<std::string>& allowedFatals() {
    thread_local std::vector<std::string> prefixes;
    return prefixes;
}

// Installs the handler: a fatal error whose message begins with one of the allowed texts throws
// Fatal, any other aborts.
inline void installFatalHandler() {
    setFatalHandler([](const char*, const char* message) {
        for (const std::string& prefix : allowedFatals())
            if (std::strncmp(message, prefix.c_str(), prefix.size()) == 0) throw Fatal{};
        std::fprintf(stderr, "fuzz: fatal error that input must not raise: %s\n", message);
        std::abort();
    });
}

// Replaces this thread's allowed texts (none: every fatal error is a finding).
inline void allowFatals(std::initializer_list<const char*> prefixes) {
    allowedFatals().assign(prefixes.begin(), prefixes.end());
}

}  // namespace vell::fuzz
