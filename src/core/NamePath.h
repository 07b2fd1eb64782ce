#pragma once
// A parsed entity path: where it starts (the root, the holding entity, or some levels above it)
// and up to kMaxNamePathNames hashed names to follow downward. Text forms: "/level/door" (from the
// root), "^^/lamp" (two levels up), "arm/hand" (relative), "" (the holding entity itself).

#include "core/HashId.h"

#include <cstdint>

namespace vell {

inline constexpr uint32_t kMaxNamePathNames = 16;

class NamePath {
public:
    // Sets the path from its text form. Every "/" ends a name, empty ones included; "#" and a "^"
    // after the leading run are ordinary characters here. Names beyond the 16th are dropped.
    void parse(const char* text);
    void setRoot();
    void setParentSteps(int32_t steps);
    // Appends one name built as a HashId ("#42" is the hash 42). Ignored when the path is full.
    void append(const char* name);

    bool isSelf() const { return parentSteps_ == 0 && count_ == 0; }
    bool isAbsolute() const { return parentSteps_ == -1; }
    // -1 from the root, 0 from the holding entity, n from n levels above it.
    int32_t parentSteps() const { return parentSteps_; }
    uint32_t size() const { return count_; }
    const HashId& component(uint32_t index) const { return names_[index]; }
    // Same start, count and hashes; the texts are not compared.
    bool equals(const NamePath& other) const;
    bool operator==(const NamePath& other) const { return equals(other); }

    // Writes the text form; false when it and its NUL do not fit (the buffer then holds a cut text).
    // An empty last name gets one "/" more ("a//"), so that the text reads back as the same path.
    bool toString(char* buffer, uint32_t size) const;

private:
    void appendHashed(const char* name, uint32_t length);

    int32_t parentSteps_ = 0;
    HashId names_[kMaxNamePathNames];
    uint32_t count_ = 0;
};

}  // namespace vell
