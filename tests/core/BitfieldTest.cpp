/*
 * Checks that bit texts and 32-bit masks convert both ways and that masks are set, cleared and
 * toggled as groups.
 */
#include "core/Bitfield.h"

#include <gtest/gtest.h>

#include <string>

using namespace vell;

TEST(BitfieldTest, ParsesWritesAndCombines) {
    struct Case {
        const char* text;
        uint32_t mask;
    };
    const Case cases[] = {
        {"b1", 1}, {"b0001", 8}, {"x11", 3}, {"b", 0}, {"", 0}, {"b1x1", 5},
        {"b111111111111111111111111111111111111", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(parseBitfield(c.text), c.mask) << c.text;
    // The first digit is bit 0, so ones after 32 zeros lie past bit 31 and are dropped.
    EXPECT_EQ(parseBitfield(("b" + std::string(32, '0') + "111").c_str()), 0u);

    char text[kBitfieldTextSize];
    bitfieldToString(text, 5);
    EXPECT_EQ(std::string(text), "b101" + std::string(29, '0'));
    for (uint32_t mask : {0u, 1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        bitfieldToString(text, mask);
        EXPECT_EQ(parseBitfield(text), mask);
    }

    // A mask with any bit set is cleared whole: 6 shares bit 1 with 3, giving 4, where XOR would
    // give 5.
    EXPECT_EQ(toggleBits(6, 3), 4u);
    EXPECT_EQ(toggleBits(4, 3), 7u);
    EXPECT_EQ(setBits(4, 3), 7u);
    EXPECT_EQ(clearBits(7, 5), 2u);
    EXPECT_EQ(bitfieldToInt16(0xABCD1234u), 0x1234);
}
