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
// Another copy of the game may write the same file: a write reads the file as it is then, puts
// only the keys this store has written over it, and replaces it, all under the configuration
// folder's lock (FolderLock), which every store's write takes: its flock, else its lock file.
// Under a lock file, and where no lock is to be had, the write also reads and merges the file again
// when another process replaced it before the write's rename. A write never waits for another
// process's lock file: while another holds it, the values wait in the store, and a thread of the
// store writes them once the lock is free (or, for a holder on another machine, once it has waited
// its bounded while); the store's end waits for that write.

#include "core/FilePath.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vell {

class FolderLock;
struct ReplaceCheck;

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
    // The store kept in this file. Its folder's temporary files that killed writes left are
    // removed first (removeAbandonedTemporaries). A too-long file (named where it was formed) is
    // neither read nor written: the settings last for this run.
    explicit SystemDefaultDB(const FilePath& file);
    // Writes what is still waiting for the folder's lock first.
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
    // Stores a copy of the bytes under the key and writes the file at once, first taking in what
    // another process wrote since to the keys this store has not written. False (reported) when
    // the write is refused, changing nothing, or when the file could not be written or must not
    // be replaced; the value is then kept for this run all the same, and written with the next.
    // True also when the folder's lock is another's for now: the value is written once it is free.
    bool write(const char* key, const void* bytes, uint32_t n);
    // Whether values wait for the folder's lock, to be written once it is free.
    bool isWritePending() const;

    const FilePath& file() const { return file_; }

private:
    using Values = std::map<std::string, std::vector<uint8_t>>;

    // Reads the file's entries into values; false when it must not be replaced.
    bool load(Values& values);
    // Reads the file as it is now into onDisk and takes its values in for the keys this store has
    // not written, as far as they fit; keptAside tells that the file was moved aside for entries
    // past the bounds (onDisk then holds those that fit). False when the file is there and must
    // not be replaced.
    bool takeChanges(Values& onDisk, bool& keptAside);
    const char* refusalLocked(const char* key, uint32_t n) const;
    // Writes onDisk with the keys this store has written put over it; a check replaces the file
    // only while it is the version read.
    bool save(const Values& onDisk, ReplaceCheck* check);
    // Reads, merges and writes the file under the folder's lock, again while another process
    // replaces it meanwhile (without a flock); names a failure. The check is of the file as read.
    bool saveUnder(const FolderLock& folderLock, ReplaceCheck& check, Values& onDisk, bool replaceable);
    // Has the store's writer write the values once the folder's lock is free (mutex_ held).
    void writeLater();
    // The writer: waits for the folder's lock, then writes.
    void writePending();

    FilePath file_;
    mutable std::mutex mutex_;
    Values values_;
    std::set<std::string> written_;  // the keys this store has written
    uint32_t size_ = 0;              // keys and values together
    bool pending_ = false;           // values wait for the folder's lock
    bool writing_ = false;           // the writer runs
    std::thread writer_;
};

}  // namespace vell
