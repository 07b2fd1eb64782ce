/*
 * Computes 32-bit hashes of names and 32- or 64-bit hashes of byte blocks, without shared state.
 * The two one-at-a-time functions use the same byte step and finish, so a text and its counted
 * bytes give the same value. The block hashes read whole words in the machine's byte order, then
 * mix in the remaining bytes.
 */
#include "core/Hash.h"

#include <cstring>

namespace vell {

namespace {

// Gives the same value whether plain char is signed or not: byte 0xE9 becomes 0xFFFFFFE9.
inline uint32_t signedByte(char c) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
}

inline uint32_t finishOneAtATime(uint32_t h) {
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

}  // namespace

uint32_t hashName(const char* text) {
    uint32_t h = 0;
    for (; *text != '\0'; ++text) {
        h += signedByte(*text);
        h += h << 10;
        h ^= h >> 6;
    }
    return finishOneAtATime(h);
}

uint32_t hashNameN(const char* bytes, uint32_t count) {
    uint32_t h = 0;
    for (uint32_t i = 0; i < count; ++i) {
        h += signedByte(bytes[i]);
        h += h << 10;
        h ^= h >> 6;
    }
    return finishOneAtATime(h);
}

uint32_t hashNameFNV(const char* text) {
    uint32_t h = 2166136261u;
    for (; *text != '\0'; ++text) {
        // The order matters: "a" gives 0x050C5D7E only when the multiplication comes first.
        h *= 16777619u;
        h ^= signedByte(*text);
    }
    return h;
}

uint32_t hashMurmur2(const void* bytes, uint32_t count) {
    const uint32_t m = 0x5bd1e995u;
    const int r = 24;
    const auto* data = static_cast<const unsigned char*>(bytes);
    uint32_t h = count + kMurmurSeed;
    while (count >= 4) {
        uint32_t k;
        // memcpy lets the block start at an unaligned address.
        std::memcpy(&k, data, 4);
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        count -= 4;
    }
    // Seven bytes make one word and a tail of three, which falls through all the cases. The
    // multiplication in the last case runs once for a tail and not at all without one.
    switch (count) {
    case 3: h ^= static_cast<uint32_t>(data[2]) << 16; [[fallthrough]];
    case 2: h ^= static_cast<uint32_t>(data[1]) << 8; [[fallthrough]];
    case 1: h ^= data[0]; h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

uint64_t hashBytes64(const void* bytes, size_t count, uint64_t h) {
    constexpr uint64_t kOdd1 = 0x9E3779B185EBCA87ull;
    constexpr uint64_t kOdd2 = 0xC2B2AE3D27D4EB4Full;
    auto step = [](uint64_t state, uint64_t word) {
        state ^= word * kOdd2;
        // Rotates left by 31. Both factors are odd, so each multiplication can be undone modulo
        // 2^64 and no two words collide within a step.
        return ((state << 31) | (state >> 33)) * kOdd1;
    };
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Without the length, the zero-filled last word would make the blocks {1} and {1, 0} hash
    // alike.
    h = step(h, count);
    for (; count >= 8; p += 8, count -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = step(h, word);
    }
    if (count != 0) {
        uint64_t word = 0;
        std::memcpy(&word, p, count);
        h = step(h, word);
    }
    return h;
}

}  // namespace vell
