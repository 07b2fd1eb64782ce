#pragma once
// A table of localised texts read from a JSON document: each entry has an id and a text (or a
// mobile and a desktop variant), decoded from UTF-8 to code points once, when the table is read.
// The text asset wraps one table.
//
// {"texts": {"entry": {"id": "hello", "text": "Hi"}, "entry": {"id": "#42", "text-pc": "..."}}}

#include "assets/formats/FormatLimits.h"
#include "core/HashId.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vell {

class DataStream;
class DataTree;

// Platform indices of the engine's system information that choose a text variant.
inline constexpr uint32_t kTextPlatformMobile = 1;   // "ios": reads "text-mobile"
inline constexpr uint32_t kTextPlatformDesktop = 2;  // "osx", this build: reads "text-pc"
inline constexpr uint32_t kTextPlatformPC = 4;       // "pc": reads "text-pc"

// One decoded text: its code points followed by a 0.
struct LocalizedText {
    uint32_t codePoints[kMaxTextCodePoints];
    uint32_t length;  // code points before the terminating 0
};

struct TextEntry {
    HashId id;
    LocalizedText text;
};

class TextTable {
public:
    // An empty table: every id and text empty, no entries. Allocates the whole table at once.
    TextTable();
    ~TextTable();
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;

    // Parses the stream as a JSON document (name is used in messages) and reads its entries.
    // False, table untouched, when the stream is not a JSON document.
    bool load(const DataStream& stream, const char* name, uint32_t platform = kTextPlatformDesktop);
    // Reads the entries of the tree's "texts" object into the next free slots. An "entry" takes
    // a slot whether or not it has an id; entries past kMaxTextEntries are ignored. What it finds
    // where entries belong but cannot read as entries is kept in notes().
    void parseTexts(DataTree& tree, uint32_t platform = kTextPlatformDesktop);
    // What the reader passed over, each a sentence for a report about the table's file: no
    // "texts" object, or members of it other than "entry" (at most kMaxTextTableNotes).
    const std::vector<std::string>& notes() const { return notes_; }

    // Exchanges the entries and notes with other's (a table read again takes the place of the old).
    void swap(TextTable& other) {
        table_.swap(other.table_);
        notes_.swap(other.notes_);
    }

    // The text of the first entry whose id hash equals id's; null when there is none.
    const LocalizedText* findText(const HashId& id) const;

    uint32_t count() const;
    const TextEntry& entry(uint32_t index) const;

private:
    struct Table;
    std::unique_ptr<Table> table_;
    std::vector<std::string> notes_;
};

// Decodes the valid UTF-8 prefix of a NUL-terminated text into out: everything from the first
// invalid byte on is dropped, and so is everything past kMaxTextCodePoints - 1 code points.
void decodeUtf8Text(const char* text, LocalizedText& out);

}  // namespace vell
