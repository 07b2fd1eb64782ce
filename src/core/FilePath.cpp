#include "core/FilePath.h"

#include "core/CString.h"
#include "core/Log.h"

#include <cstring>

namespace vell {

FilePath::FilePath(const char* text) {
    if (text != nullptr) length_ = copyBounded(text_, text, kCapacity).length;
}

FilePath::FilePath(const char* text, uint32_t length) {
    length_ = length < kMaxLength ? length : kMaxLength;
    copyBytes(text_, text, length_);
}

void FilePath::assign(const char* text) {
    length_ = copyBounded(text_, text != nullptr ? text : "", kCapacity).length;
}

bool FilePath::isUnsafeRelativePart(const char* part) {
    if (part[0] == '/') {
        log("FilePath", LogError, "Trying to append absolute path into FilePath");
        return true;
    }
    for (const char* p = part; *p != '\0';) {
        const char* slash = std::strchr(p, '/');
        size_t n = slash != nullptr ? static_cast<size_t>(slash - p) : std::strlen(p);
        if (n == 0) {
            log("FilePath", LogError, "Invalid path; consecutive slashes");
            return true;
        }
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            log("FilePath", LogError, "Path leaves its folder: %s", part);
            return true;
        }
        if (slash == nullptr) break;
        p = slash + 1;
    }
    return false;
}

bool FilePath::append(const char* part) {
    if (part == nullptr || part[0] == '\0') return true;
    if (isUnsafeRelativePart(part)) return false;
    char* end = text_ + kCapacity;
    if (length_ != 0 && text_[length_ - 1] != '/') length_ += appendCharBounded(text_ + length_, end, '/');
    length_ += appendBounded(text_ + length_, end, part);
    return true;
}

void FilePath::appendText(const char* text) {
    length_ += appendBounded(text_ + length_, text_ + kCapacity, text);
}

FilePath FilePath::join(const FilePath& base, const char* relative) {
    FilePath result = base;
    if (!result.append(relative)) return FilePath();
    return result;
}

bool FilePath::split(std::vector<std::string>& components) const {
    components.clear();
    uint32_t i = 0;
    if (isAbsolute()) {
        components.emplace_back("/");
        i = 1;
    }
    while (i < length_) {
        const char* start = text_ + i;
        const char* slash = static_cast<const char*>(std::memchr(start, '/', length_ - i));
        uint32_t n = slash != nullptr ? static_cast<uint32_t>(slash - start) : length_ - i;
        if (n == 0) {
            log("FilePath", LogError, "Invalid path; consecutive slashes");
            components.clear();
            return false;
        }
        components.emplace_back(start, n);
        i += n + 1;
    }
    return true;
}

FilePath FilePath::parentPath(const FilePath& path) {
    std::vector<std::string> components;
    FilePath result;
    if (!path.split(components) || components.size() < 2) return result;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        result.appendText(components[i].c_str());
        if (components[i] != "/") result.appendText("/");
    }
    return result;
}

FilePath FilePath::makeRelative(const FilePath& path, const FilePath& base) {
    if (path.length_ <= base.length_) return FilePath();
    uint32_t start = base.length_;
    if (path.text_[start] == '/') ++start;
    return FilePath(path.text_ + start, path.length_ - start);
}

bool FilePath::startsWith(const FilePath& other) const {
    return length_ >= other.length_ && std::memcmp(text_, other.text_, other.length_) == 0;
}

bool FilePath::endsWith(const char* text) const {
    return vell::endsWith(text_, length_, text);
}

FilePath FilePath::withoutExtension(const char* text) {
    const char* dot = std::strchr(text, '.');
    return dot != nullptr ? FilePath(text, static_cast<uint32_t>(dot - text)) : FilePath(text);
}

bool FilePath::operator==(const FilePath& other) const {
    return length_ == other.length_ && std::memcmp(text_, other.text_, length_) == 0;
}

}  // namespace vell
