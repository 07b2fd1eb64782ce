#include "core/TextForms.h"

#include "core/CString.h"
#include "core/Exception.h"
#include "core/Hash.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vell {

namespace {

// Gives back what snprintf would: the text cut to size bytes with a NUL, and its full length.
int copyOut(char* buffer, uint32_t size, const char* text, const char* textEnd) {
    const uint32_t length = static_cast<uint32_t>(textEnd - text);
    if (size > 0) {
        const uint32_t kept = length < size ? length : size - 1;
        std::memcpy(buffer, text, kept);
        buffer[kept] = '\0';
    }
    return static_cast<int>(length);
}

// "%f" of a double needs at most 309 integer digits, a sign, a point and six decimals.
constexpr size_t kNumberTextSize = 330;

int fixedToText(char* buffer, uint32_t size, double value) {
    char text[kNumberTextSize];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    return copyOut(buffer, size, text, result.ptr);
}

[[noreturn]] void throwExpected(char separator) {
    const char message[] = {'E', 'x', 'p', 'e', 'c', 't', 'e', 'd', ' ', separator, '\0'};
    throw Exception(InvalidData, message);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the items of a ";"-separated list of tuples of dimension numbers joined by ",".
template <typename Append>
void parseTupleList(const char* text, uint32_t dimension, Append append) {
    if (text[0] == '\0') return;
    uint32_t position = 0;
    float item[4];
    for (;;) {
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
        append(item);
        if (text[position] == '\0') return;
        position += skipBlanks(text + position);
        if (text[position] != ';') throwExpected(';');
        ++position;
    }
}

// Calls visit(start, length) for every non-empty piece between ";".
template <typename Visit>
void forEachPiece(const char* text, Visit visit) {
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == ';' || *p == '\0') {
            if (p > start) visit(start, static_cast<uint32_t>(p - start));
            if (*p == '\0') return;
            start = p + 1;
        }
    }
}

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
    char text[16];
    return copyOut(buffer, size, text, std::to_chars(text, text + sizeof(text), value).ptr);
}

int uintToText(char* buffer, uint32_t size, uint32_t value) {
    char text[16];
    return copyOut(buffer, size, text, std::to_chars(text, text + sizeof(text), value).ptr);
}

int uint64ToText(char* buffer, uint32_t size, uint64_t value) {
    char text[24];
    return copyOut(buffer, size, text, std::to_chars(text, text + sizeof(text), value).ptr);
}

int floatToText(char* buffer, uint32_t size, float value) {
    return fixedToText(buffer, size, value);
}

int doubleToText(char* buffer, uint32_t size, double value) {
    return fixedToText(buffer, size, value);
}

void appendNumberText(std::string& text, float value) {
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value), std::chars_format::general, 6);
    text.append(buffer, result.ptr);
}

uint32_t readNumber(const char* text, float& out) {
    const uint32_t start = skipBlanks(text);
    uint32_t i = start;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    const uint32_t first = i;
    bool digits = false;
    while (isDigit(text[i])) ++i, digits = true;
    if (text[i] == '.') {
        ++i;
        while (isDigit(text[i])) ++i, digits = true;
    }
    if (!digits) return 0;
    if (text[i] == 'e' || text[i] == 'E') {
        uint32_t e = i + 1;
        if (text[e] == '-' || text[e] == '+') ++e;
        if (isDigit(text[e])) {
            while (isDigit(text[e])) ++e;
            i = e;
        }
    }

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
    long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        for (; p < last && isDigit(*p); ++p)
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        if (negativeExponent) exponent = -exponent;
    }
    value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

std::wstring toWideString(const char* text) {
    std::wstring wide;
    for (const char* p = text; *p != '\0'; ++p) wide += static_cast<wchar_t>(static_cast<signed char>(*p));
    return wide;
}

std::string trimText(const std::string& text) {
    static const char kWhiteSpace[] = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

std::string floatsToText(const float* values, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        appendNumberText(text, values[i]);
    }
    return text;
}

void parseFloats(const char* text, float* out, uint32_t count) {
    uint32_t position = 0;
    for (uint32_t c = 0; c < count; ++c) {
        float value = 0.0f;
        const uint32_t n = readNumber(text + position, value);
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

std::string floatListToText(const std::vector<float>& values) {
    return joinList<float>(values, [](std::string& text, const float& value) { appendNumberText(text, value); });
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

void parseStringList(const char* text, std::vector<std::string>& out) {
    forEachPiece(text, [&](const char* piece, uint32_t length) { out.push_back(trimText(std::string(piece, length))); });
}

void parseHashIdList(const char* text, std::vector<HashId>& out) {
    forEachPiece(text, [&](const char* piece, uint32_t length) {
        out.emplace_back(trimText(std::string(piece, length)).c_str());
    });
}

bool tryParseFloatList(const char* text, std::vector<float>& out) {
    try {
        parseFloatList(text, out);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool tryParseStringList(const char* text, std::vector<std::string>& out) {
    try {
        parseStringList(text, out);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool tryParseHashIdList(const char* text, std::vector<HashId>& out) {
    try {
        parseHashIdList(text, out);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

void setHashIdBytes(HashId& id, const char* bytes, uint32_t count) {
    id.hash = hashNameN(bytes, count);
    const uint32_t kept = count < sizeof(id.text) - 1 ? count : static_cast<uint32_t>(sizeof(id.text) - 1);
    std::memcpy(id.text, bytes, kept);
    id.text[kept] = '\0';
}

uint32_t splitHashIdList(const char* text, HashId* out, uint32_t capacity) {
    uint32_t count = 0;
    forEachPiece(text, [&](const char* piece, uint32_t length) {
        if (count < capacity) setHashIdBytes(out[count++], piece, length);
    });
    return count;
}

uint32_t parseUInt32List(const char* text, uint32_t* out, uint32_t capacity) {
    uint32_t count = 0;
    const char* piece = text;
    for (const char* p = text; count < capacity; ++p) {
        if (*p == ';') {
            parseUInt32(piece, out[count++]);
            piece = p + 1;
        } else if (*p == '\0') {
            if (p > piece) parseUInt32(piece, out[count++]);
            break;
        }
    }
    return count;
}

}  // namespace vell
