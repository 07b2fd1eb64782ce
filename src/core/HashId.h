#pragma once
// Hashed names that keep their text in a fixed-width buffer.

#include <cstdint>
#include <string>

namespace vell {

// A hashed name with a text of at most 47 characters. "#1234" stands for the hash 1234.
struct HashId {
    uint32_t hash = 0;
    char text[48] = {};

    HashId() = default;
    explicit HashId(const char* name) { set(name); }
    // Builds from a name: "#" and digits give that hash and an empty text; any other name is
    // hashed whole and its text cut at 47 characters.
    void set(const char* name);
    bool operator==(const HashId& other) const { return hash == other.hash; }
};

// The same with a text of at most 31 characters.
struct ShortHashId {
    uint32_t hash = 0;
    char text[32] = {};

    ShortHashId() = default;
    explicit ShortHashId(const char* name) { set(name); }
    void set(const char* name);
    bool operator==(const ShortHashId& other) const { return hash == other.hash; }
};

// A source file's constant for a name it registers or looks up. A name of 32 or more
// characters is fatal when the constant is made. Its text is noted, so that a report can name a
// hash that reaches it only as a number (knownName).
struct NamedId {
    ShortHashId name;
    uint32_t id = 0;

    explicit NamedId(const char* text);
    operator uint32_t() const { return id; }
};

// Distinct NamedId texts noted; those past the bound go unnoted.
inline constexpr uint32_t kKnownNameCount = 1024;

// The text of a NamedId made so far with this hash, or null. Any thread.
const char* knownName(uint32_t hash);
// A type id as reports name it: its NamedId's text where one was made, else the number, unsigned.
std::string typeIdName(uint32_t id);

}  // namespace vell
