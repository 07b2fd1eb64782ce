/*
 * Copies, appends, compares and parses byte texts in buffers the caller owns. Copies and appends
 * return how far they got, and parsers return an index into the text, so a caller can advance its
 * pointer and go on. The number parsers share one path: skip blanks, take an optional sign where
 * the type has one, then gather digits until another character, the NUL included, ends them.
 */
#include "core/CString.h"

#include "core/Log.h"

#include <cstring>

namespace vell {

uint32_t stringLength(const char* text) {
    return static_cast<uint32_t>(std::strlen(text));
}

bool isEmptyString(const char* text) {
    return text[0] == '\0';
}

// With size 4, "abc" is copied whole and complete is true; "hello" becomes "hel", and complete is
// false because the source has not reached its NUL.
CopyResult copyBounded(char* destination, const char* source, uint32_t size) {
    uint32_t n = 0;
    while (n + 1 < size && source[n] != '\0') {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = '\0';
    return CopyResult{n, source[n] == '\0'};
}

// The destination needs count + 1 bytes, and the two ranges must not overlap.
void copyBytes(char* destination, const char* source, uint32_t count) {
    std::memcpy(destination, source, count);
    destination[count] = '\0';
}

void copyName(char* destination, const char* name, uint32_t size) {
    if (name == nullptr) {
        destination[0] = '\0';
        return;
    }
    if (!copyBounded(destination, name, size).complete)
        fatal("cstring", "copyName: Name '%s' doesn't fit into buffer of length: %d", name, static_cast<int>(size));
}

// end is one past the buffer's last byte. With 4 bytes left, up to 3 characters go in and the NUL
// takes the last. The caller adds the result to position for the next append.
uint32_t appendBounded(char* position, const char* end, const char* source) {
    if (position >= end) return 0;
    uint32_t n = 0;
    while (position + n < end - 1 && source[n] != '\0') {
        position[n] = source[n];
        ++n;
    }
    position[n] = '\0';
    return n;
}

uint32_t appendCharBounded(char* position, const char* end, char character) {
    // With just one byte left nothing is written, so the NUL already at position stays.
    if (position >= end - 1) return 0;
    position[0] = character;
    position[1] = '\0';
    return 1;
}

bool equalNames(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// Does not stop at a NUL, so both sides must have count readable bytes.
bool equalPrefix(const char* a, const char* b, uint32_t count) {
    return std::memcmp(a, b, count) == 0;
}

bool equalFourCC(const char* a, const char* b) {
    return std::memcmp(a, b, 4) == 0;
}

// "ABCD" gives 0x41424344, and a short "AB" gives 0x41420000. A later byte of 0x80 or more also
// sets every bit above its own place: 0x80 as the second byte gives 0xFF800000 before the rest is
// merged in, whatever the first byte was.
uint32_t packFourCC(const char* text) {
    uint32_t value = 0;
    for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
        // The first byte is taken unsigned, the others sign-extended, as stored codes expect.
        uint32_t byte = i == 0 ? static_cast<uint8_t>(text[i])
                               : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(text[i])));
        value |= byte << (8 * (3 - i));
    }
    return value;
}

bool startsWith(const char* text, uint32_t textLength, const char* prefix, uint32_t prefixLength) {
    // The length is tested first, so the comparison does not run past a shorter text. An empty
    // prefix matches.
    return textLength >= prefixLength && std::memcmp(text, prefix, prefixLength) == 0;
}

bool startsWith(const char* text, const char* prefix) {
    return startsWith(text, stringLength(text), prefix, stringLength(prefix));
}

bool endsWith(const char* text, uint32_t textLength, const char* suffix, uint32_t suffixLength) {
    // The length test also keeps the subtraction from wrapping below zero.
    return textLength >= suffixLength && std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

bool endsWith(const char* text, uint32_t textLength, const char* suffix) {
    return endsWith(text, textLength, suffix, stringLength(suffix));
}

bool endsWith(const char* text, const char* suffix) {
    return endsWith(text, stringLength(text), suffix, stringLength(suffix));
}

bool containsText(const char* text, const char* part) {
    // Needed because strstr finds an empty part even in an empty text.
    if (text[0] == '\0') return false;
    return std::strstr(text, part) != nullptr;
}

// Searching for the NUL itself gives -1, since the loop ends there.
int32_t findChar(const char* text, char character) {
    for (int32_t i = 0; text[i] != '\0'; ++i)
        if (text[i] == character) return i;
    return -1;
}

bool isBlankChar(int character) {
    return character == 9 || character == 10 || character == 13 || character == 32;
}

bool isBlankCharAscii(int character) {
    return character >= 0 && character < 128 && isBlankChar(character);
}

bool isDigitChar(int character) {
    return character >= '0' && character <= '9';
}

uint32_t skipBlanks(const char* text) {
    uint32_t i = 0;
    while (isBlankChar(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

namespace {

// Decimal digits from text[i] on, accumulated with unsigned wrap-around.
template <typename T>
uint32_t accumulateDigits(const char* text, uint32_t i, T& value) {
    // Without a digit at i, both value and the index stay as they were.
    while (isDigitChar(static_cast<unsigned char>(text[i]))) {
        value = static_cast<T>(value * 10u + static_cast<T>(text[i] - '0'));
        ++i;
    }
    return i;
}

}  // namespace

uint32_t parseUInt8(const char* text, uint8_t& out) {
    uint32_t value = 0;
    uint32_t count = accumulateDigits(text, skipBlanks(text), value);
    // Gathered in 32 bits so that the excess shows before narrowing: "300" is logged and stored as
    // 0, yet the result is still 3 characters consumed.
    if (value >= 256) {
        log("vell_cstring", LogError, "parseUInt8: Number too big to fit in 8-bit: %s", text);
        value = 0;
    }
    out = static_cast<uint8_t>(value);
    return count;
}

uint32_t parseUInt32(const char* text, uint32_t& out) {
    uint32_t value = 0;
    uint32_t count = accumulateDigits(text, skipBlanks(text), value);
    out = value;
    return count;
}

uint32_t parseUInt64(const char* text, uint64_t& out) {
    uint64_t value = 0;
    uint32_t count = accumulateDigits(text, skipBlanks(text), value);
    out = value;
    return count;
}

uint32_t parseInt32(const char* text, int32_t& out) {
    uint32_t i = skipBlanks(text);
    bool negative = text[i] == '-';
    if (negative) ++i;
    uint32_t value = 0;  // unsigned so that long inputs wrap instead of overflowing
    i = accumulateDigits(text, i, value);
    // Negating in unsigned arithmetic lets "-2147483648" through without signed overflow. A lone
    // "-" gives 0 and counts as one character consumed.
    out = static_cast<int32_t>(negative ? 0u - value : value);
    return i;
}

// Exponents are not read: "1e3" gives 1 and stops at the "e".
uint32_t parseFloat(const char* text, float& out) {
    uint32_t i = skipBlanks(text);
    bool negative = text[i] == '-';
    if (negative) ++i;
    uint32_t whole = 0;
    i = accumulateDigits(text, i, whole);
    float fraction = 0.0f;
    float divisor = 1.0f;
    if (text[i] == '.') {
        ++i;
        while (isDigitChar(static_cast<unsigned char>(text[i]))) {
            fraction = fraction * 10.0f + static_cast<float>(text[i] - '0');
            divisor *= 10.0f;
            ++i;
        }
    }
    float integer = static_cast<float>(static_cast<int32_t>(whole));
    // The sign is applied to both parts, so "-0.5" keeps it although its whole part is 0. For
    // "-1.25" the fraction is 25 and the divisor 100, giving -1 - 0.25.
    out = negative ? -integer - fraction / divisor : integer + fraction / divisor;
    return i;
}

}  // namespace vell
