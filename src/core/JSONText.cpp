/*
 * Reads JSON text into cJSON nodes and prints such nodes in the engine's layout, using cJSON's
 * allocator and link conventions so that cJSON_Delete can free a tree. parseJSON runs a Reader,
 * whose position moves forward through the bytes; a failure travels up as false or null to
 * parseDocument, which deletes the partial tree, and the position left behind becomes the error
 * offset. printJSON empties the stream and runs a Printer, which writes through a raw cursor into
 * the stream's buffer and sets the stream's size at the end. Running out of memory gives null when
 * parsing but an exception when printing.
 */
#include "core/JSONText.h"

#include "core/DataStream.h"
#include "core/TextForms.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace vell {

// Allocates with cJSON_malloc because cJSON_Delete releases nodes through the matching free hook.
// Null when memory runs out.
cJSON* newJSONNode(int type) {
    cJSON* node = static_cast<cJSON*>(cJSON_malloc(sizeof(cJSON)));
    if (node == nullptr) return nullptr;
    // cJSON_Delete follows next, child, string and valuestring, so they must be null before a
    // half-built node can be deleted.
    std::memset(node, 0, sizeof(cJSON));
    node->type = type;
    return node;
}

// The text must not be null. The copy belongs to the caller until it is stored in a node, and the
// extra byte takes the terminator along.
char* copyJSONText(const char* text) {
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(cJSON_malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

namespace {

// Appends child to parent, keeping cJSON's convention that the first child's prev is the last.
void appendChild(cJSON* parent, cJSON* child) {
    cJSON* first = parent->child;
    if (first == nullptr) {
        parent->child = child;
        child->prev = child;
        return;
    }
    // The last child is found through the first one's prev, so building a long array or object
    // does not rescan it for each new entry.
    cJSON* last = first->prev;
    last->next = child;
    child->prev = last;
    first->prev = child;
}

bool isHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The character must have passed isHexDigit. Setting bit 0x20 turns upper case letters into lower
// case, so 'B' and 'b' both give 11.
unsigned hexValue(unsigned char c) {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Writes one to four bytes without a terminator and returns the place after them. 0xE9 becomes C3
// A9, and 0x20AC becomes E2 82 AC. The caller must have the room.
char* encodeUtf8(char* out, uint32_t code) {
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

}  // namespace

// Converting a double outside int's range is undefined, so the ends are handled before the cast:
// 1e10 gives INT_MAX, and -2.9 is truncated to -2.
int jsonIntegerOf(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

namespace {

// Recursive-descent reader over a bounded byte range.
class Reader {
public:
    Reader(const char* bytes, size_t size)
        : begin_(reinterpret_cast<const unsigned char*>(bytes)), p_(begin_), end_(p_ + size) {}

    // Where reading is (after a failure, where it stopped), from the start of the text.
    size_t offset() const { return static_cast<size_t>(p_ - begin_); }

    // Only an object is accepted as the root. Reading ends at its closing brace, and what follows
    // is not examined.
    cJSON* parseDocument() {
        skipWhiteSpace();
        if (p_ >= end_ || *p_ != '{') return nullptr;
        cJSON* root = newJSONNode(cJSON_Object);
        if (root == nullptr) return nullptr;
        if (!parseObjectBody(root, 0)) {
            // Every node made so far hangs from root, so this one call frees the whole partial
            // tree.
            cJSON_Delete(root);
            return nullptr;
        }
        return root;
    }

private:
    // Bytes 1 to 32 count as white space, which is wider than JSON's own four characters. A zero
    // byte does not, so it stops the parse.
    void skipWhiteSpace() {
        while (p_ < end_ && *p_ >= 1 && *p_ <= 32) ++p_;
    }

    bool consumeWord(const char* word, size_t length) {
        // The length is compared first, so memcmp stays inside the buffer when the text ends in
        // the middle of a word.
        if (static_cast<size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) return false;
        p_ += length;
        return true;
    }

    // Parses the value at p_ (white space already skipped) into node.
    bool parseValue(cJSON* node, int depth) {
        if (p_ >= end_) return false;
        switch (*p_) {
        case '{':
            node->type = cJSON_Object;
            return parseObjectBody(node, depth + 1);
        case '[':
            node->type = cJSON_Array;
            return parseArrayBody(node, depth + 1);
        case '"':
            node->type = cJSON_String;
            return (node->valuestring = parseString()) != nullptr;
        case 't':
            node->type = cJSON_True;
            node->valueint = 1;
            // Only the word itself is matched. In "truex" the x is left for the enclosing object
            // or array, which refuses it because it is neither a comma nor a closing bracket.
            return consumeWord("true", 4);
        case 'f':
            node->type = cJSON_False;
            return consumeWord("false", 5);
        case 'n':
            node->type = cJSON_NULL;
            return consumeWord("null", 4);
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            node->type = cJSON_Number;
            return parseNumber(node);
        default:
            return false;
        }
    }

    // p_ is at "{".
    bool parseObjectBody(cJSON* object, int depth) {
        // The root is at depth 0, so kMaxJSONDepth nested levels are accepted and one more is
        // refused. The limit bounds the recursion here and also when the tree is later printed or
        // deleted.
        if (depth >= kMaxJSONDepth) return false;
        ++p_;
        skipWhiteSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            // This is also reached after a comma, so a trailing comma as in {"a":1,} is an error.
            if (p_ >= end_ || *p_ != '"') return false;
            cJSON* member = newJSONNode(cJSON_Invalid);
            if (member == nullptr) return false;
            // The member is linked before its key and value are read, so whatever fails afterwards
            // is freed together with the root.
            appendChild(object, member);
            if ((member->string = parseString()) == nullptr) return false;
            skipWhiteSpace();
            if (p_ >= end_ || *p_ != ':') return false;
            ++p_;
            skipWhiteSpace();
            if (!parseValue(member, depth)) return false;
            skipWhiteSpace();
            if (p_ >= end_) return false;
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            skipWhiteSpace();
        }
    }

    // p_ is at "[".
    bool parseArrayBody(cJSON* array, int depth) {
        if (depth >= kMaxJSONDepth) return false;
        ++p_;
        skipWhiteSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        // Follows the member loop without keys. A trailing comma fails here as well, because
        // parseValue does not accept "]".
        for (;;) {
            cJSON* item = newJSONNode(cJSON_Invalid);
            if (item == nullptr) return false;
            appendChild(array, item);
            if (!parseValue(item, depth)) return false;
            skipWhiteSpace();
            if (p_ >= end_) return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            skipWhiteSpace();
        }
    }

    // Needs four digits before the end of the text and does not move the reading position. "00e9"
    // builds up as 0, 0, 0xE, 0xE9.
    bool parseHex4(const unsigned char* at, uint32_t& code) const {
        if (end_ - at < 4) return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            if (!isHexDigit(at[i])) return false;
            code = (code << 4) | hexValue(at[i]);
        }
        return true;
    }

    // p_ is at the opening quote. Returns the decoded text (cJSON's allocator) or null.
    char* parseString() {
        const unsigned char* start = p_ + 1;
        const unsigned char* close = start;
        // Finds the closing quote first, stepping over a backslash together with the character
        // after it, so that \" does not end the string. A lone backslash at the end of the text
        // has no second character and fails.
        while (close < end_ && *close != '"') {
            if (*close == '\\' && end_ - close < 2) return nullptr;
            close += *close == '\\' ? 2 : 1;
        }
        if (close >= end_) return nullptr;

        // Escapes only shrink the text, so its raw length bounds the decoded one.
        char* text = static_cast<char*>(cJSON_malloc(static_cast<size_t>(close - start) + 1));
        if (text == nullptr) return nullptr;
        char* out = text;
        const unsigned char* in = start;
        while (in < close) {
            const unsigned char* run = in;
            while (in < close && *in != '\\') ++in;
            // Bytes between escapes are copied unchanged in one go, UTF-8 sequences included.
            std::memcpy(out, run, static_cast<size_t>(in - run));
            out += in - run;
            if (in >= close) break;
            const unsigned char escaped = in[1];
            in += 2;
            switch (escaped) {
            case 'b': *out++ = '\b'; break;
            case 'f': *out++ = '\f'; break;
            case 'n': *out++ = '\n'; break;
            case 'r': *out++ = '\r'; break;
            case 't': *out++ = '\t'; break;
            case 'u': {
                uint32_t code = 0;
                if (!parseHex4(in, code) || in + 4 > close) goto fail;
                in += 4;
                // A low surrogate is valid only as the second half of a pair, which is consumed
                // below, so meeting one here is an error.
                if (code >= 0xDC00 && code <= 0xDFFF) goto fail;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    uint32_t low = 0;
                    if (close - in < 6 || in[0] != '\\' || in[1] != 'u' || !parseHex4(in + 2, low)) goto fail;
                    if (low < 0xDC00 || low > 0xDFFF) goto fail;
                    in += 6;
                    // Each half gives ten bits. D83D and DE00 give 0x3D and 0x200, so the code is
                    // 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    code = 0x10000 + (((code & 0x3FF) << 10) | (low & 0x3FF));
                }
                out = encodeUtf8(out, code);
                break;
            }
            // A quote, a backslash and a slash stand for themselves. Other unknown escapes just
            // lose their backslash, so \q reads as q.
            default: *out++ = static_cast<char>(escaped); break;
            }
        }
        *out = '\0';
        // The position moves only on success, so an error inside a string is reported at its
        // opening quote.
        p_ = close + 1;
        return text;
    fail:
        cJSON_free(text);
        return nullptr;
    }

    // An optional "-", digits with an optional fraction (at least one digit), an optional exponent.
    bool parseNumber(cJSON* node) {
        const unsigned char* start = p_;
        const unsigned char* q = p_;
        if (*q == '-') ++q;
        bool digits = false;
        while (q < end_ && *q >= '0' && *q <= '9') ++q, digits = true;
        if (q < end_ && *q == '.') {
            ++q;
            while (q < end_ && *q >= '0' && *q <= '9') ++q, digits = true;
        }
        // "-" and "-." have no digit and fail, while "1." and "-.5" pass.
        if (!digits) return false;
        if (q < end_ && (*q == 'e' || *q == 'E')) {
            const unsigned char* e = q + 1;
            if (e < end_ && (*e == '-' || *e == '+')) ++e;
            // The exponent is taken only when it has a digit. For "2e" the number ends after the
            // 2, and the enclosing object or array then fails on the e.
            if (e < end_ && *e >= '0' && *e <= '9') {
                while (e < end_ && *e >= '0' && *e <= '9') ++e;
                q = e;
            }
        }
        const double value = decimalToDouble(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(q));
        node->valuedouble = value;
        // Keeps valueint consistent with valuedouble, as code that sets numbers elsewhere does
        // through the same function.
        node->valueint = jsonIntegerOf(value);
        p_ = q;
        return true;
    }

    const unsigned char* begin_;
    const unsigned char* p_;
    const unsigned char* end_;
};

// Prints the engine's JSON layout of a node tree straight into a stream's buffer, growing it by
// doubling; the stream's size is set when the print ends.
class Printer {
public:
    Printer(MutableDataStream& out, bool compact) : out_(out), compact_(compact) {}

    void print(const cJSON* node) {
        value(node, 0);
        // While printing, the stream's size lags behind the cursor, so the text counts as the
        // stream's content only after this call.
        out_.setSize(used());
    }

private:
    // Numbers need at most this many bytes: the shortest form of a double has at most 24.
    static constexpr size_t kMaxNumberLength = 32;

    // Needs a cursor inside the current buffer; makeRoom tests for null before calling it the
    // first time.
    size_t used() const { return static_cast<size_t>(cursor_ - out_.data()); }

    // Grows the buffer so that n more bytes fit after the cursor.
    void makeRoom(size_t n) {
        // Before the first write the cursor is null and nothing is in use. Afterwards the count is
        // recorded in the stream before the buffer may be replaced.
        const size_t inUse = cursor_ != nullptr ? used() : 0;
        out_.setSize(static_cast<uint32_t>(inUse));
        // A stream holds less than 4 GB; a print that would outgrow it fails as if memory ran out.
        constexpr uint64_t kLargest = UINT32_MAX - 2ull * MutableDataStream::kStreamGrowthStep;
        const uint64_t needed = static_cast<uint64_t>(inUse) + n;
        if (needed > kLargest) throw std::bad_alloc();
        // Doubling keeps the number of regrowths small: with 4000 of 4096 bytes used and 200 more
        // needed, the buffer goes to 8192, not 4200. The sums are done in 64 bits so that they
        // cannot wrap before the limit is applied.
        const uint64_t doubled = std::max<uint64_t>(2ull * out_.capacity(), needed);
        out_.reserve(static_cast<uint32_t>(std::min(doubled, kLargest)));
        // The buffer may have moved, so both pointers are taken from it afresh. Pointers into it
        // kept from before a call to room are no longer valid.
        cursor_ = out_.mutableData() + inUse;
        limit_ = out_.mutableData() + out_.capacity();
    }

    void room(size_t n) {
        if (static_cast<size_t>(limit_ - cursor_) < n) makeRoom(n);
    }

    void put(char c) {
        // Both pointers start as null and therefore equal, so the first character printed is what
        // makes the buffer.
        if (cursor_ == limit_) makeRoom(1);
        *cursor_++ = static_cast<uint8_t>(c);
    }

    void put(const char* bytes, size_t n) {
        room(n);
        std::memcpy(cursor_, bytes, n);
        cursor_ += n;
    }

    void put(const char* text) { put(text, std::strlen(text)); }

    void value(const cJSON* node, int depth) {
        switch (node->type & 0xFF) {
        case cJSON_False: put("false", 5); break;
        case cJSON_True: put("true", 4); break;
        case cJSON_Number: number(node->valuedouble); break;
        case cJSON_String: string(node->valuestring); break;
        case cJSON_Array: array(node, depth); break;
        case cJSON_Object: object(node, depth); break;
        // Raw nodes hold text that is already JSON, so it is copied without quotes or escapes.
        case cJSON_Raw:
            if (node->valuestring != nullptr) put(node->valuestring);
            break;
        // Null nodes end here, and so does any kind without a case of its own, which keeps the
        // output valid JSON.
        default: put("null", 4); break;
        }
    }

    void tabs(int count) {
        room(static_cast<size_t>(count));
        std::memset(cursor_, '\t', static_cast<size_t>(count));
        cursor_ += count;
    }

    // In the formatted layout {"a":1} becomes a line with "{", a line with one TAB, the key, a
    // colon, a TAB and 1, and a line with "}". An empty object still takes two lines; in compact
    // form it is {}.
    void object(const cJSON* node, int depth) {
        put('{');
        if (!compact_) put('\n');
        for (const cJSON* member = node->child; member != nullptr; member = member->next) {
            if (!compact_) tabs(depth + 1);
            string(member->string);
            put(':');
            if (!compact_) put('\t');
            value(member, depth + 1);
            if (member->next != nullptr) put(',');
            if (!compact_) put('\n');
        }
        if (!compact_) tabs(depth);
        put('}');
    }

    void array(const cJSON* node, int depth) {
        put('[');
        for (const cJSON* item = node->child; item != nullptr; item = item->next) {
            // The depth still grows although items share a line: an object inside an array puts
            // its members on lines of their own, indented one level below its closing brace.
            value(item, depth + 1);
            if (item->next != nullptr) put(compact_ ? "," : ", ", compact_ ? 1 : 2);
        }
        put(']');
    }

    void string(const char* text) {
        static const char kHex[] = "0123456789abcdef";
        put('"');
        if (text != nullptr) {
            const char* run = text;
            for (const char* p = text;; ++p) {
                // Where char is signed, bytes of UTF-8 sequences are negative and would look like
                // control characters without this cast.
                const unsigned char c = static_cast<unsigned char>(*p);
                if (c >= 0x20 && c != '"' && c != '\\') continue;
                // Plain characters are gathered into a run and copied together when a special one,
                // or the terminator, ends it.
                put(run, static_cast<size_t>(p - run));
                if (c == 0) break;
                run = p + 1;
                switch (c) {
                case '"': put("\\\"", 2); break;
                case '\\': put("\\\\", 2); break;
                case '\b': put("\\b", 2); break;
                case '\f': put("\\f", 2); break;
                case '\n': put("\\n", 2); break;
                case '\r': put("\\r", 2); break;
                case '\t': put("\\t", 2); break;
                default: {
                    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                    put(escape, sizeof(escape));
                    break;
                }
                }
            }
        }
        put('"');
    }

    // Every number prints as the shortest text that reads back as the same double; whole numbers
    // up to 2^53 in magnitude print as plain digits (1e10 as 10000000000). NaN and the infinities
    // have no JSON form: they print as null.
    void number(double value) {
        if (!std::isfinite(value)) {
            put("null", 4);
            return;
        }
        // to_chars writes straight into the buffer, so the room must exist beforehand; the cursor
        // then moves only by the length actually written.
        room(kMaxNumberLength);
        char* first = reinterpret_cast<char*>(cursor_);
        char* last = first + kMaxNumberLength;
        char* end = first;
        constexpr double kLargestWhole = 9007199254740992.0;  // 2^53
        // Negative zero equals zero and would pass the whole-number test, so it is singled out;
        // its shortest form, -0, keeps the sign.
        const bool negativeZero = value == 0.0 && std::signbit(value);
        if (value == std::trunc(value) && std::fabs(value) <= kLargestWhole && !negativeZero)
            end = std::to_chars(first, last, value, std::chars_format::fixed, 0).ptr;
        else
            end = std::to_chars(first, last, value).ptr;
        cursor_ = reinterpret_cast<uint8_t*>(end);
    }

    MutableDataStream& out_;
    bool compact_;
    uint8_t* cursor_ = nullptr;
    uint8_t* limit_ = nullptr;
};

}  // namespace

// The caller owns the returned tree and frees it with cJSON_Delete. errorOffset may be null and is
// written only on failure.
cJSON* parseJSON(const char* bytes, size_t size, size_t* errorOffset) {
    Reader reader(bytes, size);
    cJSON* root = reader.parseDocument();
    if (root == nullptr && errorOffset != nullptr) *errorOffset = std::min(reader.offset(), size);
    return root;
}

// Throws std::bad_alloc when the stream cannot grow, and part of the text may then remain in it;
// the caller has to discard that.
void printJSON(const cJSON* node, bool compact, MutableDataStream& out) {
    out.release();
    Printer(out, compact).print(node);
}

}  // namespace vell
