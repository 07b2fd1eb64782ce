#pragma once
// The hash functions that name everything in the engine and checksum its files.

#include <cstddef>
#include <cstdint>

namespace vell {

// Seed of hashMurmur2. It fixes the checksum of every verified file and the device id:
// changing it makes every existing save file fail verification.
inline constexpr uint32_t kMurmurSeed = 0x5EED7E11u;

// Jenkins one-at-a-time over the bytes taken as signed values; "" hashes to 0.
uint32_t hashName(const char* text);
// The same hash over exactly count bytes.
uint32_t hashNameN(const char* bytes, uint32_t count);
// 32-bit FNV-1 (multiply, then XOR) over sign-extended bytes.
uint32_t hashNameFNV(const char* text);
// 32-bit MurmurHash2 with r = 24 and the engine's seed added to the byte count.
uint32_t hashMurmur2(const void* bytes, uint32_t count);
// A 64-bit hash of count bytes in memory, going on from h (0 to start), for telling whether a
// block of values is the one seen before: the length goes in first, then each 8-byte word (the
// last one zero-filled) through a step that is one to one for that word. Not stable across
// versions: never stored.
uint64_t hashBytes64(const void* bytes, size_t count, uint64_t h);

}  // namespace vell
