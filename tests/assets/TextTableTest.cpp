// Text tables: ids and "#" hashes, text variants, slots of id-less entries, UTF-8 cut at the first
// invalid byte, and the table's limits. Fixtures come from tests/fixtures/text/make_text_fixtures.py.

#include "TestSupport.h"

#include "assets/formats/TextTable.h"
#include "core/DataStream.h"
#include "core/FileStream.h"
#include "core/Hash.h"
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vell;

namespace {

// A missing fixture is reported with EXPECT, since ASSERT can't be used in a function that returns
// a value.
std::unique_ptr<FileStream> readFixture(const std::string& name) {
    auto data = readFileData(test::fixturePath(name).c_str());
    EXPECT_NE(data, nullptr) << name;
    return std::make_unique<FileStream>(std::move(data));
}

// Null and an empty text both come back as an empty list, so tests that must tell them apart check
// findText for null first.
std::vector<uint32_t> codePoints(const LocalizedText* text) {
    if (text == nullptr) return {};
    // A zero follows the last code point, so the array needs one place more than length.
    EXPECT_EQ(text->codePoints[text->length], 0u);
    return std::vector<uint32_t>(text->codePoints, text->codePoints + text->length);
}

// Widens each byte to a code point, which is right only for ASCII, where the two are equal.
std::vector<uint32_t> ascii(const char* text) {
    return std::vector<uint32_t>(text, text + std::strlen(text));
}

class TextTableFile : public ::testing::Test {
protected:
    void load(uint32_t platform) {
        // A new table for each load, so a test can load again for another platform without
        // leftovers.
        table = std::make_unique<TextTable>();
        auto stream = readFixture("text/texts.json");
        ASSERT_TRUE(table->load(*stream, "texts.json", platform));
    }
    std::vector<uint32_t> find(const char* id) const { return codePoints(table->findText(HashId(id))); }

    std::unique_ptr<TextTable> table;
};

TEST_F(TextTableFile, FindsTextsByIdAndHash) {
    load(kTextPlatformDesktop);
    const LocalizedText* hello = table->findText(HashId("hello"));
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->length, 2u);
    EXPECT_EQ(codePoints(hello), (std::vector<uint32_t>{72, 105}));

    // An id can be a bare hash: entry 4 has no id text, and a HashId with only its hash set by
    // hand finds it.
    HashId raw;
    raw.hash = 42;
    EXPECT_EQ(codePoints(table->findText(raw)), ascii("forty-two"));
    EXPECT_EQ(table->entry(4).id.text[0], '\0');
    EXPECT_EQ(table->entry(4).id.hash, 42u);

    EXPECT_EQ(find("twice"), ascii("first"));
    EXPECT_EQ(table->findText(HashId("missing")), nullptr);
    // These take two, three and four bytes in UTF-8, yet each must become a single element.
    EXPECT_EQ(find("wide"), (std::vector<uint32_t>{0xE9, 0x20AC, 0x1F600}));
}

TEST_F(TextTableFile, ChoosesTheVariantOfThePlatform) {
    struct Case {
        uint32_t platform;
        const char* both;
        const char* mobileOnly;
        const char* pcOnly;
    };
    // An empty expectation stands for an entry whose text is empty: it does not borrow the variant
    // of another platform, so "pc-only" reads as nothing on mobile.
    const Case cases[] = {
        {kTextPlatformDesktop, "plain", "", "desk"},
        {kTextPlatformPC, "plain", "", "desk"},
        {kTextPlatformMobile, "plain", "phone", ""},
        {0, "plain", "", ""},  // no variant for this platform: only "text" is read
        {3, "plain", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        load(c.platform);
        EXPECT_EQ(find("both"), ascii(c.both));
        // The entry exists even when its variant is missing.
        ASSERT_NE(table->findText(HashId("mobile-only")), nullptr);
        EXPECT_EQ(find("mobile-only"), ascii(c.mobileOnly));
        EXPECT_EQ(find("pc-only"), ascii(c.pcOnly));
    }
}

TEST_F(TextTableFile, AnEntryWithoutIdKeepsItsSlot) {
    load(kTextPlatformDesktop);
    EXPECT_EQ(table->count(), 13u);
    // The entry without an id still takes index 5, with hash 0 and no text, so that "twice" stays
    // at index 6.
    const TextEntry& idless = table->entry(5);
    EXPECT_EQ(idless.id.hash, 0u);
    EXPECT_EQ(idless.text.length, 0u);
    EXPECT_EQ(table->entry(6).id.hash, hashName("twice"));
}

TEST_F(TextTableFile, LongIdsKeep47CharactersAndHashWhole) {
    load(kTextPlatformDesktop);
    // One character more than the stored text holds. The hash covers all 48, so the full id is
    // still found although entry.id.text is cut to 47.
    const std::string id(48, 'x');
    const TextEntry& entry = table->entry(9);
    EXPECT_EQ(std::string(entry.id.text), id.substr(0, 47));
    EXPECT_EQ(entry.id.hash, hashName(id.c_str()));
    EXPECT_EQ(codePoints(table->findText(HashId(id.c_str()))), ascii("long id"));
}

TEST_F(TextTableFile, InvalidUtf8CutsTheText) {
    load(kTextPlatformDesktop);
    EXPECT_EQ(find("broken"), ascii("abc"));
}

// An id or text that is not a string reads as absent instead of stopping the game.
TEST_F(TextTableFile, NonStringValuesReadAsAbsent) {
    load(kTextPlatformDesktop);
    EXPECT_EQ(table->entry(11).id.hash, 0u);
    EXPECT_EQ(table->entry(11).text.length, 0u);
    // The entry itself must exist; only its text is empty.
    ASSERT_NE(table->findText(HashId("numeric-text")), nullptr);
    EXPECT_EQ(find("numeric-text"), std::vector<uint32_t>{});
}

TEST(TextTable, DecodesUtf8Prefixes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<uint32_t> expected;
    };
    // Decoding stops at the first bad sequence and drops what follows, even a valid 'b'. E2 82
    // lacks its third byte, C0 AF spells '/' in two bytes, ED A0 80 would be U+D800 and F4 90 80
    // 80 U+110000. The literals are split where a hex escape would otherwise take the next letter
    // as a digit.
    const Case cases[] = {
        {"empty", "", {}},
        {"cut sequence", "ab\xE2\x82", {'a', 'b'}},
        {"overlong", "a\xC0\xAF" "b", {'a'}},
        {"surrogate", "a\xED\xA0\x80", {'a'}},
        {"above U+10FFFF", "a\xF4\x90\x80\x80", {'a'}},
        {"stray continuation", "\x80" "abc", {}},
        {"four bytes", "\xF0\x9F\x98\x80!", {0x1F600, '!'}},
    };
    // Static, because the struct holds its whole code point array, too much to put on the stack
    // lightly.
    static LocalizedText text;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with nonzero bytes so that the length and the closing zero must be written by the
        // decoder and can't be left from the case before.
        std::memset(&text, 0xFF, sizeof(text));
        decodeUtf8Text(c.bytes.c_str(), text);
        EXPECT_EQ(codePoints(&text), c.expected);
    }
}

// Past the limits nothing is written beyond the table: entries after the 256th are ignored and a
// text keeps its first 4095 code points.
TEST(TextTable, StaysWithinItsLimits) {
    TextTable table;
    auto stream = readFixture("text/limits.json");
    ASSERT_TRUE(table.load(*stream, "limits.json"));
    EXPECT_EQ(table.count(), kMaxTextEntries);
    EXPECT_EQ(codePoints(table.findText(HashId("e255"))), ascii("entry 255"));
    // Numbering starts at 0, so "e255" is the 256th and last entry kept and "e256" the first one
    // ignored.
    EXPECT_EQ(table.findText(HashId("e256")), nullptr);

    const LocalizedText* longText = table.findText(HashId("e1"));
    ASSERT_NE(longText, nullptr);
    // The last place belongs to the closing zero. The repeated character takes two bytes in UTF-8,
    // so the limit counts code points, not bytes.
    EXPECT_EQ(longText->length, kMaxTextCodePoints - 1);
    EXPECT_EQ(codePoints(longText), std::vector<uint32_t>(kMaxTextCodePoints - 1, 0xE9));
}

TEST(TextTable, RejectsADocumentThatIsNotJson) {
    test::LogCapture capture;
    const char text[] = "{\"texts\": {\"entry\": {\"id\": \"a\"";
    // The size leaves out the literal's closing zero. The text is 30 characters long, so the error
    // is reported one past its end, at column 31.
    StaticDataStream stream(text, sizeof(text) - 1);
    TextTable table;
    EXPECT_FALSE(table.load(stream, "cut.json"));
    EXPECT_TRUE(capture.contains("JSONDataTree", "JSON parse error in cut.json at line 1, column 31")) << capture.size();
    EXPECT_EQ(table.count(), 0u);
}

// What sits where entries belong but is no entry is noted for a report: each stray key by name up
// to the bound, the rest counted; a table as documented has no notes.
TEST(TextTable, NotesWhatItCannotReadAsEntries) {
    std::string many = "{\"texts\": {";
    // Six stray members before one real entry: three are named and the other 6 - 3 = 3 are only
    // counted.
    for (int i = 0; i < 6; ++i) many += "\"item" + std::to_string(i) + "\": {},";
    many += "\"entry\": {\"id\": \"a\", \"text\": \"b\"}}}";
    struct Case {
        std::string text;
        std::vector<std::string> notes;
    };
    // Each case loads successfully, as notes are not errors. A member called "entry" that is no
    // object gets a different note from one with another name.
    const Case cases[] = {
        {R"({"texts": {"entry": {"id": "a", "text": "b"}}})", {}},
        {R"({"strings": {"entry": {"id": "a", "text": "b"}}})",
         {"holds no \"texts\" object, so the table has no entries (a table is {\"texts\": {\"entry\": {\"id\": ..., "
          "\"text\": ...}, ...}}); its \"strings\" is not read"}},
        {R"({"texts": [{"id": "a", "text": "b"}]})", {"has \"texts\" but not as an object, so the table has no entries"}},
        {R"({"texts": {"Entry": {"id": "a", "text": "b"}, "entry": "c"}})",
         {"has \"Entry\" in \"texts\", which is not read: entries are named \"entry\"",
          "has \"entry\" in \"texts\", which is not read: an entry is an object named \"entry\""}},
        {many,
         {"has \"item0\" in \"texts\", which is not read: entries are named \"entry\"",
          "has \"item1\" in \"texts\", which is not read: entries are named \"entry\"",
          "has \"item2\" in \"texts\", which is not read: entries are named \"entry\"",
          "has 3 more members in \"texts\" that are not read as entries"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StaticDataStream stream(c.text.data(), uint32_t(c.text.size()));
        TextTable table;
        ASSERT_TRUE(table.load(stream, "t.json"));
        EXPECT_EQ(table.notes(), c.notes);
        // The bound has to cover the closing count too: the last case has three names and one
        // count, four notes.
        EXPECT_LE(table.notes().size(), kMaxTextTableNotes);
    }
}

TEST(TextTable, MissingTextsGiveAnEmptyTable) {
    const char text[] = "{\"entries\": {\"entry\": {\"id\": \"a\", \"text\": \"b\"}}}";
    StaticDataStream stream(text, sizeof(text) - 1);
    TextTable table;
    // Valid JSON without "texts" is a success with no entries, unlike the cut document above,
    // which fails.
    EXPECT_TRUE(table.load(stream, "other.json"));
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.findText(HashId("a")), nullptr);
}

}  // namespace
