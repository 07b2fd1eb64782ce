/*
 * Maps error codes to fixed texts and lets an exception fall back on them when it carries no
 * message.
 */
#include "core/Exception.h"

namespace vell {

const char* errorCodeText(int32_t code) {
    // Indexed by ErrorCode, so a new code needs its text at the same position.
    static const char* const texts[] = {
        "VELL: Not found",
        "VELL: Out of range",
        "VELL: Unique key collision",
        "VELL: Not supported",
        "VELL: Freetype initialization failure",
        "VELL: Freetype error",
        "VELL: Freetype: Error when drawing glyph",
        "VELL: Unable to open file",
        "VELL: File reading error",
        "VELL: File writing error",
        "VELL: Invalid data",
        "VELL: Data consistency error",
        "VELL: Invalid call",
        "VELL: Unsupported asset extension",
        "VELL: OpenGL shader error",
        "VELL: Lua error",
        "VELL: pthread error",
    };
    // Negative codes are refused before the table is indexed.
    if (code < 0 || code >= static_cast<int32_t>(sizeof(texts) / sizeof(texts[0]))) return "VELL: Unknown error";
    return texts[code];
}

const char* Exception::what() const noexcept {
    // A message's text belongs to the exception and is valid only as long as it lives.
    return message_.empty() ? errorCodeText(code_) : message_.c_str();
}

}  // namespace vell
