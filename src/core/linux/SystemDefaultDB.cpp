// The settings store as one JSON document of hex-encoded values, replaced as a whole on each write.

#include "core/SystemDefaultDB.h"

#include "core/CoreLimits.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/TemporariesInFlight.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

namespace vell {

namespace {

constexpr const char* kModule = "SystemDefaultDB";
constexpr char kHexDigits[] = "0123456789abcdef";
// What is added to the name of a settings file kept aside: not valid, not readable, past the bounds.
constexpr const char* kCorruptMark = "corrupt";
constexpr const char* kUnreadableMark = "unreadable";
constexpr const char* kOversizedMark = "oversized";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool decodeHex(const char* text, std::vector<uint8_t>& out) {
    size_t n = std::strlen(text);
    if (n % 2 != 0) return false;
    out.resize(n / 2);
    for (size_t i = 0; i < n / 2; ++i) {
        int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

FilePath defaultFile() {
    const FilePath folder = getGameConfigFolder();
    FilePath file = folder;
    // A folder too long was named where it was formed.
    if (!folder.isTooLong() && !file.append(SystemDefaultDB::kFileName))
        log(kModule, LogError, "The settings file %s in %s is longer than %u characters: settings are not saved",
            SystemDefaultDB::kFileName, folder.c_str(), FilePath::kMaxLength);
    return file;
}

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

// Keeps the player's file under a name of its own, so that the next write replaces nothing; false
// when it could not be moved, and then the file must not be written over either.
bool keepAside(const FilePath& file, const char* why, const char* mark, bool startingEmpty) {
    FilePath kept = moveAside(file.c_str(), mark);
    if (kept.isEmpty()) {
        log(kModule, LogError, "Settings file %s %s, and it could not be moved aside: settings are not saved",
            file.c_str(), why);
        return false;
    }
    log(kModule, LogWarning, "Settings file %s %s: moved aside to %s%s", file.c_str(), why, kept.c_str(),
        startingEmpty ? "; starting empty" : "");
    return true;
}

using Values = std::map<std::string, std::vector<uint8_t>>;

// Reads a settings document: false when it is not one. A key without a text value in hex digits
// is left out.
bool parseSettings(const FileData& data, Values& values) {
    std::unique_ptr<cJSON, JsonDeleter> root(
        cJSON_ParseWithLength(reinterpret_cast<const char*>(data.bytes()), data.size()));
    if (root == nullptr || !cJSON_IsObject(root.get())) return false;
    for (cJSON* item = root->child; item != nullptr; item = item->next) {
        std::vector<uint8_t> bytes;
        if (item->string != nullptr && cJSON_IsString(item) && decodeHex(item->valuestring, bytes))
            values.emplace(item->string, std::move(bytes));
    }
    return true;
}

// The document's text; null when there is no memory for it.
std::unique_ptr<char, decltype(&cJSON_free)> printSettings(const Values& document) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    std::string hex;
    for (const auto& [key, bytes] : document) {
        hex.resize(2 * bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            hex[2 * i] = kHexDigits[bytes[i] >> 4];
            hex[2 * i + 1] = kHexDigits[bytes[i] & 15];
        }
        cJSON_AddItemToObject(root.get(), key.c_str(), cJSON_CreateString(hex.c_str()));
    }
    return {cJSON_Print(root.get()), &cJSON_free};
}

bool writeSettings(const Values& document, const FilePath& file, ReplaceCheck* check, bool flush = true) {
    auto text = printSettings(document);
    if (text == nullptr || file.isTooLong()) return false;
    return writeFileAtomically(text.get(), static_cast<uint32_t>(std::strlen(text.get())), file.c_str(), check,
                               flush);
}

}  // namespace

// What the store and its writer share: the writer may outlive the store, held up in a write the
// store's end no longer waits for.
struct SystemDefaultDB::State {
    FilePath file;
    FilePath kept;  // the values a run could not write: file + kKeptSuffix
    mutable std::mutex mutex;
    std::condition_variable changed;
    Values values;
    std::set<std::string> written;   // the keys this store has written
    std::set<std::string> unsaved;   // written and not yet handed to a write of the file
    std::set<std::string> inWrite;   // handed to the write under way
    uint32_t size = 0;               // keys and values together
    bool pending = false;            // values wait for the writer
    bool writing = false;            // the writer is at a write
    bool failed = false;             // the last write failed: its values wait for the next
    bool stopping = false;           // the store ends: the writer stops once nothing waits
    Values restore;                  // the entries of a file kept aside, written where no file is then
    FileVersion keptRead;            // the kept file taken in at the start, removed once written
    bool keptTaken = false;
    std::atomic<bool> abandoned{false};  // the end stopped waiting: the writer gives up its waits

    const char* refusal(const char* key, uint32_t n) const;
    // Reads the file's entries into onDisk; false when it must not be replaced.
    bool load(Values& onDisk) const;
    // Takes in the entries of the file as read for the keys this store has not written, as far as
    // they fit (mutex held); those past the bounds leave onDisk. True when some were left out.
    bool takeIn(Values& onDisk);
    // Reads the file and takes its entries in; keptAside tells that it was moved aside for entries
    // past the bounds. False when the file is there and must not be replaced.
    bool takeChanges(Values& onDisk, bool& keptAside);
    // The writer's loop, until the store ends.
    void run();
    // One write of the file under the folder's lock: the values written so far over the file as it
    // is then. False when nothing was written (named, unless given up at the end).
    bool writeFile();
    // Keeps the values not written beside the file, over those kept there before.
    void keepUnwritten();
};

SystemDefaultDB::SystemDefaultDB() : SystemDefaultDB(defaultFile()) {}

SystemDefaultDB::SystemDefaultDB(const FilePath& file) : file_(file), state_(std::make_shared<State>()) {
    State& state = *state_;
    state.file = file;
    // Beside a file too long for a path, nothing is kept.
    if (!file.isTooLong() && !file.isEmpty()) {
        state.kept = file;
        if (!state.kept.appendText(kKeptSuffix)) state.kept = FilePath();
    }
    const FilePath folderPath = FilePath::parentPath(file_);
    // The settings folder's sweep; the document folder's is the container manager's.
    if (!folderPath.isEmpty()) removeAbandonedTemporaries(folderPath.c_str(), 0);
    {
        // Read without the folder's lock, which a stalled disk or another copy may hold up: the
        // writer takes it. The entries taken from a file kept aside for the others are the
        // settings file from now on, unless another process has written one meanwhile.
        Values onDisk;
        bool keptAside = false;
        if (state.takeChanges(onDisk, keptAside) && keptAside) {
            state.restore = std::move(onDisk);
            state.pending = true;
        }
    }
    // The values an earlier run could not write are this store's to write.
    FileReadResult result;
    std::unique_ptr<FileData> kept =
        state.kept.isEmpty() ? nullptr : readFileData(state.kept.c_str(), &result);
    if (kept != nullptr) {
        Values values;
        if (!parseSettings(*kept, values)) {
            log(kModule, LogWarning, "Settings kept in %s by an earlier run cannot be read: they are left there",
                state.kept.c_str());
        } else {
            uint32_t taken = 0;
            for (auto& [key, bytes] : values) {
                if (state.refusal(key.c_str(), static_cast<uint32_t>(bytes.size())) != nullptr) continue;
                auto [entry, added] = state.values.try_emplace(key);
                if (!added) state.size -= static_cast<uint32_t>(key.size() + entry->second.size());
                state.size += static_cast<uint32_t>(key.size() + bytes.size());
                entry->second = std::move(bytes);
                state.written.insert(key);
                state.unsaved.insert(key);
                ++taken;
            }
            log(kModule, LogWarning, "%u setting%s that an earlier run could not write to %s, kept in %s, %s written now",
                taken, taken == 1 ? "" : "s", file_.c_str(), state.kept.c_str(), taken == 1 ? "is" : "are");
            state.keptRead = fileVersion(state.kept.c_str());
            state.keptTaken = true;
            state.pending = true;
        }
    } else if (!state.kept.isEmpty() && result.status != FileReadMissing) {
        log(kModule, LogWarning, "Settings kept in %s by an earlier run cannot be read (%s): they are left there",
            state.kept.c_str(), std::strerror(result.systemError));
    }
    writer_ = std::thread([shared = state_] { shared->run(); });
}

SystemDefaultDB::~SystemDefaultDB() {
    State& state = *state_;
    std::unique_lock<std::mutex> lock(state.mutex);
    state.stopping = true;
    // A write that failed is tried once more.
    if (state.failed) state.pending = true;
    state.changed.notify_all();
    // A stop asked for during the wait ends it at once; one asked for before lets the writes under
    // way go on for the bounded while, as no lock is waited for by then.
    const bool stoppedBefore = isStopWaiting();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kEndWriteWaitSeconds);
    bool done = false;
    while (!(done = !state.pending && !state.writing) && std::chrono::steady_clock::now() < deadline &&
           (stoppedBefore || !isStopWaiting()))
        state.changed.wait_for(lock, std::chrono::milliseconds(kEndWaitLookMilliseconds));
    const bool unwritten = !done || state.failed || !state.unsaved.empty() || !state.inWrite.empty();
    if (!done) state.abandoned.store(true);
    state.changed.notify_all();
    lock.unlock();
    if (unwritten) state.keepUnwritten();
    // A writer held up in the file system (a stalled disk) is left to its end; it writes nothing
    // more once the store has ended.
    if (!writer_.joinable()) return;
    if (done) writer_.join();
    else writer_.detach();
}

void SystemDefaultDB::State::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return pending || stopping; });
        if (!pending || abandoned.load()) break;
        // A value written from here on waits for the next round.
        pending = false;
        writing = true;
        lock.unlock();
        const bool written = writeFile();
        lock.lock();
        writing = false;
        failed = !written;
        // What was not written waits for the next write, or the end.
        if (!written) unsaved.insert(inWrite.begin(), inWrite.end());
        inWrite.clear();
        changed.notify_all();
        if (failed && stopping) break;
    }
    changed.notify_all();
}

bool SystemDefaultDB::State::writeFile() {
    // A file too long for a path was named where it was formed: the settings last for this run.
    if (file.isTooLong() || file.isEmpty()) return false;
    const FilePath folder = FilePath::parentPath(file);
    if (!folder.isEmpty() && !isDirectory(folder.c_str())) createDirectories(folder.c_str());
    // Waits as long as the holder runs on this machine; the end gives it up.
    const FolderLock folderLock(folder.c_str(), FolderLock::WaitForHolder, &abandoned);
    if (folderLock.isBusy()) return false;
    Values mine;
    {
        std::lock_guard<std::mutex> lock(mutex);
        inWrite.insert(unsaved.begin(), unsaved.end());
        unsaved.clear();
        for (const std::string& key : written) mine[key] = values[key];
    }
    ReplaceCheck check;
    for (uint32_t attempt = 1;; ++attempt) {
        check = ReplaceCheck{fileVersion(file.c_str())};
        Values onDisk;
        bool keptAside = false;
        if (!takeChanges(onDisk, keptAside)) return false;
        // Where no file is, the entries of the file kept aside at the start are its ground.
        if (check.read == FileVersion{}) {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& [key, bytes] : restore) onDisk.try_emplace(key, bytes);
        }
        for (auto& [key, bytes] : mine) onDisk[key] = bytes;
        if (abandoned.load()) return false;
        if (writeSettings(onDisk, file, folderLock.isHeld() ? nullptr : &check)) {
            std::lock_guard<std::mutex> lock(mutex);
            if (keptTaken && fileVersion(kept.c_str()) == keptRead) ::vell::removeFile(kept.c_str());
            keptTaken = false;
            restore.clear();
            return true;
        }
        if (!check.changed || attempt == kUnlockedWriteAttempts) break;
    }
    // A folder too long for the file was named once, where it was refused.
    if (!file.isTooLong())
        log(kModule, LogError, "Settings could not be saved to %s%s", file.c_str(),
            check.changed ? ": other processes kept replacing it" : "");
    return false;
}

void SystemDefaultDB::State::keepUnwritten() {
    Values unwritten;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::set<std::string>* keys : {&unsaved, &inWrite})
            for (const std::string& key : *keys) unwritten[key] = values[key];
        // A run that could not write what it took in keeps that too.
        if (keptTaken)
            for (const std::string& key : written) unwritten[key] = values[key];
    }
    if (unwritten.empty() || file.isTooLong() || kept.isEmpty()) return;
    std::string keys;
    uint32_t named = 0;
    for (const auto& entry : unwritten) {
        if (named++ == 8) {
            keys += ", ...";
            break;
        }
        keys += (keys.empty() ? "'" : ", '") + entry.first.substr(0, 64) + "'";
    }
    // Over what another run kept there before, whose values this run did not write: another copy
    // ending as well may keep its own meanwhile, and is then read again. Not waiting for the disk,
    // which may be what held the values up.
    bool keptNow = false;
    for (uint32_t attempt = 0; !keptNow && attempt < kUnlockedWriteAttempts; ++attempt) {
        ReplaceCheck check{fileVersion(kept.c_str())};
        Values merged = unwritten;
        if (std::unique_ptr<FileData> before = readFileData(kept.c_str())) {
            Values earlier;
            if (parseSettings(*before, earlier))
                for (auto& [key, bytes] : earlier) merged.try_emplace(key, std::move(bytes));
        }
        keptNow = writeSettings(merged, kept, &check, false);
        if (!check.changed) break;
    }
    if (keptNow)
        log(kModule, LogError,
            "Settings %s were not written to %s before the end: they are kept in %s, and the next start writes them",
            keys.c_str(), file.c_str(), kept.c_str());
    else
        log(kModule, LogError, "Settings %s were not written to %s before the end, and could not be kept: they are lost",
            keys.c_str(), file.c_str());
}

bool SystemDefaultDB::State::takeChanges(Values& onDisk, bool& keptAside) {
    keptAside = false;
    onDisk.clear();
    if (!load(onDisk)) return false;
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped = takeIn(onDisk);
    }
    if (!dropped) return true;
    // What was not taken stays with the player.
    keptAside = keepAside(file, "holds values past the store's bounds", kOversizedMark, false);
    return keptAside;
}

bool SystemDefaultDB::State::takeIn(Values& onDisk) {
    bool dropped = false;
    for (auto entry = onDisk.begin(); entry != onDisk.end();) {
        const std::string& key = entry->first;
        std::vector<uint8_t>& bytes = entry->second;
        // A key this store has written keeps its value; the write puts it over the file's.
        if (written.count(key) != 0) {
            ++entry;
            continue;
        }
        if (refusal(key.c_str(), static_cast<uint32_t>(bytes.size())) != nullptr) {
            log(kModule, LogWarning, "Settings file %s: the value of '%.64s' is past the store's bounds and not taken",
                file.c_str(), key.c_str());
            dropped = true;
            entry = onDisk.erase(entry);
            continue;
        }
        auto [value, added] = values.try_emplace(key);
        if (!added) size -= static_cast<uint32_t>(key.size() + value->second.size());
        size += static_cast<uint32_t>(key.size() + bytes.size());
        value->second = bytes;
        ++entry;
    }
    return dropped;
}

bool SystemDefaultDB::State::load(Values& onDisk) const {
    FileReadResult result;
    std::unique_ptr<FileData> data = readFileData(file.c_str(), &result);
    switch (result.status) {
    case FileReadOk: break;
    case FileReadMissing: return true;
    case FileReadUnusable: return keepAside(file, "cannot be read", kUnreadableMark, true);
    case FileReadFailed:
        log(kModule, LogError, "Settings file %s could not be read (%s): it is left where it is, and not written over",
            file.c_str(), std::strerror(result.systemError));
        return false;
    }
    if (!parseSettings(*data, onDisk)) {
        onDisk.clear();
        return keepAside(file, "is not valid", kCorruptMark, true);
    }
    return true;
}

uint32_t SystemDefaultDB::getSize(const char* key) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto found = state_->values.find(key);
    return found != state_->values.end() ? static_cast<uint32_t>(found->second.size()) : 0;
}

uint32_t SystemDefaultDB::read(const char* key, void* buffer, uint32_t n) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto found = state_->values.find(key);
    if (found == state_->values.end()) return 0;
    uint32_t count = static_cast<uint32_t>(found->second.size()) < n ? static_cast<uint32_t>(found->second.size()) : n;
    if (count != 0) std::memcpy(buffer, found->second.data(), count);
    return count;
}

const char* SystemDefaultDB::refusal(const char* key, uint32_t n) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->refusal(key, n);
}

static_assert(kMaxSettingsKeyLength == 256 && kMaxSettingsValueSize == 64 * 1024 &&
                  kMaxSettingsStoreSize == 256 * 1024,
              "the refusals name the bounds");

const char* SystemDefaultDB::State::refusal(const char* key, uint32_t n) const {
    const size_t keyLength = std::strlen(key);
    if (keyLength > kMaxSettingsKeyLength) return "its key is longer than 256 bytes";
    if (n > kMaxSettingsValueSize) return "its value is larger than 64 KiB";
    auto found = values.find(key);
    const size_t replaced = found != values.end() ? keyLength + found->second.size() : 0;
    if (size - replaced + keyLength + n > kMaxSettingsStoreSize)
        return "the settings would hold more than 256 KiB of keys and values";
    return nullptr;
}

bool SystemDefaultDB::isWritePending() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->pending || state_->writing;
}

bool SystemDefaultDB::write(const char* key, const void* bytes, uint32_t n) {
    State& state = *state_;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (const char* why = state.refusal(key, n)) {
        log(kModule, LogError, "Setting '%.64s' is not stored: %s", key, why);
        return false;
    }
    auto [entry, added] = state.values.try_emplace(key);
    const uint32_t keyLength = static_cast<uint32_t>(entry->first.size());
    state.size = state.size - (added ? 0 : keyLength + static_cast<uint32_t>(entry->second.size())) + keyLength + n;
    const uint8_t* first = static_cast<const uint8_t*>(bytes);
    entry->second.assign(first, first + n);
    state.written.insert(entry->first);
    state.unsaved.insert(entry->first);
    // The writer writes the newest values once it is free.
    state.pending = true;
    state.changed.notify_all();
    return true;
}

}  // namespace vell
