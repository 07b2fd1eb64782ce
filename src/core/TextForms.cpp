/*
 * Converts numbers, vectors, matrices, strings and hash ids to compact text and back, keeping no
 * state between calls. Writers format into a stack array with std::to_chars and either cut the
 * result to the caller's buffer or append it to a string; vectors and lists are built by joining
 * those pieces. Float readers all meet in readNumber, which reports how many characters it used so
 * that parseFloats and parseTupleList can step through the text and check the separators
 * themselves. The throwing parsers hold the rules, and the tryParse forms only turn their
 * Exception into false.
 */
#include "core/TextForms.h"

#include "core/CString.h"
#include "core/Exception.h"
#include "core/Hash.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vell {

namespace {

// Gives back what snprintf would: the text cut to size bytes with a NUL, and its full length.
int copyOut(char* buffer, uint32_t size, const char* text, const char* textEnd) {
    // The end is passed as a pointer because std::to_chars writes no NUL. With "12345" and size 4
    // the buffer gets "123" and the result is 5, so a result of size or more tells the caller that
    // the text was cut. With size 0 the buffer is not touched.
    const uint32_t length = static_cast<uint32_t>(textEnd - text);
    if (size > 0) {
        const uint32_t kept = length < size ? length : size - 1;
        std::memcpy(buffer, text, kept);
        buffer[kept] = '\0';
    }
    return static_cast<int>(length);
}

// The fixed forms write at most this many decimals; "%f" of a double then needs at most 309
// integer digits, a sign, a point and the decimals.
constexpr uint32_t kMaxDecimals = 17;
// The longest text is that of a large negative double with 17 decimals: 1 sign + 309 digits + 1
// point + 17 decimals = 328 characters. fixedNumberToText does not check for a full buffer, so
// this size and kMaxDecimals must change together.
constexpr size_t kNumberTextSize = 330;

// The separator is known only at run time, so the message is put together as a character array
// with its own NUL.
[[noreturn]] void throwExpected(char separator) {
    const char message[] = {'E', 'x', 'p', 'e', 'c', 't', 'e', 'd', ' ', separator, '\0'};
    throw Exception(InvalidData, message);
}

// A plain range check takes bytes above 127, which are negative where char is signed, as
// non-digits; std::isdigit has no defined result for such negative values.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the items of a ";"-separated list of tuples of dimension numbers joined by ",".
template <typename Append>
void parseTupleList(const char* text, uint32_t dimension, Append append) {
    // An empty text is an empty list. Past this point an item must follow, at the start and after
    // each ";", so "1;2;" appends 1 and 2 and then raises.
    if (text[0] == '\0') return;
    uint32_t position = 0;
    float item[4];
    for (;;) {
        // Reads all components but the last, each of which needs a "," after it. With dimension 1
        // the loop does not run. The item array limits dimension to 4, and dimension 0 would index
        // outside it.
        for (uint32_t c = 0; c + 1 < dimension; ++c) {
            const uint32_t n = readNumber(text + position, item[c]);
            if (n == 0) throwExpected(',');
            position += n;
            position += skipBlanks(text + position);
            if (text[position] != ',') throwExpected(',');
            ++position;
        }
        const uint32_t n = readNumber(text + position, item[dimension - 1]);
        if (n == 0) throwExpected(';');
        position += n;
        // The item is handed over before its separator is checked, so a list that raises later has
        // already appended the items before the fault.
        append(item);
        // The end is tested before blanks are skipped, so blanks may stand before a ";" but not
        // after the last item: "1 ;2" is read, while "1;2 " raises.
        if (text[position] == '\0') return;
        position += skipBlanks(text + position);
        if (text[position] != ';') throwExpected(';');
        ++position;
    }
}

// Calls visit(start, length) for every non-empty piece between ";".
template <typename Visit>
void forEachPiece(const char* text, Visit visit) {
    // The closing NUL counts as a separator too, which delivers the last piece. "a;;b" gives "a"
    // and "b". A piece points into text and is not NUL-terminated, so visitors must use the
    // length.
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == ';' || *p == '\0') {
            if (p > start) visit(start, static_cast<uint32_t>(p - start));
            if (*p == '\0') return;
            start = p + 1;
        }
    }
}

// The non-raising form of a parser: false when it raised.
template <typename Parse>
bool succeeds(Parse parse) {
    // Only Exception becomes false; others, such as std::bad_alloc from a growing vector, pass
    // through to the caller.
    try {
        parse();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// The separator depends on the index and not on the text so far, so empty items keep their place:
// "a", "" and "b" give "a;;b". Callers name T explicitly because it cannot be deduced from a
// lambda, which then converts to the function pointer.
template <typename T>
std::string joinList(const std::vector<T>& values, void (*appendItem)(std::string&, const T&)) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ';';
        appendItem(text, values[i]);
    }
    return text;
}

}  // namespace

int intToText(char* buffer, uint32_t size, int32_t value) {
    // The longest value, -2147483648, takes 11 characters, so std::to_chars cannot run out of room
    // here.
    char text[16];
    return copyOut(buffer, size, text, std::to_chars(text, text + sizeof(text), value).ptr);
}

int uintToText(char* buffer, uint32_t size, uint32_t value) {
    char text[16];
    return copyOut(buffer, size, text, std::to_chars(text, text + sizeof(text), value).ptr);
}

int uint64ToText(char* buffer, uint32_t size, uint64_t value) {
    // The largest 64-bit value has 20 digits.
    char text[24];
    return copyOut(buffer, size, text, std::to_chars(text, text + sizeof(text), value).ptr);
}

int floatToText(char* buffer, uint32_t size, float value) {
    // Widening a float to double is exact, so the digits are those of the float itself.
    return fixedNumberToText(buffer, size, value, 6);
}

int doubleToText(char* buffer, uint32_t size, double value) {
    return fixedNumberToText(buffer, size, value, 6);
}

int generalNumberToText(char* buffer, uint32_t size, double value) {
    // Six significant digits keep even the longest form short: "-1.23457e-308" has 13 characters.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
    return copyOut(buffer, size, text, result.ptr);
}

int fixedNumberToText(char* buffer, uint32_t size, double value, uint32_t decimals) {
    char text[kNumberTextSize];
    // The cap bounds the text to the stack array whatever the caller asks for: 20 decimals are
    // written as 17, and the returned length counts those 17.
    const int kept = static_cast<int>(decimals < kMaxDecimals ? decimals : kMaxDecimals);
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, kept);
    return copyOut(buffer, size, text, result.ptr);
}

void appendNumberText(std::string& text, float value) {
    text += NumberText(value).c_str();
}

void appendShortestText(std::string& text, float value) {
    char number[32];
    // The float overload matters: it finds the shortest text that identifies the float, so 0.1f
    // gives "0.1". Widened to double first, the same value would give "0.10000000149011612".
    text.append(number, std::to_chars(number, number + sizeof(number), value).ptr);
}

uint32_t readNumber(const char* text, float& out) {
    const uint32_t start = skipBlanks(text);
    uint32_t i = start;
    // The sign is read here and left out of the range given to std::from_chars, which refuses a
    // leading "+". It is put back at the end, so "-0" gives negative zero.
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    const uint32_t first = i;
    bool digits = false;
    while (isDigit(text[i])) ++i, digits = true;
    if (text[i] == '.') {
        ++i;
        while (isDigit(text[i])) ++i, digits = true;
    }
    // At least one digit is needed before or after the point: "5." and ".5" are numbers, while
    // ".", "-" and "inf" are not. out keeps its old value in that case.
    if (!digits) return 0;
    if (text[i] == 'e' || text[i] == 'E') {
        // The exponent is scanned with a separate index and taken only when a digit follows. In
        // "2em" just the "2" is consumed and "em" is left to the caller.
        uint32_t e = i + 1;
        if (text[e] == '-' || text[e] == '+') ++e;
        if (isDigit(text[e])) {
            while (isDigit(text[e])) ++e;
            i = e;
        }
    }

    // When the text is outside the float range, std::from_chars reports it without storing a
    // value, for too large and too small alike. The detour through double tells them apart:
    // "1e-50" is a valid double that becomes 0 as a float, and "1e400" comes back infinite.
    float value = 0.0f;
    if (std::from_chars(text + first, text + i, value).ec == std::errc::result_out_of_range)
        value = static_cast<float>(decimalToDouble(text + first, text + i));
    out = negative ? -value : value;
    return i;
}

double decimalToDouble(const char* first, const char* last) {
    double value = 0.0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc::result_out_of_range) return value;

    // Out of range: the decimal exponent of the leading digit tells overflow from underflow.
    const char* p = first;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Becomes the number of digits before the point, counted from the first non-zero one, or minus
    // the number of zeros right after the point: 3 for "123.4", -2 for "0.00123". The value is
    // then below 10 to that power and at least a tenth of it.
    long magnitude = 0;
    bool significant = false;
    for (; p < last && isDigit(*p); ++p) {
        significant = significant || *p != '0';
        if (significant) ++magnitude;
    }
    if (p < last && *p == '.') {
        for (++p; p < last && isDigit(*p); ++p) {
            if (significant) continue;
            if (*p != '0') significant = true;
            else --magnitude;
        }
    }
    // Growth stops once the exponent has reached 100000, so a long run of exponent digits cannot
    // overflow the long.
    long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        for (; p < last && isDigit(*p); ++p)
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        if (negativeExponent) exponent = -exponent;
    }
    // Values near 1 never get here, so the sign of the sum is enough. "12e400" gives 2 + 400 =
    // 402, hence infinity; "0.5e-400" gives 0 - 400, hence 0.
    value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

std::wstring toWideString(const char* text) {
    std::wstring wide;
    // The cast through signed char gives one result whether or not plain char is signed: byte 0xE9
    // is widened from -23, not from 233.
    for (const char* p = text; *p != '\0'; ++p) wide += static_cast<wchar_t>(static_cast<signed char>(*p));
    return wide;
}

std::string trimText(const std::string& text) {
    static const char kWhiteSpace[] = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kWhiteSpace);
    // Without this return, a text that is empty or all white space would reach substr with npos as
    // its start, which throws std::out_of_range.
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

std::string floatsToText(const float* values, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        appendShortestText(text, values[i]);
    }
    return text;
}

void parseFloats(const char* text, float* out, uint32_t count) {
    uint32_t position = 0;
    for (uint32_t c = 0; c < count; ++c) {
        float value = 0.0f;
        const uint32_t n = readNumber(text + position, value);
        // The last number ends the read without a look at what follows. For three numbers, "1,2,x"
        // gives 1, 2, 0, while "1,x,3" raises at the second, with the first already stored in out.
        if (c + 1 == count) {
            out[c] = n > 0 ? value : 0.0f;
            return;
        }
        if (n == 0) throw Exception(InvalidData);
        out[c] = value;
        position += n;
        position += skipBlanks(text + position);
        if (text[position] != ',') throw Exception(InvalidData);
        ++position;
    }
}

std::string vec2ToText(const Vector2& value) {
    const float values[] = {value.x, value.y};
    return floatsToText(values, 2);
}

std::string vec3ToText(const Vector3& value) {
    const float values[] = {value.x, value.y, value.z};
    return floatsToText(values, 3);
}

std::string vec4ToText(const Vector4& value) {
    const float values[] = {value.x, value.y, value.z, value.w};
    return floatsToText(values, 4);
}

std::string quatToText(const Quaternion& value) {
    const float values[] = {value.x, value.y, value.z, value.w};
    return floatsToText(values, 4);
}

std::string mat33ToText(const Matrix33& value) {
    return floatsToText(value.m, 9);
}

std::string mat44ToText(const Matrix44& value) {
    return floatsToText(value.m, 16);
}

void parseVec2(const char* text, Vector2& out) {
    // Reading into a local array first leaves out unchanged when the text raises; the other vector
    // parsers and parseQuat do the same.
    float values[2];
    parseFloats(text, values, 2);
    out = {values[0], values[1]};
}

void parseVec3(const char* text, Vector3& out) {
    float values[3];
    parseFloats(text, values, 3);
    out = {values[0], values[1], values[2]};
}

void parseVec4(const char* text, Vector4& out) {
    float values[4];
    parseFloats(text, values, 4);
    out = {values[0], values[1], values[2], values[3]};
}

void parseQuat(const char* text, Quaternion& out) {
    float values[4];
    if (text[0] != '@') {
        parseFloats(text, values, 4);
        out = {values[0], values[1], values[2], values[3]};
        return;
    }
    // The angle is the last of the four numbers, so an unreadable one counts as 0 degrees:
    // "@0,0,1," gives no turn, but "@0,0,1" raises for its missing ",".
    parseFloats(text + 1, values, 4);
    // About an axis of length 0 nothing turns: the text is refused rather than taken as no turn.
    if (!(values[0] * values[0] + values[1] * values[1] + values[2] * values[2] > 0.0f))
        throw Exception(InvalidData, "its axis has length 0, so it turns about nothing");
    // Degrees become radians and are halved, as a quaternion holds the half angle. "@0,0,1,90"
    // gives half = 0.785 and s = 0.707, so the result is (0, 0, 0.707, 0.707). The axis is used at
    // its given length, so only a unit axis gives a unit quaternion.
    const float half = values[3] * 3.1415927f / 180.0f * 0.5f;
    const float s = std::sin(half);
    out = {values[0] * s, values[1] * s, values[2] * s, std::cos(half)};
}

void parseMat33(const char* text, Matrix33& out) {
    // Writes straight into the matrix, so a text that raises midway leaves the elements before the
    // fault overwritten.
    parseFloats(text, out.m, 9);
}

void parseMat44(const char* text, Matrix44& out) {
    parseFloats(text, out.m, 16);
}

bool tryParseVec2(const char* text, Vector2& out) {
    return succeeds([&] { parseVec2(text, out); });
}

bool tryParseVec3(const char* text, Vector3& out) {
    return succeeds([&] { parseVec3(text, out); });
}

bool tryParseVec4(const char* text, Vector4& out) {
    return succeeds([&] { parseVec4(text, out); });
}

bool tryParseQuat(const char* text, Quaternion& out) {
    return succeeds([&] { parseQuat(text, out); });
}

// On false the matrix may be partly overwritten, unlike the vector and quaternion forms, which
// leave out as it was.
bool tryParseMat33(const char* text, Matrix33& out) {
    return succeeds([&] { parseMat33(text, out); });
}

bool tryParseMat44(const char* text, Matrix44& out) {
    return succeeds([&] { parseMat44(text, out); });
}

std::string floatListToText(const std::vector<float>& values) {
    return joinList<float>(values, [](std::string& text, const float& value) { appendShortestText(text, value); });
}

std::string vec2ListToText(const std::vector<Vector2>& values) {
    return joinList<Vector2>(values, [](std::string& text, const Vector2& value) { text += vec2ToText(value); });
}

std::string vec3ListToText(const std::vector<Vector3>& values) {
    return joinList<Vector3>(values, [](std::string& text, const Vector3& value) { text += vec3ToText(value); });
}

std::string stringListToText(const std::vector<std::string>& values) {
    return joinList<std::string>(values, [](std::string& text, const std::string& value) { text += value; });
}

std::string hashIdListToText(const std::vector<HashId>& values) {
    return joinList<HashId>(values, [](std::string& text, const HashId& value) { text += value.text; });
}

void parseFloatList(const char* text, std::vector<float>& out) {
    parseTupleList(text, 1, [&](const float* item) { out.push_back(item[0]); });
}

void parseVec2List(const char* text, std::vector<Vector2>& out) {
    parseTupleList(text, 2, [&](const float* item) { out.push_back({item[0], item[1]}); });
}

void parseVec3List(const char* text, std::vector<Vector3>& out) {
    parseTupleList(text, 3, [&](const float* item) { out.push_back({item[0], item[1], item[2]}); });
}

void parseStringList(const char* text, std::vector<std::string>& out) {
    // Trimming comes after the split, so a piece of blanks alone is not skipped but becomes an
    // empty string: "a; ;b" gives three items, "a;;b" two.
    forEachPiece(text, [&](const char* piece, uint32_t length) { out.push_back(trimText(std::string(piece, length))); });
}

void parseHashIdList(const char* text, std::vector<HashId>& out) {
    // The piece is copied into a string because the HashId constructor takes a NUL-terminated
    // text. Going through that constructor, not setHashIdBytes, is what gives "#n" its meaning
    // here.
    forEachPiece(text, [&](const char* piece, uint32_t length) {
        out.emplace_back(trimText(std::string(piece, length)).c_str());
    });
}

bool tryParseFloatList(const char* text, std::vector<float>& out) {
    return succeeds([&] { parseFloatList(text, out); });
}

bool tryParseVec2List(const char* text, std::vector<Vector2>& out) {
    return succeeds([&] { parseVec2List(text, out); });
}

bool tryParseVec3List(const char* text, std::vector<Vector3>& out) {
    return succeeds([&] { parseVec3List(text, out); });
}

bool tryParseStringList(const char* text, std::vector<std::string>& out) {
    return succeeds([&] { parseStringList(text, out); });
}

bool tryParseHashIdList(const char* text, std::vector<HashId>& out) {
    return succeeds([&] { parseHashIdList(text, out); });
}

void setHashIdBytes(HashId& id, const char* bytes, uint32_t count) {
    // The hash covers all the bytes even when the text is cut, so two 60-byte names that differ
    // only at the end have the same text but are hashed over different bytes. The hash of a cut
    // name cannot be worked out again from its text.
    id.hash = hashNameN(bytes, count);
    const uint32_t kept = count < sizeof(id.text) - 1 ? count : static_cast<uint32_t>(sizeof(id.text) - 1);
    std::memcpy(id.text, bytes, kept);
    id.text[kept] = '\0';
}

uint32_t splitHashIdList(const char* text, HashId* out, uint32_t capacity) {
    uint32_t count = 0;
    forEachPiece(text, [&](const char* piece, uint32_t length) {
        // Pieces beyond the capacity are passed over while the scan runs on to the end, so a
        // result equal to capacity does not tell whether more ids followed.
        if (count < capacity) setHashIdBytes(out[count++], piece, length);
    });
    return count;
}

uint32_t parseUInt32List(const char* text, uint32_t* out, uint32_t capacity) {
    uint32_t count = 0;
    const char* piece = text;
    // The capacity is tested before a character is read, so with capacity 0 the text is not looked
    // at.
    for (const char* p = text; count < capacity; ++p) {
        if (*p == ';') {
            // Each ";" uses up an element, even after an empty piece, so later numbers keep their
            // positions, unlike in the lists split by forEachPiece. "5;;7" fills three elements.
            parseUInt32(piece, out[count++]);
            piece = p + 1;
        } else if (*p == '\0') {
            // The last number has no ";" after it and is taken here; a text that is empty or ends
            // in ";" adds no element.
            if (p > piece) parseUInt32(piece, out[count++]);
            break;
        }
    }
    return count;
}

}  // namespace vell
