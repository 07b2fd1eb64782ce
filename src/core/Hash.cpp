#include "core/Hash.h"

#include <cstring>

namespace vell {

namespace {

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
        std::memcpy(&k, data, 4);
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        count -= 4;
    }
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

}  // namespace vell
