/*
 * Sorts floats through their bits as unsigned integers, from the lowest digit to the highest. One
 * loop maps the keys in place and counts the digits for all three passes, running sums turn the
 * counts into start positions, and the passes then move the keys from keys to sorted, back to keys
 * and into sorted again, with their indices alongside. The last pass restores the float bits.
 */
#include "core/RadixSort.h"

#include <cstring>
#include <vector>

namespace vell {

namespace {

constexpr uint32_t kDigitBits[3] = {11, 11, 10};
constexpr uint32_t kDigitShift[3] = {0, 11, 22};
constexpr uint32_t kBuckets = 2048;

// Orders the bit patterns as the floats: negatives flipped whole, the rest with the sign set.
uint32_t toSortable(uint32_t bits) {
    // -1.0f, 0xBF800000, becomes 0x407FFFFF and 1.0f, 0x3F800000, becomes 0xBF800000, so unsigned
    // order is float order.
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

uint32_t fromSortable(uint32_t value) {
    return (value & 0x80000000u) != 0 ? value & 0x7FFFFFFFu : ~value;
}

uint32_t digit(uint32_t value, int pass) {
    return (value >> kDigitShift[pass]) & ((1u << kDigitBits[pass]) - 1);
}

uint32_t load(const float* array, uint32_t i) {
    uint32_t bits;
    std::memcpy(&bits, array + i, 4);
    return bits;
}

void store(float* array, uint32_t i, uint32_t bits) {
    std::memcpy(array + i, &bits, 4);
}

}  // namespace

void radixSortFloats(float* keys, float* sorted, uint32_t* indices, uint32_t count) {
    if (count == 0) return;
    uint32_t starts[3][kBuckets] = {};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = toSortable(load(keys, i));
        store(keys, i, value);
        for (int pass = 0; pass < 3; ++pass) ++starts[pass][digit(value, pass)];
    }
    // Counts 2, 0, 3 become starts 0, 2, 2.
    for (auto& histogram : starts) {
        uint32_t sum = 0;
        for (uint32_t& bucket : histogram) {
            uint32_t n = bucket;
            bucket = sum;
            sum += n;
        }
    }

    thread_local std::vector<uint32_t> scratch;
    if (scratch.size() < count) scratch.resize(count);

    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = load(keys, i);
        // Moving the start on after each key keeps equal digits in input order, which the later
        // passes rely on.
        uint32_t to = starts[0][digit(value, 0)]++;
        store(sorted, to, value);
        indices[to] = i;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = load(sorted, i);
        uint32_t to = starts[1][digit(value, 1)]++;
        store(keys, to, value);
        scratch[to] = indices[i];
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = load(keys, i);
        uint32_t to = starts[2][digit(value, 2)]++;
        store(sorted, to, fromSortable(value));
        indices[to] = scratch[i];
    }
}

}  // namespace vell
