#pragma once
// The settings store: byte values by text key, kept between runs of the game. Registered with
// the core context as the service "SystemDefaultDB".
//
// Only a missing file means no settings. A file that is not a settings document, or that cannot
// be read (not a regular file, no permission), is moved aside to "settings.json.corrupt" or
// "settings.json.unreadable" (then "-2" and on) with a report, and the store starts empty; one
// that cannot be read for a passing reason (no file descriptor or memory free, an I/O error) stays
// where it is and is never written over before it has been read. Entries of a file past the
// store's bounds are not taken, and the file is moved aside to "settings.json.oversized".

#include "core/FilePath.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vell {

// What the store takes: a write of a longer key, a larger value, or one that would make the keys
// and values together larger than the store's bound is refused, so that every write stays small.
inline constexpr uint32_t kMaxSettingsKeyLength = 256;
inline constexpr uint32_t kMaxSettingsValueSize = 64 * 1024;
inline constexpr uint32_t kMaxSettingsStoreSize = 256 * 1024;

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
    // Why a write of n bytes under the key would be refused (past one of the bounds), or null.
    const char* refusal(const char* key, uint32_t n) const;
    // Stores a copy of the bytes under the key and writes the file at once, first taking in the
    // keys another process wrote since (the file is read again only when it has changed). False
    // (reported) when the write is refused, changing nothing, or when the file could not be
    // written or must not be replaced; the value is then kept for this run all the same.
    bool write(const char* key, const void* bytes, uint32_t n);

    const FilePath& file() const { return file_; }

private:
    using Values = std::map<std::string, std::vector<uint8_t>>;
    // The file as last read or written, to tell whether another process has written it since.
    struct FileIdentity {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t seconds = 0, nanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    // The file's identity; false (errno set) when it cannot be had.
    static bool identify(const FilePath& file, FileIdentity& identity);
    // Takes in the file's entries that are not in the store yet, when the file has changed since
    // it was last read or written. False when the file is there and must not be replaced.
    bool takeChanges();
    // Reads the file's entries into values; false when it must not be replaced.
    bool load(Values& values);
    const char* refusalLocked(const char* key, uint32_t n) const;
    bool save();

    FilePath file_;
    mutable std::mutex mutex_;
    Values values_;
    uint32_t size_ = 0;       // keys and values together
    FileIdentity known_;      // the file as this store last saw it
    bool knownValid_ = false; // known_ describes the file
};

}  // namespace vell
