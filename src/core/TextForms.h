#pragma once
// The short text forms that JSON files and scripts use for values: numbers, vectors and matrices
// as ","-separated numbers, lists as ";"-separated items, and a few conversions beside them.
// Every number is written and read the same way in every process locale.

#include "core/HashId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vell {

// Numbers to text, as snprintf with "%d", "%u", "%llu", "%f" and "%f" would write them under the
// "C" locale: the result is the length of the whole text, which is cut to fit size bytes.
int intToText(char* buffer, uint32_t size, int32_t value);
int uintToText(char* buffer, uint32_t size, uint32_t value);
int uint64ToText(char* buffer, uint32_t size, uint64_t value);
int floatToText(char* buffer, uint32_t size, float value);
int doubleToText(char* buffer, uint32_t size, double value);

// Appends value as "%g" writes it: six significant digits, trailing zeros dropped (0.5, 1e+06).
void appendNumberText(std::string& text, float value);

// Reads one number (blanks, optional sign, digits, point, exponent) at text. Returns the
// characters consumed, blanks included, or 0 when no number starts there.
uint32_t readNumber(const char* text, float& out);
// The value of a decimal text already checked to have the form above, without blanks: correctly
// rounded, infinite when too large and 0 when too small for a double.
double decimalToDouble(const char* first, const char* last);

// One wide character per byte, the byte taken as a signed value.
std::wstring toWideString(const char* text);
// A copy without leading and trailing space, TAB, LF, VT, FF and CR.
std::string trimText(const std::string& text);

// count numbers joined by ",".
std::string floatsToText(const float* values, uint32_t count);
// Reads count numbers separated by ","; trailing text after the last is ignored and an unreadable
// last number gives 0. Throws Exception(InvalidData) without a message on a missing "," or an
// unreadable number before the last.
void parseFloats(const char* text, float* out, uint32_t count);

std::string floatListToText(const std::vector<float>& values);
std::string stringListToText(const std::vector<std::string>& values);
// The texts of the ids joined by ";": an id without text gives an empty item.
std::string hashIdListToText(const std::vector<HashId>& values);

// List parsers append to out. They throw Exception(InvalidData, "Expected ;") when an item is not
// followed by ";" or the end or cannot be read.
void parseFloatList(const char* text, std::vector<float>& out);
// Splits at ";", skips empty pieces and trims the others.
void parseStringList(const char* text, std::vector<std::string>& out);
// As parseStringList; an item "#n" is the hash n with an empty text.
void parseHashIdList(const char* text, std::vector<HashId>& out);

// Non-throwing forms: false when the throwing form raised; out may hold what was read before.
bool tryParseFloatList(const char* text, std::vector<float>& out);
bool tryParseStringList(const char* text, std::vector<std::string>& out);
bool tryParseHashIdList(const char* text, std::vector<HashId>& out);

// Fills id from count bytes: hashNameN of all of them, the first 47 as text ("#" is not special).
void setHashIdBytes(HashId& id, const char* bytes, uint32_t count);

// Splits at ";" into at most capacity ids without trimming ("#" is not special); returns the
// number filled.
uint32_t splitHashIdList(const char* text, HashId* out, uint32_t capacity);
// Reads ";"-separated decimal numbers into at most capacity elements; returns the number written.
uint32_t parseUInt32List(const char* text, uint32_t* out, uint32_t capacity);

}  // namespace vell
