#pragma once
// The short text forms that JSON files and scripts use for values: numbers, vectors and matrices
// as ","-separated numbers, lists as ";"-separated items, and a few conversions beside them.
// Every number is written and read the same way in every process locale.

#include "core/HashId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vell {

struct Vector2;
struct Vector3;
struct Vector4;
struct Quaternion;
struct Matrix33;
struct Matrix44;

// Numbers to text, as snprintf with "%d", "%u", "%llu", "%f" and "%f" would write them under the
// "C" locale: the result is the length of the whole text, which is cut to fit size bytes.
int intToText(char* buffer, uint32_t size, int32_t value);
int uintToText(char* buffer, uint32_t size, uint32_t value);
int uint64ToText(char* buffer, uint32_t size, uint64_t value);
int floatToText(char* buffer, uint32_t size, float value);
int doubleToText(char* buffer, uint32_t size, double value);
// The same for "%g" and "%.<decimals>f".
int generalNumberToText(char* buffer, uint32_t size, double value);
int fixedNumberToText(char* buffer, uint32_t size, double value, uint32_t decimals);

// A number as "%g" (or "%.<decimals>f") writes it under the "C" locale, for a "%s" of a report or
// a trace: the text lives as long as the object.
class NumberText {
public:
    explicit NumberText(double value) { generalNumberToText(text_, sizeof(text_), value); }
    NumberText(double value, uint32_t decimals) { fixedNumberToText(text_, sizeof(text_), value, decimals); }
    const char* c_str() const { return text_; }

private:
    char text_[48];
};

// Appends value as "%g" writes it: six significant digits, trailing zeros dropped (0.5, 1e+06).
void appendNumberText(std::string& text, float value);
// Appends the shortest text that reads back as the same float (0.1, 1234.5679, 1e+06), the form
// the text forms below write.
void appendShortestText(std::string& text, float value);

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

// count numbers joined by ",", each the shortest text that reads back as the same float (0.1,
// 1234.5679, 1e+06).
std::string floatsToText(const float* values, uint32_t count);
// Reads count numbers separated by ","; trailing text after the last is ignored and an unreadable
// last number gives 0. Throws Exception(InvalidData) without a message on a missing "," or an
// unreadable number before the last.
void parseFloats(const char* text, float* out, uint32_t count);

// Vectors and quaternions (x, y, z, w) as their components joined by ","; matrices as their
// elements in storage order.
std::string vec2ToText(const Vector2& value);
std::string vec3ToText(const Vector3& value);
std::string vec4ToText(const Vector4& value);
std::string quatToText(const Quaternion& value);
std::string mat33ToText(const Matrix33& value);
std::string mat44ToText(const Matrix44& value);

// Parsers of the forms above, with the rules of parseFloats. A quaternion may also be written
// "@x,y,z,degrees": a rotation about that axis, which is not normalised; an axis of length 0
// throws Exception(InvalidData) with a message that says so.
void parseVec2(const char* text, Vector2& out);
void parseVec3(const char* text, Vector3& out);
void parseVec4(const char* text, Vector4& out);
void parseQuat(const char* text, Quaternion& out);
void parseMat33(const char* text, Matrix33& out);
void parseMat44(const char* text, Matrix44& out);
bool tryParseVec2(const char* text, Vector2& out);
bool tryParseVec3(const char* text, Vector3& out);
bool tryParseVec4(const char* text, Vector4& out);
bool tryParseQuat(const char* text, Quaternion& out);
bool tryParseMat33(const char* text, Matrix33& out);
bool tryParseMat44(const char* text, Matrix44& out);

std::string floatListToText(const std::vector<float>& values);
std::string vec2ListToText(const std::vector<Vector2>& values);
std::string vec3ListToText(const std::vector<Vector3>& values);
std::string stringListToText(const std::vector<std::string>& values);
// The texts of the ids joined by ";": an id without text gives an empty item.
std::string hashIdListToText(const std::vector<HashId>& values);

// List parsers append to out. They throw Exception(InvalidData, "Expected ;") when an item is not
// followed by ";" or the end or cannot be read.
void parseFloatList(const char* text, std::vector<float>& out);
// Vector lists also throw Exception(InvalidData, "Expected ,") on a missing "," inside an item.
void parseVec2List(const char* text, std::vector<Vector2>& out);
void parseVec3List(const char* text, std::vector<Vector3>& out);
// Splits at ";", skips empty pieces and trims the others.
void parseStringList(const char* text, std::vector<std::string>& out);
// As parseStringList; an item "#n" is the hash n with an empty text.
void parseHashIdList(const char* text, std::vector<HashId>& out);

// Non-throwing forms: false when the throwing form raised; out may hold what was read before.
bool tryParseFloatList(const char* text, std::vector<float>& out);
bool tryParseVec2List(const char* text, std::vector<Vector2>& out);
bool tryParseVec3List(const char* text, std::vector<Vector3>& out);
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
