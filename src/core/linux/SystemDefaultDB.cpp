// The settings store as one JSON document of hex-encoded values, replaced as a whole on each write.

#include "core/SystemDefaultDB.h"

#include "core/Log.h"
#include "core/Platform.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>
#include <optional>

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

}  // namespace

SystemDefaultDB::SystemDefaultDB() : SystemDefaultDB(defaultFile()) {}

SystemDefaultDB::SystemDefaultDB(const FilePath& file) : file_(file) {
    std::lock_guard<std::mutex> lock(mutex_);
    const FilePath folderPath = FilePath::parentPath(file_);
    // The settings folder's sweep; the document folder's is the container manager's.
    if (!folderPath.isEmpty()) removeAbandonedTemporaries(folderPath.c_str(), 0);
    const FolderLock folder(folderPath.c_str(), FolderLock::LookOnce);
    ReplaceCheck check{fileVersion(file_.c_str())};
    Values onDisk;
    bool keptAside = false;
    // The entries taken from a file kept aside for the others are the settings file from now on,
    // unless another process has written one meanwhile.
    if (!takeChanges(onDisk, keptAside) || !keptAside) return;
    if (folder.isBusy()) writeLater();
    else if (!save(onDisk, folder.isHeld() ? nullptr : &check) && !check.changed)
        log(kModule, LogError, "Settings could not be saved to %s", file_.c_str());
}

SystemDefaultDB::~SystemDefaultDB() {
    if (writer_.joinable()) writer_.join();
}

bool SystemDefaultDB::isWritePending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}

void SystemDefaultDB::writeLater() {
    pending_ = true;
    if (writing_) return;
    // A writer that has written is at its end: it needs nothing this thread holds.
    if (writer_.joinable()) writer_.join();
    writing_ = true;
    writer_ = std::thread([this] { writePending(); });
}

void SystemDefaultDB::writePending() {
    // Waits for the folder's lock as long as its holder runs on this machine.
    const FolderLock folderLock(FilePath::parentPath(file_).c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    writing_ = false;
    if (!pending_) return;
    ReplaceCheck check{fileVersion(file_.c_str())};
    Values onDisk;
    bool keptAside = false;
    const bool replaceable = takeChanges(onDisk, keptAside);
    // A failure is named; the values are kept for this run, and written with the next write.
    saveUnder(folderLock, check, onDisk, replaceable);
    pending_ = false;
}

bool SystemDefaultDB::saveUnder(const FolderLock& folderLock, ReplaceCheck& check, Values& onDisk, bool replaceable) {
    bool keptAside = false;
    for (uint32_t attempt = 1; replaceable; ++attempt) {
        if (save(onDisk, folderLock.isHeld() ? nullptr : &check)) {
            pending_ = false;
            return true;
        }
        if (!check.changed || attempt == kUnlockedWriteAttempts) break;
        check = ReplaceCheck{fileVersion(file_.c_str())};
        replaceable = takeChanges(onDisk, keptAside);
    }
    // A folder too long for the file was named once, where it was refused.
    if (!file_.isTooLong())
        log(kModule, LogError, "Settings could not be saved to %s%s", file_.c_str(),
            check.changed ? ": other processes kept replacing it" : "");
    return false;
}

bool SystemDefaultDB::takeChanges(Values& onDisk, bool& keptAside) {
    keptAside = false;
    onDisk.clear();
    if (!load(onDisk)) return false;
    bool dropped = false;
    for (auto entry = onDisk.begin(); entry != onDisk.end();) {
        const std::string& key = entry->first;
        std::vector<uint8_t>& bytes = entry->second;
        // A key this store has written keeps its value; the write puts it over the file's.
        if (written_.count(key) != 0) {
            ++entry;
            continue;
        }
        if (refusalLocked(key.c_str(), static_cast<uint32_t>(bytes.size())) != nullptr) {
            log(kModule, LogWarning, "Settings file %s: the value of '%.64s' is past the store's bounds and not taken",
                file_.c_str(), key.c_str());
            dropped = true;
            entry = onDisk.erase(entry);
            continue;
        }
        auto [value, added] = values_.try_emplace(key);
        if (!added) size_ -= static_cast<uint32_t>(key.size() + value->second.size());
        size_ += static_cast<uint32_t>(key.size() + bytes.size());
        value->second = bytes;
        ++entry;
    }
    if (!dropped) return true;
    // What was not taken stays with the player.
    keptAside = keepAside(file_, "holds values past the store's bounds", kOversizedMark, false);
    return keptAside;
}

bool SystemDefaultDB::load(Values& values) {
    FileReadResult result;
    std::unique_ptr<FileData> data = readFileData(file_.c_str(), &result);
    switch (result.status) {
    case FileReadOk: break;
    case FileReadMissing: return true;
    case FileReadUnusable: return keepAside(file_, "cannot be read", kUnreadableMark, true);
    case FileReadFailed:
        log(kModule, LogError, "Settings file %s could not be read (%s): it is left where it is, and not written over",
            file_.c_str(), std::strerror(result.systemError));
        return false;
    }
    std::unique_ptr<cJSON, JsonDeleter> root(
        cJSON_ParseWithLength(reinterpret_cast<const char*>(data->bytes()), data->size()));
    if (root == nullptr || !cJSON_IsObject(root.get())) return keepAside(file_, "is not valid", kCorruptMark, true);
    for (cJSON* item = root->child; item != nullptr; item = item->next) {
        std::vector<uint8_t> bytes;
        if (item->string != nullptr && cJSON_IsString(item) && decodeHex(item->valuestring, bytes))
            values.emplace(item->string, std::move(bytes));
    }
    return true;
}

bool SystemDefaultDB::save(const Values& onDisk, ReplaceCheck* check) {
    Values document = onDisk;
    for (const std::string& key : written_) document[key] = values_[key];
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
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(root.get()), &cJSON_free);
    if (text == nullptr || file_.isTooLong()) return false;
    return writeFileAtomically(text.get(), static_cast<uint32_t>(std::strlen(text.get())), file_.c_str(), check);
}

uint32_t SystemDefaultDB::getSize(const char* key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = values_.find(key);
    return found != values_.end() ? static_cast<uint32_t>(found->second.size()) : 0;
}

uint32_t SystemDefaultDB::read(const char* key, void* buffer, uint32_t n) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return 0;
    uint32_t count = static_cast<uint32_t>(found->second.size()) < n ? static_cast<uint32_t>(found->second.size()) : n;
    if (count != 0) std::memcpy(buffer, found->second.data(), count);
    return count;
}

const char* SystemDefaultDB::refusal(const char* key, uint32_t n) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refusalLocked(key, n);
}

static_assert(kMaxSettingsKeyLength == 256 && kMaxSettingsValueSize == 64 * 1024 &&
                  kMaxSettingsStoreSize == 256 * 1024,
              "the refusals name the bounds");

const char* SystemDefaultDB::refusalLocked(const char* key, uint32_t n) const {
    const size_t keyLength = std::strlen(key);
    if (keyLength > kMaxSettingsKeyLength) return "its key is longer than 256 bytes";
    if (n > kMaxSettingsValueSize) return "its value is larger than 64 KiB";
    auto found = values_.find(key);
    const size_t replaced = found != values_.end() ? keyLength + found->second.size() : 0;
    if (size_ - replaced + keyLength + n > kMaxSettingsStoreSize)
        return "the settings would hold more than 256 KiB of keys and values";
    return nullptr;
}

bool SystemDefaultDB::write(const char* key, const void* bytes, uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The file is read, merged and replaced under the folder's lock. Without it another process
    // may replace the file meanwhile: the write then finds it changed, and reads and merges again.
    // The lock is looked at once: while another holds it, or while the store's writer waits for
    // it, the value waits too, and the writer writes it once the lock is free.
    const FilePath folder = FilePath::parentPath(file_);
    if (!folder.isEmpty() && !isDirectory(folder.c_str())) createDirectories(folder.c_str());
    std::optional<FolderLock> folderLock;
    if (!writing_) folderLock.emplace(folder.c_str(), FolderLock::LookOnce);
    const bool later = writing_ || folderLock->isBusy();
    ReplaceCheck check{fileVersion(file_.c_str())};
    Values onDisk;
    bool keptAside = false;
    const bool replaceable = later || takeChanges(onDisk, keptAside);
    // After the values taken in from the file, which count against the bounds too.
    if (const char* why = refusalLocked(key, n)) {
        log(kModule, LogError, "Setting '%.64s' is not stored: %s", key, why);
        return false;
    }
    auto [entry, added] = values_.try_emplace(key);
    const uint32_t keyLength = static_cast<uint32_t>(entry->first.size());
    size_ = size_ - (added ? 0 : keyLength + static_cast<uint32_t>(entry->second.size())) + keyLength + n;
    const uint8_t* first = static_cast<const uint8_t*>(bytes);
    entry->second.assign(first, first + n);
    written_.insert(entry->first);
    if (!later) return saveUnder(*folderLock, check, onDisk, replaceable);
    writeLater();
    return true;
}

}  // namespace vell
