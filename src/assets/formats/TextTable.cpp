/*
 * Reads the "texts" object of a JSON tree into a fixed array of decoded entries, which findText
 * searches from the front by id hash. load builds the tree and hands it to parseTexts, which first
 * notes the members it will not read and then fills slots in document order. The count is not
 * reset between parses, so a second parse into the same table adds to it, and an earlier entry
 * wins over a later one with the same id.
 */
#include "assets/formats/TextTable.h"

#include "core/DataStream.h"
#include "core/DataTree.h"

#include <utf8.h>

#include <cstring>

namespace vell {

// Holds room for all kMaxTextEntries texts whatever the count. The table owns it through a
// pointer, so a swap moves no texts.
struct TextTable::Table {
    TextEntry entries[kMaxTextEntries];
    uint32_t count;
};

namespace {

// The attribute's text, or null when it is absent or not a string (a number or an object where
// a text belongs reads as no text rather than stopping the game).
const char* stringAttribute(DataTree& tree, DataNode* parent, const char* name) {
    DataNode* node = tree.findAttribute(parent, name);
    if (node == nullptr || !tree.isConvertible(node, DataKindString)) return nullptr;
    return tree.getString(node);
}

// Null for a platform without a variant; its entries then have only "text" to read.
const char* variantName(uint32_t platform) {
    switch (platform) {
    case kTextPlatformMobile: return "text-mobile";
    case kTextPlatformDesktop:
    case kTextPlatformPC: return "text-pc";
    default: return nullptr;
    }
}

}  // namespace

// The parentheses zero the table; without them count would start undefined.
TextTable::TextTable() : table_(new Table()) {}

// Defined here because unique_ptr can delete a Table only where the type is complete.
TextTable::~TextTable() = default;

bool TextTable::load(const DataStream& stream, const char* name, uint32_t platform) {
    std::unique_ptr<DataTree> tree(DataTree::createFromFile(stream, name));
    if (tree == nullptr) return false;
    parseTexts(*tree, platform);
    return true;
}

void TextTable::parseTexts(DataTree& tree, uint32_t platform) {
    DataNode* texts = tree.findObject(tree.root(), "texts");
    if (texts == nullptr) {
        std::string note = "holds no \"texts\" object, so the table has no entries (a table is {\"texts\": "
                           "{\"entry\": {\"id\": ..., \"text\": ...}, ...}})";
        // Tells a "texts" of the wrong kind apart from a missing one, for which the first object
        // found instead is named.
        if (tree.findAttribute(tree.root(), "texts") != nullptr) {
            note = "has \"texts\" but not as an object, so the table has no entries";
        } else if (DataNode* first = tree.firstObject(tree.root()); first != nullptr) {
            note += "; its \"" + std::string(tree.objectName(first)) + "\" is not read";
        }
        notes_.push_back(note);
        return;
    }
    // Members of "texts" that are not entries: named one by one up to the bound, then counted.
    uint32_t strays = 0;
    for (DataNode* member = tree.firstObject(texts); member != nullptr; member = tree.nextObject(member)) {
        if (std::strcmp(tree.objectName(member), "entry") == 0) continue;
        // The + 1 keeps the final place for the summary below: starting without notes and with a
        // bound of 4, three members are named and the rest counted.
        if (notes_.size() + 1 < kMaxTextTableNotes)
            notes_.push_back("has \"" + std::string(tree.objectName(member)) +
                             "\" in \"texts\", which is not read: entries are named \"entry\"");
        else
            ++strays;
    }
    for (DataNode* member = tree.firstAttribute(texts); member != nullptr; member = tree.nextAttribute(member)) {
        if (notes_.size() + 1 < kMaxTextTableNotes)
            notes_.push_back("has \"" + std::string(tree.attributeName(member)) +
                             "\" in \"texts\", which is not read: an entry is an object named \"entry\"");
        else
            ++strays;
    }
    if (strays > 0)
        notes_.push_back("has " + std::to_string(strays) + " more members in \"texts\" that are not read as entries");
    const char* variant = variantName(platform);
    for (DataNode* node = tree.findObject(texts, "entry"); node != nullptr && table_->count < kMaxTextEntries;
         node = tree.nextObjectNamed(node, "entry")) {
        // The slot is taken before the id is read, so after a first parse an entry's index is its
        // position among the "entry" objects.
        TextEntry& entry = table_->entries[table_->count++];
        const char* id = stringAttribute(tree, node, "id");
        if (id == nullptr) continue;
        entry.id.set(id);
        const char* text = stringAttribute(tree, node, "text");
        // A plain "text" wins over the variant: with "text": "Hi" and "text-pc": "Hello" the
        // desktop shows "Hi". If neither is there, the entry keeps a text of length 0 and is still
        // found by its id.
        if (text == nullptr && variant != nullptr) text = stringAttribute(tree, node, variant);
        if (text != nullptr) decodeUtf8Text(text, entry.text);
    }
}

const LocalizedText* TextTable::findText(const HashId& id) const {
    for (uint32_t i = 0; i < table_->count; ++i)
        if (table_->entries[i].id.hash == id.hash) return &table_->entries[i].text;
    return nullptr;
}

uint32_t TextTable::count() const {
    return table_->count;
}

// The index is not checked; callers keep it below count().
const TextEntry& TextTable::entry(uint32_t index) const {
    return table_->entries[index];
}

void decodeUtf8Text(const char* text, LocalizedText& out) {
    const char* begin = text;
    // Bounds the loop to valid UTF-8, which the unchecked decoder below relies on. The three bytes
    // of "é!" give length 2 and a 0 in codePoints[2].
    const char* end = utf8::find_invalid(begin, begin + std::strlen(text));
    uint32_t length = 0;
    for (const char* it = begin; it != end && length < kMaxTextCodePoints - 1; ++length)
        out.codePoints[length] = utf8::unchecked::next(it);
    out.codePoints[length] = 0;
    out.length = length;
}

}  // namespace vell
