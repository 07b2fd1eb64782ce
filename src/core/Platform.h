#pragma once
// The engine's calls into the operating system, as plain functions: machine and device,
// file-system operations, whole-file data, folder listings, the user's folders and URLs.
// Paths are full paths. Nothing here includes a system header.

#include "core/FilePath.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vell {

// The folder name under the user's data and configuration folders of a game that names none.
inline constexpr const char* kGameFolderName = "Glimmerfen";
// The longest folder name a game may give itself.
inline constexpr uint32_t kMaxGameFolderNameLength = 64;
// Index of "mac" among the engine's machine names: the data selects desktop settings by it.
inline constexpr uint32_t kMachineTypeDesktop = 16;

uint32_t getMachineType();
// hashMurmur2 of the hardware address of the first non-loopback network interface; 0 when
// there is none.
uint32_t getDeviceId();
// Background music needs no permission here.
void setBackgroundMusicAllowed(bool allowed);

// The whole contents of a file.
class FileData {
public:
    FileData(std::unique_ptr<uint8_t[]> bytes, uint32_t size) : bytes_(std::move(bytes)), size_(size) {}
    const uint8_t* bytes() const { return bytes_.get(); }
    uint32_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t size_;
};

// Entry names of a folder, all in one buffer. Empty: names null, count 0.
struct FileListing {
    char** names = nullptr;
    uint32_t count = 0;
};

bool isDirectory(const char* path);
bool pathExists(const char* path);
// Creates one folder (its parent must exist). An existing folder counts as success.
bool createDirectory(const char* path);
// Creates the folder and every missing folder above it.
bool createDirectories(const char* path);
// What a file is on disk at one moment: a replacing write, a rename or a change of the file makes
// it another version. A missing file has a version of its own.
struct FileVersion {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;
    bool operator==(const FileVersion&) const = default;
};
FileVersion fileVersion(const char* path);
// For a write that merged the file as it read it, where no lock keeps other processes out: the
// version it read. The write replaces the file only while it is still that version; otherwise it
// writes nothing, reports nothing and sets changed, and the caller reads and merges again.
struct ReplaceCheck {
    FileVersion read;
    bool changed = false;
};
// How often a write without a lock reads and merges again over a file other processes keep
// replacing before it gives up (reported), keeping what it has for a later write.
inline constexpr uint32_t kUnlockedWriteAttempts = 16;
// The mark of the engine's own files among a game's: the temporary file that an atomic write fills
// beside a file is "<file>.vell~" and six letters or digits, and the lock file of a folder whose
// file system refuses file locks is ".vell~lock". A name a game gives that holds the mark anywhere
// is refused (isEngineFileName), so no file of a game or of its player's saves ever takes either
// form, and the start's sweep (removeAbandonedTemporaries) removes only those.
inline constexpr const char* kTemporaryMark = ".vell~";
inline constexpr const char* kLockFileName = ".vell~lock";
// Whether a path, relative or whole, holds the engine's mark in any of its names.
bool isEngineFileName(const char* path);
// Writes the bytes to a fresh temporary file beside the path (named as above), flushes it to disk
// and renames it over the path, so a reader sees the old file or the whole new one. The file's mode
// is what the process's umask leaves of 0666. The writer holds the temporary file's lock (flock)
// from its creation to its rename, so removeAbandonedTemporaries passes it by. False (reported) on
// failure, or (not reported) when check finds the file changed; the empty path is refused. Without
// flush the file is renamed without waiting for the disk: for what an end keeps, which a stalled
// disk must not hold up (a crash soon after may leave it empty).
bool writeFileAtomically(const void* bytes, uint32_t length, const char* path, ReplaceCheck* check = nullptr,
                         bool flush = true);
// Why readFileData gave no file.
enum FileReadStatus : int32_t {
    FileReadOk = 0,
    FileReadMissing = 1,   // no file of that name
    FileReadUnusable = 2,  // not a regular file, not permitted to be read, or 4 GiB or more
    FileReadFailed = 3,    // anything else (out of file descriptors or memory, an I/O error): it may read later
};
struct FileReadResult {
    FileReadStatus status = FileReadOk;
    // The system's error number (errno) behind a failed read; 0 when there is none.
    int systemError = 0;
};
// The whole file, or null when it cannot be read; result, when given, says why.
std::unique_ptr<FileData> readFileData(const char* path, FileReadResult* result = nullptr);
// Reads the whole file into the buffer when it fits; the size read, else 0.
uint32_t readFileToBuffer(const char* path, void* buffer, uint32_t capacity);
// Removes a file or an empty folder. False (reported) when nothing was removed.
bool removeFile(const char* path);
// Removes the temporary files of atomic writes that did not finish (named as above, no writer
// holding their lock: another running copy's writes keep theirs) and the lock files whose holder
// is known to be gone, with the holder's texts such a holder left beside them (".vell~lock.vell~"
// and six letters or digits; an empty or garbled one once it is as old as an abandoned lock file),
// in the folder and its sub-folders down to depth more levels, and
// names what it removed, or failed to, in one line each. Only regular files of the engine's forms
// are removed; a link is never followed nor removed, and nothing outside the folder is touched.
// The count removed.
uint32_t removeAbandonedTemporaries(const char* folder, uint32_t depth);
// Gives a file or folder a new name in the same file system, never replacing anything that has
// that name already. False (reported) when nothing moved.
bool renamePath(const char* from, const char* to);
// Keeps a file or folder that must not be replaced under a name of its own beside it:
// "<path>.<mark>", else "<path>.<mark>-2" and on, passing over every name that is taken (whatever
// takes it, a link that leads nowhere included), however many are: the first free name past the
// copies kept, found in a few looks, else (past the longest name a file may have) a name freed
// among them. The name it took; empty when it
// could not be moved (the folder cannot be written, the name grows too long): the file must then
// stay as it is. The failure is reported, or, when failure is given, described there for the
// caller to report.
FilePath moveAside(const char* path, const char* mark, std::string* failure = nullptr);
// Holds the folder's exclusive lock (flock) while it lives: processes that read a file of the folder,
// merge it and replace it take their turns by it. Where the file system refuses flock (some network
// home folders), the turns are taken by the folder's lock file (kLockFileName), made whole with its
// holder's text (host, process, the process's start, the boot and the pid namespace) and only where
// no other is. One whose holder is gone (this host, boot and pid namespace, and that process no
// longer running, a zombie, or another process under its number; or this host under an earlier
// boot) is taken over, as is one that names no holder once it is kAbandonedLockFileSeconds old or
// dated that far ahead. One whose holder runs on this machine is waited for as long as it does
// (WaitForHolder), or found busy at once (LookOnce): nothing is written there meanwhile. Only a
// holder that cannot be seen from here (on another machine, or in another pid namespace of this
// one) is waited for a bounded while (kLockFileWaits), then gone without. Waiters take their turns
// by their holder's texts beside the lock file: the one made first goes next, for up to
// kLockFileWaits looks. The lock
// file goes when the lock does, and with the ending of the process (beginProcessEnd). Writes under
// a lock file still replace the file only through a ReplaceCheck, as do those without any lock (no
// folder to open, a lock file that could not be had); the first folder of the run whose flock is
// refused is named once, and each lock file waited for long is named once.
class FolderLock {
public:
    enum Wait : uint8_t {
        WaitForHolder,  // waits for a lock file another holds
        LookOnce,       // looks once: isBusy() while another holds it
    };
    // Given giveUp, a wait (for the flock too) ends once it is set: the lock is then not had, and
    // isBusy() tells that another holds it.
    explicit FolderLock(const char* folder, Wait wait = WaitForHolder, const std::atomic<bool>* giveUp = nullptr);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // The folder's flock is held: no other writer replaces its files meanwhile, and no check is needed.
    bool isHeld() const { return locked_; }
    // The folder's lock file is this lock's.
    bool holdsLockFile() const { return lockFile_ != nullptr; }
    // The folder's lock file is another's for now (LookOnce): nothing may be written there yet.
    bool isBusy() const { return busy_; }

    struct LockFile;  // the lock file held, its path and descriptor

private:
    int fd_ = -1;
    bool locked_ = false;
    bool busy_ = false;
    std::unique_ptr<LockFile> lockFile_;
};

// The folder's entry names in the system's order, without "." and ".." and without the engine's
// own files (names holding kTemporaryMark), which a game may not ask for. A missing or unreadable
// folder gives an empty listing.
void listDirectory(const char* path, FileListing& listing);
void releaseListing(FileListing& listing);

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share.
FilePath getDocumentsFolder();
// Whether the name can be a game's folder: 1 to kMaxGameFolderNameLength letters, digits, ".", "_"
// and "-" (ASCII), beginning with a letter or digit.
bool isSafeGameFolderName(const char* name);
// The game's folder name under the user's folders: kGameFolderName until the game names its own.
// Set at the start-up, before the game's folders are first asked for; an unsafe name is refused
// (false) and changes nothing.
bool setGameFolderName(const char* name);
std::string getGameFolderName();
// Where the game keeps its documents: $VELL_DOCUMENTS_DIR when set, else the user's data folder
// with the game's folder name appended.
FilePath getGameDocumentFolder();
// Where the game keeps its settings: $XDG_CONFIG_HOME (else ~/.config) with the game's folder name
// appended.
FilePath getGameConfigFolder();
// Each of the three names a folder too long for a path, with the setting it came from, and gives
// a too-long path.

// Opens an http or https URL with the user's default handler. Any other text is refused
// (reported, false); the URL is passed as one argument, never through a shell.
bool openURL(const char* url);

// Gives the memory the heap holds free back to the system. A scene's load leaves much of what it
// parsed and built with free: given back before the scene's first frame, the memory drawing takes
// next starts on untouched pages, where reused ones would all count as the game's.
void releaseFreeMemory();

// Engine threads run their bodies between these; no platform object needs them here.
void* createAutoreleasePool();
void releaseAutoreleasePool(void* pool);

}  // namespace vell
