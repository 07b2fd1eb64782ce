#pragma once
// A path value of fixed size that lives in records and on the stack without allocation.
// A path is never cut: a text or an operation that does not fit gives a too-long path, which
// holds no text, is empty, equals no path and stays too long through every operation, so that
// nothing is ever opened, written, moved or removed under a cut name. The caller that formed it
// from outside text names the refusal.

#include <cstdint>
#include <string>
#include <vector>

namespace vell {

class FilePath {
public:
    static constexpr uint32_t kCapacity = 508;  // bytes, the NUL included
    static constexpr uint32_t kMaxLength = kCapacity - 1;

    FilePath() = default;
    // Copies the text; one longer than kMaxLength gives a too-long path. A null text gives the
    // empty path.
    FilePath(const char* text);
    explicit FilePath(const std::string& text) : FilePath(text.c_str()) {}
    // Copies exactly length bytes; more than kMaxLength give a too-long path.
    FilePath(const char* text, uint32_t length);
    // A path from text the engine does not control (a folder of the platform, a name from a
    // script or a save); one that does not fit is reported as what it is ("The save name") and
    // gives a too-long path.
    static FilePath fromOutside(const char* text, const char* what);

    // False when the text does not fit: the path is too long.
    [[nodiscard]] bool assign(const char* text);
    bool isEmpty() const { return length_ == 0; }
    bool isTooLong() const { return tooLong_; }
    const char* c_str() const { return text_; }
    uint32_t length() const { return length_; }
    bool isAbsolute() const { return length_ != 0 && text_[0] == '/'; }

    // Appends a relative path with one "/" between. A part that is absolute, holds a ".."
    // component or an empty one ("//") could name something outside this folder: it is refused
    // with a report, the path stays as it was and the result is false. A part that does not fit
    // makes the path too long, and the result is false.
    [[nodiscard]] bool append(const char* part);
    // Appends text without a separator (an extension such as ".json"); false, and the path too
    // long, when it does not fit.
    [[nodiscard]] bool appendText(const char* text);
    // base with relative appended; the empty path when append refuses relative, a too-long one
    // when the two do not fit.
    static FilePath join(const FilePath& base, const FilePath& relative);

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
    void makeTooLong();

    char text_[kCapacity] = {};
    uint32_t length_ = 0;
    bool tooLong_ = false;
};

}  // namespace vell
