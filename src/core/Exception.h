#pragma once
// The engine's exception: an error code and an optional message. Parsers and loaders throw it.

#include <cstdint>
#include <exception>
#include <string>

namespace vell {

enum ErrorCode : int32_t {
    NotFound = 0,
    OutOfRange = 1,
    UniqueKeyCollision = 2,
    NotSupported = 3,
    FreetypeInitFailure = 4,
    FreetypeError = 5,
    FreetypeGlyphError = 6,
    UnableToOpenFile = 7,
    FileReadError = 8,
    FileWriteError = 9,
    InvalidData = 10,
    DataConsistencyError = 11,
    InvalidCall = 12,
    UnsupportedAssetExtension = 13,
    ShaderError = 14,
    LuaError = 15,
    PthreadError = 16,
};

// The text of a code, "VELL: Unknown error" for a code outside the table.
const char* errorCodeText(int32_t code);

class Exception : public std::exception {
public:
    explicit Exception(int32_t code) : code_(code) {}
    Exception(int32_t code, std::string message) : code_(code), message_(std::move(message)) {}

    // The message when there is one, else the code's text.
    const char* what() const noexcept override;
    int32_t code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    int32_t code_;
    std::string message_;
};

}  // namespace vell
