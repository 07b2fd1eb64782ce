// The settings store as one JSON document of hex-encoded values, replaced as a whole on each write.

#include "core/SystemDefaultDB.h"

#include "core/Log.h"
#include "core/Platform.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

namespace vell {

namespace {

constexpr const char* kModule = "SystemDefaultDB";
constexpr char kHexDigits[] = "0123456789abcdef";
// What is added to the name of a settings file that is kept aside because it is not valid.
constexpr const char* kCorruptMark = "corrupt";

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
    FilePath file = getGameConfigFolder();
    file.append(SystemDefaultDB::kFileName);
    return file;
}

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

}  // namespace

SystemDefaultDB::SystemDefaultDB() : SystemDefaultDB(defaultFile()) {}

SystemDefaultDB::SystemDefaultDB(const FilePath& file) : file_(file) {
    load(values_);
}

void SystemDefaultDB::load(std::map<std::string, std::vector<uint8_t>>& values) const {
    std::unique_ptr<FileData> data = readFileData(file_.c_str());
    if (data == nullptr) return;
    std::unique_ptr<cJSON, JsonDeleter> root(
        cJSON_ParseWithLength(reinterpret_cast<const char*>(data->bytes()), data->size()));
    if (root == nullptr || !cJSON_IsObject(root.get())) {
        // Kept for the player under a name of its own, so that the next write replaces nothing.
        FilePath kept = moveAside(file_.c_str(), kCorruptMark);
        if (!kept.isEmpty())
            log(kModule, LogWarning, "Settings file %s is not valid: moved aside to %s; starting empty", file_.c_str(),
                kept.c_str());
        else
            log(kModule, LogWarning, "Settings file %s is not valid, and it could not be moved aside; starting empty",
                file_.c_str());
        return;
    }
    for (cJSON* item = root->child; item != nullptr; item = item->next) {
        std::vector<uint8_t> bytes;
        if (item->string != nullptr && cJSON_IsString(item) && decodeHex(item->valuestring, bytes))
            values.emplace(item->string, std::move(bytes));
    }
}

bool SystemDefaultDB::save() const {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    std::string hex;
    for (const auto& [key, bytes] : values_) {
        hex.clear();
        for (uint8_t b : bytes) {
            hex += kHexDigits[b >> 4];
            hex += kHexDigits[b & 15];
        }
        cJSON_AddItemToObject(root.get(), key.c_str(), cJSON_CreateString(hex.c_str()));
    }
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(root.get()), &cJSON_free);
    if (text == nullptr) return false;
    FilePath folder = FilePath::parentPath(file_);
    if (!folder.isEmpty() && !isDirectory(folder.c_str())) createDirectories(folder.c_str());
    return writeFileAtomically(text.get(), static_cast<uint32_t>(std::strlen(text.get())), file_.c_str());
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

bool SystemDefaultDB::write(const char* key, const void* bytes, uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys another process wrote since we loaded are kept; our own values win.
    std::map<std::string, std::vector<uint8_t>> onDisk;
    load(onDisk);
    for (auto& entry : onDisk) values_.try_emplace(entry.first, std::move(entry.second));
    const uint8_t* first = static_cast<const uint8_t*>(bytes);
    values_[key].assign(first, first + n);
    if (save()) return true;
    log(kModule, LogError, "Settings could not be saved to %s", file_.c_str());
    return false;
}

}  // namespace vell
