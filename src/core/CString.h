#pragma once
// Bounded operations on NUL-terminated byte texts, character classes and the small number
// parsers of the engine's text formats. Nothing here allocates; characters are bytes.

#include <cstdint>

namespace vell {

// What a bounded copy reports.
struct CopyResult {
    uint32_t length = 0;    // bytes written, without the NUL
    bool complete = false;  // the whole source fitted
};

// Number of bytes before the NUL.
uint32_t stringLength(const char* text);
// True when the first byte is NUL.
bool isEmptyString(const char* text);

// Copies at most size - 1 bytes (size >= 1) and always terminates the destination.
CopyResult copyBounded(char* destination, const char* source, uint32_t size);
// Copies exactly count bytes, NULs included, and writes a NUL after them.
void copyBytes(char* destination, const char* source, uint32_t count);
// Copies a name into a fixed-width buffer; a name that does not fit is fatal. A null name gives "".
void copyName(char* destination, const char* name, uint32_t size);
// Appends source at position without passing end - 1; returns the bytes appended.
uint32_t appendBounded(char* position, const char* end, const char* source);
// Appends one character when there is room for it and a NUL; returns 1 when written.
uint32_t appendCharBounded(char* position, const char* end, char character);

bool equalNames(const char* a, const char* b);
// The first count bytes are equal, bytes after a NUL included.
bool equalPrefix(const char* a, const char* b, uint32_t count);
bool equalFourCC(const char* a, const char* b);
// Packs up to four bytes big-end first; the second to fourth bytes are sign-extended.
uint32_t packFourCC(const char* text);
bool startsWith(const char* text, uint32_t textLength, const char* prefix, uint32_t prefixLength);
bool startsWith(const char* text, const char* prefix);
bool endsWith(const char* text, uint32_t textLength, const char* suffix, uint32_t suffixLength);
bool endsWith(const char* text, uint32_t textLength, const char* suffix);
bool endsWith(const char* text, const char* suffix);
// An empty text contains nothing; an empty part is in every non-empty text.
bool containsText(const char* text, const char* part);
// Index of the first occurrence of character before the NUL, or -1.
int32_t findChar(const char* text, char character);

// TAB, LF, CR or space.
bool isBlankChar(int character);
// As isBlankChar, and false for every code of 128 and above (text layout).
bool isBlankCharAscii(int character);
bool isDigitChar(int character);
// Index of the first character that is not blank.
uint32_t skipBlanks(const char* text);

// Each parser skips blanks, reads what it can and returns the characters consumed.
uint32_t parseUInt8(const char* text, uint8_t& out);
uint32_t parseUInt32(const char* text, uint32_t& out);
uint32_t parseUInt64(const char* text, uint64_t& out);
uint32_t parseInt32(const char* text, int32_t& out);
uint32_t parseFloat(const char* text, float& out);

}  // namespace vell
