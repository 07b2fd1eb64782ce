#pragma once
// The settings store: byte values by text key, kept between runs of the game. Registered with
// the core context as the service "SystemDefaultDB".
//
// Only a missing file means no settings. A file that is not a settings document, or that cannot
// be read (not a regular file, no permission), is moved aside to "settings.json.corrupt" or
// "settings.json.unreadable" (then "-2" and on) with a report, and the store starts empty; one
// that cannot be read for a passing reason (no file descriptor or memory free, an I/O error) stays
// where it is and is never written over before it has been read. Entries of a file past the
// store's bounds are not taken, and the file is moved aside to "settings.json.oversized"; the
// entries that were taken are written back to the settings file at once.
//
// No caller waits on the file: a write stores the value and hands it to the store's writer, a
// thread that writes the newest values in the background. Another copy of the game may write the
// same file: the writer reads the file as it is then, puts only the keys this store has written
// over it, and replaces it, all under the configuration folder's lock (FolderLock), for which it
// waits as long as its holder runs. Under a lock file, and where no lock is to be had, the write
// also reads and merges the file again when another process replaced it before the write's rename.
// The store's end waits kEndWriteWaitSeconds for the writer; the values still not written then are
// named and kept beside the file as "settings.json.vell~kept", which the next store of that file
// takes in and writes (and then removes).

#include "core/FilePath.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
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
    // Added to the file's name for the values a run could not write before its end.
    static constexpr const char* kKeptSuffix = ".vell~kept";

    // The store in the game's configuration folder (getGameConfigFolder).
    SystemDefaultDB();
    // The store kept in this file. Its folder's temporary files that killed writes left are
    // removed first (removeAbandonedTemporaries), and the values an earlier run kept beside the
    // file are taken in, to be written. A too-long file (named where it was formed) is neither
    // read nor written: the settings last for this run. The writer starts last.
    explicit SystemDefaultDB(const FilePath& file);
    // Waits up to kEndWriteWaitSeconds for the writer; what it has not written by then is named and
    // kept beside the file.
    ~SystemDefaultDB();
    SystemDefaultDB(const SystemDefaultDB&) = delete;
    SystemDefaultDB& operator=(const SystemDefaultDB&) = delete;
    static SystemDefaultDB* create() { return new SystemDefaultDB(); }
    static void destroy(SystemDefaultDB* store) { delete store; }

    // Length of the value under the key, 0 when there is none.
    uint32_t getSize(const char* key) const;
    // Copies min(n, stored length) bytes and returns that number; 0 when there is no value.
    uint32_t read(const char* key, void* buffer, uint32_t n) const;
    // Why a write of n bytes under the key would be refused (past one of the bounds), or null.
    const char* refusal(const char* key, uint32_t n) const;
    // Stores a copy of the bytes under the key and hands it to the writer, which writes it over
    // the file as it is then. False (reported) when the write is refused, changing nothing. A
    // failure of the file's write is named by the writer; the value is kept for this run all the
    // same, and written with the next write, at the latest as the store ends.
    bool write(const char* key, const void* bytes, uint32_t n);
    // Whether values wait to be written, or the writer is at it.
    bool isWritePending() const;

    const FilePath& file() const { return file_; }

    struct State;  // what the store and its writer share

private:
    FilePath file_;
    std::shared_ptr<State> state_;
    std::thread writer_;
};

}  // namespace vell
