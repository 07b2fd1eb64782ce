#pragma once
// A path value of fixed size that lives in records and on the stack without allocation.

#include <cstdint>
#include <string>
#include <vector>

namespace vell {

class FilePath {
public:
    static constexpr uint32_t kCapacity = 508;  // bytes, the NUL included
    static constexpr uint32_t kMaxLength = kCapacity - 1;

    FilePath() = default;
    // Copies the text, cut at kMaxLength characters. A null text gives the empty path.
    FilePath(const char* text);
    explicit FilePath(const std::string& text) : FilePath(text.c_str()) {}
    // Copies exactly length bytes (cut at kMaxLength).
    FilePath(const char* text, uint32_t length);

    void assign(const char* text);
    bool isEmpty() const { return length_ == 0; }
    const char* c_str() const { return text_; }
    uint32_t length() const { return length_; }
    bool isAbsolute() const { return length_ != 0 && text_[0] == '/'; }

    // Appends a relative path with one "/" between. A part that is absolute, holds a ".."
    // component or an empty one ("//") could name something outside this folder: it is refused
    // with a report, the path stays as it was and the result is false.
    bool append(const char* part);
    // Appends text without a separator (an extension such as ".json"), cut at the buffer's end.
    void appendText(const char* text);
    // base with relative appended; the empty path when append refuses relative.
    static FilePath join(const FilePath& base, const char* relative);

    // The components: "/" first for an absolute path, then each name; a trailing "/" adds
    // nothing. An empty component ("//") is reported, and the result is false with no components.
    bool split(std::vector<std::string>& components) const;
    // The folder holding the last component, with a trailing "/": /a/b/c gives /a/b/, /a gives /,
    // a gives the empty path.
    static FilePath parentPath(const FilePath& path);
    // path without its first base-length characters and one "/" after them; the prefix is not
    // compared (test startsWith first).
    static FilePath makeRelative(const FilePath& path, const FilePath& base);
    bool startsWith(const FilePath& other) const;
    bool endsWith(const char* text) const;
    // The text up to its first ".".
    static FilePath withoutExtension(const char* text);

    // True when the relative part could name something outside the folder it is appended to;
    // reports why.
    static bool isUnsafeRelativePart(const char* part);

    bool operator==(const FilePath& other) const;

private:
    char text_[kCapacity] = {};
    uint32_t length_ = 0;
};

}  // namespace vell
