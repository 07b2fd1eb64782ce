/*
 * Checks the name hashes, the id types built on them, and the bounded string functions and number
 * parsers. The hashes are compared with a Python script that computes them separately: names go
 * out through a temporary file as hex, and its answers come back through a pipe in the same order.
 * The remaining tests use fixed values at the edges: empty texts, buffers one byte too small,
 * bytes above 0x7F and numbers that overflow.
 */
#include "TestSupport.h"

#include "core/CString.h"
#include "core/Hash.h"
#include "core/HashId.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace vell;

namespace {

// The loop variable is unsigned so that 0xE9 prints as "e9"; as a negative char it would widen to
// ffffffe9 and be cut to "ff".
std::string toHex(const std::string& bytes) {
    std::string hex;
    char b[3];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof(b), "%02x", c);
        hex += b;
    }
    return hex;
}

}  // namespace

TEST(Hash, AgreesWithIndependentReference) {
    std::vector<std::string> names = {
        "", "a", "ab", "abc", "abcd", "abcde", "Collective", "SystemDefaultDB", "spatial", "#42", "#",
        "\xE9", "caf\xC3\xA9", "\x80\xFF\x7F\x01", std::string(60, 'x'), "fixed-step-ms", "ComponentDataLoaded",
    };
    // Every byte value except 0, which would end the name early for the functions that take a
    // NUL-terminated text.
    std::string all;
    for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
    names.push_back(all);

    test::TempDir dir;
    std::string input = dir.file("names.txt");
    FILE* f = fopen(input.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // One name a line. Hex keeps the newline byte inside the last name from splitting its line,
    // and the empty name becomes an empty line.
    for (const std::string& n : names) fprintf(f, "%s\n", toHex(n).c_str());
    // Closing flushes the names to disk, so it must come before the script is started.
    fclose(f);

    // The script is given the seed so that both sides compute the Murmur hash from the same start.
    std::string command = "python3 " + test::fixturePath("hash_reference.py") + " " + std::to_string(kMurmurSeed) +
                          " < " + input;
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // Must hold a whole row, or fgets would split it: the longest name has 255 bytes, so 510 hex
    // digits, followed by three numbers.
    char line[2048];
    size_t row = 0;
    while (fgets(line, sizeof(line), p) != nullptr) {
        ASSERT_LT(row, names.size());
        // The hex before the tab only labels failures; the name itself is found by row number, so
        // the script must keep the order.
        std::string hex(line, strchr(line, '\t') - line);
        uint32_t one = 0, fnv = 0, murmur = 0;
        ASSERT_EQ(sscanf(line + hex.size(), "%u %u %u", &one, &fnv, &murmur), 3) << line;
        const std::string& n = names[row];
        EXPECT_EQ(hashName(n.c_str()), one) << hex;
        EXPECT_EQ(hashNameN(n.data(), static_cast<uint32_t>(n.size())), one) << hex;
        EXPECT_EQ(hashNameFNV(n.c_str()), fnv) << hex;
        EXPECT_EQ(hashMurmur2(n.data(), static_cast<uint32_t>(n.size())), murmur) << hex;
        ++row;
    }
    EXPECT_EQ(pclose(p), 0);
    // Without this count, a script that printed nothing would pass, since the loop would compare
    // no rows.
    EXPECT_EQ(row, names.size());
}

TEST(Hash, EdgeCases) {
    EXPECT_EQ(hashName(""), 0u);
    EXPECT_EQ(hashNameN("abc", 0), 0u);
    // 0xE9 counts as -23.
    uint32_t h = static_cast<uint32_t>(-23);
    // With a start of 0, adding the byte gives 0xFFFFFFE9. The first two steps mix that byte in,
    // and the last three finish the hash.
    h += h << 10;
    h ^= h >> 6;
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    EXPECT_EQ(hashName("\xE9"), h);
    // hashNameN covers exactly count bytes, NULs included.
    EXPECT_NE(hashNameN("ab\0c", 4), hashName("ab"));
    EXPECT_EQ(hashNameN("abcdef", 3), hashName("abc"));
}

// What the 64-bit byte hash must tell apart: any one byte changed, a byte more or less (also a
// zero, which fills the last word), and where it went on from.
TEST(Hash, BytesHashTellsBlocksApart) {
    const unsigned char block[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0};
    const uint64_t whole = hashBytes64(block, 20, 0);
    EXPECT_EQ(whole, hashBytes64(block, 20, 0));
    for (size_t at = 0; at < 20; ++at) {
        unsigned char changed[20];
        std::memcpy(changed, block, 20);
        changed[at] ^= 0x40;
        EXPECT_NE(whole, hashBytes64(changed, 20, 0)) << at;
    }
    // The byte left out is a zero, so only the length can tell these two blocks apart.
    EXPECT_NE(whole, hashBytes64(block, 19, 0));
    EXPECT_NE(hashBytes64(block, 8, 0), hashBytes64(block, 16, 0));
    EXPECT_NE(whole, hashBytes64(block, 20, 1));
    // Parts hashed in turn: their order counts.
    EXPECT_NE(hashBytes64(block + 8, 12, hashBytes64(block, 8, 0)), hashBytes64(block, 8, hashBytes64(block + 8, 12, 0)));
}

TEST(HashIdTest, BuiltFromNames) {
    struct Case {
        const char* name;
        uint32_t hash;
        const char* text;
    };
    // After "#" blanks are skipped and digits read as the hash itself, wrapping at 32 bits:
    // 4294967297 is 2^32 + 1 and gives 1. Without digits the hash is 0.
    const Case cases[] = {
        {"#42", 42, ""},
        {"# 42", 42, ""},
        {"#4294967297", 1, ""},
        {"#", 0, ""},
        {"#x", 0, ""},
        {"spatial", hashName("spatial"), "spatial"},
    };
    for (const Case& c : cases) {
        HashId id(c.name);
        EXPECT_EQ(id.hash, c.hash) << c.name;
        EXPECT_STREQ(id.text, c.text) << c.name;
    }
    std::string longName(60, 'n');
    // The changed character lies past the 47 that the text keeps, so the hash has to come from the
    // full name.
    longName[59] = 'z';
    HashId id(longName.c_str());
    EXPECT_EQ(stringLength(id.text), 47u);
    EXPECT_EQ(id.hash, hashName(longName.c_str()));
    EXPECT_EQ(HashId("#1234"), [] { HashId h; h.hash = 1234; return h; }());
}

TEST(NamedIdTest, HashesAtConstruction) {
    NamedId collective("Collective");
    EXPECT_EQ(collective.id, hashName("Collective"));
    EXPECT_STREQ(collective.name.text, "Collective");
    // 32 characters need 33 bytes with the NUL, one more than the buffer has.
    EXPECT_FATAL(NamedId(std::string(32, 'q').c_str()),
                 "copyName: Name '" + std::string(32, 'q') + "' doesn't fit into buffer of length: 32");
}

TEST(NamedIdTest, ItsTextNamesItsHashInReports) {
    // This name must not be made into a NamedId anywhere in the test program, or its hash would be
    // known.
    EXPECT_EQ(knownName(hashName("NamedIdTest-never-made")), nullptr);
    const NamedId made("NamedIdTest-made");
    EXPECT_STREQ(knownName(made), "NamedIdTest-made");
    // A HashId is no constant: its text is not noted.
    EXPECT_EQ(knownName(HashId("HashIdTest-not-a-constant").hash), nullptr);
}

TEST(CString, BoundedCopies) {
    char buffer[32];
    // Filled with 'x' so that a missing NUL shows.
    std::memset(buffer, 'x', sizeof(buffer));
    CopyResult r = copyBounded(buffer, "abc", 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(r.length, 0u);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(copyBounded(buffer, "", 1).complete);
    // Four bytes hold three characters and the NUL; length counts the characters copied, not those
    // asked for.
    r = copyBounded(buffer, "abcdef", 4);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(r.length, 3u);
    EXPECT_FALSE(r.complete);
    r = copyBounded(buffer, "abc", 4);
    EXPECT_TRUE(r.complete);

    copyName(buffer, std::string(31, 'a').c_str(), 32);
    EXPECT_EQ(stringLength(buffer), 31u);
    copyName(buffer, nullptr, 32);
    EXPECT_STREQ(buffer, "");
    EXPECT_FATAL(copyName(buffer, std::string(32, 'a').c_str(), 32),
                 "copyName: Name '" + std::string(32, 'a') + "' doesn't fit into buffer of length: 32");

    copyBytes(buffer, "ab\0cd", 5);
    // Six bytes are compared: the five copied, past the NUL among them, and a NUL after them.
    EXPECT_EQ(std::memcmp(buffer, "ab\0cd\0", 6), 0);
}

TEST(CString, Appends) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    char* end = buffer + sizeof(buffer);
    EXPECT_EQ(appendBounded(end, end, "abc"), 0u);
    EXPECT_EQ(appendBounded(end - 1, end, "abc"), 0u);
    EXPECT_EQ(end[-1], '\0');
    // Eight bytes take seven of the ten characters and the NUL; the return value is the number
    // appended.
    EXPECT_EQ(appendBounded(buffer, end, "abcdefghij"), 7u);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(appendCharBounded(buffer + 6, end, 'Z'), 1u);
    EXPECT_STREQ(buffer, "abcdefZ");
    // Position 7 is the last byte and holds the NUL, so the character is refused and the text
    // stays.
    EXPECT_EQ(appendCharBounded(buffer + 7, end, 'Q'), 0u);
    EXPECT_STREQ(buffer, "abcdefZ");
}

TEST(CString, ComparesAndSearches) {
    EXPECT_TRUE(equalNames("abc", "abc"));
    EXPECT_FALSE(equalNames("abc", "abcd"));
    EXPECT_TRUE(equalPrefix("abcx", "abcy", 3));
    EXPECT_TRUE(equalFourCC("RIFFx", "RIFFy"));
    // The first character goes into the highest byte, and missing ones count as zero.
    EXPECT_EQ(packFourCC("ab"), 0x61620000u);
    EXPECT_EQ(packFourCC(""), 0u);
    EXPECT_EQ(packFourCC("RIFF"), 0x52494646u);
    // Later bytes are sign-extended over the ones before them.
    EXPECT_EQ(packFourCC("\x90\x90"), 0xFF900000u);
    EXPECT_TRUE(startsWith("textures/a.png", "textures/"));
    EXPECT_FALSE(startsWith("te", "tex"));
    EXPECT_TRUE(endsWith("a.png", ".png"));
    EXPECT_FALSE(endsWith("png", ".png"));
    EXPECT_TRUE(endsWith("a.png", 5, ".png"));
    EXPECT_FALSE(containsText("", ""));
    EXPECT_TRUE(containsText("abc", ""));
    EXPECT_TRUE(containsText("abc", "bc"));
    EXPECT_FALSE(containsText("abc", "cd"));
    EXPECT_EQ(findChar("abc", 'c'), 2);
    EXPECT_EQ(findChar("abc", 'x'), -1);
    EXPECT_EQ(findChar("abc", '\0'), -1);
}

TEST(CString, CharacterClasses) {
    for (int c : {9, 10, 13, 32}) EXPECT_TRUE(isBlankChar(c)) << c;
    // Vertical tab (11) and form feed (12) are not blanks here, unlike in the C library's isspace.
    for (int c : {11, 12, 0, int('a'), 160}) EXPECT_FALSE(isBlankChar(c)) << c;
    EXPECT_FALSE(isBlankCharAscii(160));
    EXPECT_TRUE(isBlankCharAscii(' '));
    EXPECT_EQ(skipBlanks(" \t\r\nx"), 4u);
}

TEST(CString, NumberParsers) {
    test::LogCapture capture;
    uint8_t u8 = 7;
    // Parsers return how many characters they read, leading blanks included, and store the value
    // through the second argument.
    EXPECT_EQ(parseUInt8("255", u8), 3u);
    EXPECT_EQ(u8, 255);
    // All three digits are read although the value wraps to 0; the overflow shows only in the log.
    EXPECT_EQ(parseUInt8("256", u8), 3u);
    EXPECT_EQ(u8, 0);
    EXPECT_TRUE(capture.contains("vell_cstring", "parseUInt8: Number too big to fit in 8-bit: 256"));
    EXPECT_EQ(parseUInt8(" \t42x", u8), 4u);
    EXPECT_EQ(u8, 42);

    uint32_t u32 = 9;
    // With no digits nothing is read, yet the old 9 is overwritten with 0.
    EXPECT_EQ(parseUInt32("x", u32), 0u);
    EXPECT_EQ(u32, 0u);
    EXPECT_EQ(parseUInt32("4294967297", u32), 10u);
    EXPECT_EQ(u32, 1u);
    uint64_t u64 = 0;
    EXPECT_EQ(parseUInt64(" 18446744073709551615", u64), 21u);
    EXPECT_EQ(u64, UINT64_MAX);

    int32_t i32 = 0;
    EXPECT_EQ(parseInt32("-17", i32), 3u);
    EXPECT_EQ(i32, -17);
    EXPECT_EQ(parseInt32("+5", i32), 0u);
    EXPECT_EQ(i32, 0);
    EXPECT_EQ(parseInt32("-2147483648", i32), 11u);
    EXPECT_EQ(i32, INT32_MIN);
    EXPECT_EQ(parseInt32("99999999999", i32), 11u);  // wraps without undefined behaviour
    // 99999999999 less 23 times 2^32 leaves 1215752191.
    EXPECT_EQ(i32, static_cast<int32_t>(99999999999ull & 0xFFFFFFFFu));

    float f = 0;
    EXPECT_EQ(parseFloat("-1.5", f), 4u);
    EXPECT_EQ(f, -1.5f);
    EXPECT_EQ(parseFloat("2.", f), 2u);
    EXPECT_EQ(f, 2.0f);
    // Exponents are not read: parsing stops at the "e" and the value is 1.
    EXPECT_EQ(parseFloat("1e5", f), 1u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(parseFloat(" 0.25 ", f), 5u);
    EXPECT_EQ(f, 0.25f);
    // The whole part is 0 and cannot carry the sign, so the minus must be kept separately from it.
    EXPECT_EQ(parseFloat("-0.5", f), 4u);
    EXPECT_EQ(f, -0.5f);
}
