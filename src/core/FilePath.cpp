/*
 * Builds, joins and takes apart paths held in a fixed buffer. New text comes in through assign,
 * the counted constructor or appendText; each checks it against kMaxLength and falls back to
 * makeTooLong when it does not fit. That flag then makes append, appendText and split return false
 * and the comparisons fail, while join, parentPath and makeRelative pass it on to their result.
 * Parts to be appended go through isUnsafeRelativePart first, before the buffer is touched.
 */
#include "core/FilePath.h"

#include "core/CString.h"
#include "core/Log.h"

#include <cstring>

namespace vell {

FilePath::FilePath(const char* text) {
    if (text != nullptr) (void)assign(text);
}

FilePath::FilePath(const char* text, uint32_t length) {
    if (length > kMaxLength) {
        makeTooLong();
        return;
    }
    length_ = length;
    // text_ starts zeroed and length is at most 507 here, so the byte after the copy is already
    // the terminator.
    copyBytes(text_, text, length_);
}

bool FilePath::assign(const char* text) {
    const CopyResult copied = copyBounded(text_, text != nullptr ? text : "", kCapacity);
    length_ = copied.length;
    // A new text ends an earlier too-long state, so the object can be reused.
    tooLong_ = false;
    if (!copied.complete) makeTooLong();
    return copied.complete;
}

FilePath FilePath::fromOutside(const char* text, const char* what) {
    FilePath path(text);
    // The caller's text is printed because the path has already dropped its own. It is not null
    // here: a null text gives an empty path, not a too-long one.
    if (path.tooLong_)
        log("FilePath", LogError, "%s '%.80s...' is longer than %u characters: nothing is read or written there", what,
            text, kMaxLength);
    return path;
}

void FilePath::makeTooLong() {
    text_[0] = '\0';
    length_ = 0;
    tooLong_ = true;
}

bool FilePath::isUnsafeRelativePart(const char* part) {
    if (part[0] == '/') {
        log("FilePath", LogError, "Trying to append absolute path into FilePath");
        return true;
    }
    // Walks the part one component at a time. A trailing "/" passes, because the loop ends at the
    // NUL before it sees an empty component.
    for (const char* p = part; *p != '\0';) {
        const char* slash = std::strchr(p, '/');
        size_t n = slash != nullptr ? static_cast<size_t>(slash - p) : std::strlen(p);
        if (n == 0) {
            log("FilePath", LogError, "Invalid path; consecutive slashes");
            return true;
        }
        // Only a component of exactly two dots is refused: "a/../b" fails at its second component,
        // while "a..b" passes.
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
    if (tooLong_) return false;
    if (part == nullptr || part[0] == '\0') return true;
    if (isUnsafeRelativePart(part)) return false;
    // An empty path gets no separator, which would turn a relative part into an absolute path.
    if (length_ != 0 && text_[length_ - 1] != '/' && !appendText("/")) return false;
    return appendText(part);
}

bool FilePath::appendText(const char* text) {
    if (tooLong_) return false;
    const uint32_t added = stringLength(text);
    // length_ never exceeds kMaxLength, so the subtraction cannot wrap as a sum could. With 500
    // characters held, 7 more fit and 8 do not.
    if (added > kMaxLength - length_) {
        makeTooLong();
        return false;
    }
    copyBytes(text_ + length_, text, added);
    length_ += added;
    return true;
}

FilePath FilePath::join(const FilePath& base, const FilePath& relative) {
    FilePath result = base;
    // A too-long relative holds an empty text, which append would accept as nothing to add, so its
    // flag is carried over first.
    if (relative.tooLong_) result.makeTooLong();
    // False without the flag means the part was refused; returning result would hand the caller
    // the bare base.
    if (!result.append(relative.text_) && !result.tooLong_) return FilePath();
    return result;
}

bool FilePath::split(std::vector<std::string>& components) const {
    components.clear();
    if (tooLong_) return false;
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
        // Steps over the name and its slash. After a last name without a slash, i ends one past
        // length_, which also stops the loop.
        i += n + 1;
    }
    return true;
}

FilePath FilePath::parentPath(const FilePath& path) {
    std::vector<std::string> components;
    FilePath result;
    if (path.tooLong_) result.makeTooLong();
    // A lone "/" or a single name has no parent to build, and a path that split refuses gives the
    // empty path too.
    if (!path.split(components) || components.size() < 2) return result;
    // The parent is shorter than the path: it always fits.
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        if (!result.appendText(components[i].c_str())) break;
        // The root component is its own separator. "/a/b/c" is built up as "/", "/a/", "/a/b/".
        if (components[i] != "/" && !result.appendText("/")) break;
    }
    return result;
}

FilePath FilePath::makeRelative(const FilePath& path, const FilePath& base) {
    if (path.tooLong_ || base.tooLong_) {
        FilePath result;
        result.makeTooLong();
        return result;
    }
    if (path.length_ <= base.length_) return FilePath();
    uint32_t start = base.length_;
    // With path "/a/b" and base "/a", start moves from 2 to 3 and "b" is left; base "/a/" starts
    // at 3 already.
    if (path.text_[start] == '/') ++start;
    return FilePath(path.text_ + start, path.length_ - start);
}

// Compares bytes, not components: "/ab" starts with "/a", and an empty other matches any path that
// is not too long.
bool FilePath::startsWith(const FilePath& other) const {
    return !tooLong_ && !other.tooLong_ && length_ >= other.length_ &&
           std::memcmp(text_, other.text_, other.length_) == 0;
}

bool FilePath::endsWith(const char* text) const {
    return !tooLong_ && vell::endsWith(text_, length_, text);
}

FilePath FilePath::withoutExtension(const char* text) {
    // The first dot counts wherever it stands: "x.tar.gz" gives "x", and "a.b/c" gives "a".
    const char* dot = std::strchr(text, '.');
    return dot != nullptr ? FilePath(text, static_cast<uint32_t>(dot - text)) : FilePath(text);
}

bool FilePath::operator==(const FilePath& other) const {
    return !tooLong_ && !other.tooLong_ && length_ == other.length_ && std::memcmp(text_, other.text_, length_) == 0;
}

}  // namespace vell
