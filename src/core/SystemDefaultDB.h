#pragma once
// The settings store: byte values by text key, kept between runs of the game. Registered with
// the core context as the service "SystemDefaultDB". A file that is not a settings document is
// moved aside to "settings.json.corrupt" (then "-2" and on) with a report, and the store starts
// empty.

#include "core/FilePath.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vell {

class SystemDefaultDB {
public:
    // The settings file's name inside the game's configuration folder.
    static constexpr const char* kFileName = "settings.json";

    // The store in the game's configuration folder (getGameConfigFolder).
    SystemDefaultDB();
    // The store kept in this file.
    explicit SystemDefaultDB(const FilePath& file);
    static SystemDefaultDB* create() { return new SystemDefaultDB(); }
    static void destroy(SystemDefaultDB* store) { delete store; }

    // Length of the value under the key, 0 when there is none.
    uint32_t getSize(const char* key) const;
    // Copies min(n, stored length) bytes and returns that number; 0 when there is no value.
    uint32_t read(const char* key, void* buffer, uint32_t n) const;
    // Stores a copy of the bytes under the key and writes the file at once. False (reported)
    // when the file could not be written; the value is kept for this run all the same.
    bool write(const char* key, const void* bytes, uint32_t n);

    const FilePath& file() const { return file_; }

private:
    // Values written by other processes since, merged under ours.
    void load(std::map<std::string, std::vector<uint8_t>>& values) const;
    bool save() const;

    FilePath file_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<uint8_t>> values_;
};

}  // namespace vell
