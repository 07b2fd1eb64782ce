#include "core/NamePath.h"

#include "core/CString.h"
#include "core/TextForms.h"

namespace vell {

void NamePath::parse(const char* text) {
    uint32_t start = 0;
    if (text[0] == '^') {
        while (text[start] == '^') ++start;
        parentSteps_ = static_cast<int32_t>(start);
        // The character after the run is the "/" of the form, whatever it actually is.
        if (text[start] != '\0') ++start;
    } else if (text[0] == '/') {
        parentSteps_ = -1;
        start = 1;
    } else {
        parentSteps_ = 0;
    }

    count_ = 0;
    uint32_t nameStart = start;
    uint32_t i = start;
    for (; text[i] != '\0'; ++i) {
        if (text[i] == '/') {
            appendHashed(text + nameStart, i - nameStart);
            nameStart = i + 1;
        }
    }
    if (i > nameStart) appendHashed(text + nameStart, i - nameStart);
}

void NamePath::appendHashed(const char* name, uint32_t length) {
    if (count_ >= kMaxNamePathNames) return;
    setHashIdBytes(names_[count_++], name, length);
}

void NamePath::setRoot() {
    parentSteps_ = -1;
    count_ = 0;
}

void NamePath::setParentSteps(int32_t steps) {
    parentSteps_ = steps;
    count_ = 0;
}

void NamePath::append(const char* name) {
    if (count_ >= kMaxNamePathNames) return;
    names_[count_++].set(name);
}

bool NamePath::equals(const NamePath& other) const {
    if (count_ != other.count_ || parentSteps_ != other.parentSteps_) return false;
    for (uint32_t i = 0; i < count_; ++i)
        if (names_[i].hash != other.names_[i].hash) return false;
    return true;
}

bool NamePath::toString(char* buffer, uint32_t size) const {
    if (size == 0) return false;
    char* position = buffer;
    const char* end = buffer + size;
    bool fits = true;
    auto put = [&](const char* text) {
        const uint32_t length = stringLength(text);
        const uint32_t written = appendBounded(position, end, text);
        position += written;
        if (written < length) fits = false;
    };
    buffer[0] = '\0';
    if (parentSteps_ < 0) {
        put("/");
    } else if (parentSteps_ > 0) {
        for (int32_t i = 0; i < parentSteps_ && fits; ++i) put("^");
        put("/");
    }
    for (uint32_t i = 0; i < count_ && fits; ++i) {
        if (i > 0) put("/");
        put(names_[i].text);
    }
    // A final "/" adds no name when read, so an empty last name needs one "/" more to be kept:
    // "a//" is a and an empty name, "^^//" two steps and an empty name. A relative path whose
    // first name is empty has no text form ("/" is the root); it is written as before.
    if (count_ > 0 && names_[count_ - 1].text[0] == '\0' && position != buffer && fits) put("/");
    return fits;
}

}  // namespace vell
