#include "core/properties/PropertyContainer.h"

#include "core/CString.h"
#include "core/DataTree.h"
#include "core/Exception.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "core/Mutex.h"
#include "core/NamePath.h"
#include "core/RecordBlocks.h"
#include "core/TextForms.h"
#include "core/properties/PropertyDefinitions.h"
#include "core/properties/PropertyImportPlace.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <new>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace vell {

namespace {

const char* const kModule = "PropertyContainer";

// The text an id is written as: its own when that names it, else "#" and the hash, so that ids
// read from "#n" and ids whose text was cut come back with the same hash.
const char* hashIdText(const HashId& id, char (&buffer)[16]) {
    if (hashName(id.text) == id.hash) return id.text;
    std::snprintf(buffer, sizeof(buffer), "#%u", id.hash);
    return buffer;
}

// List items are read trimmed, and an empty piece is skipped while a blank one is an empty item:
// an item with no text is written as one blank so that it reads back.
std::string hashIdListText(const HashIdList& ids) {
    std::string text;
    char buffer[16];
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) text += ';';
        const char* item = hashIdText(ids[i], buffer);
        text += item[0] != '\0' ? item : " ";
    }
    return text;
}

std::string stringListText(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ';';
        text += items[i].empty() ? std::string(" ") : items[i];
    }
    return text;
}

// Vector and list numbers are written in the shortest form that reads back as the same float, so
// that exported values compare equal to what they were (six significant digits do not).
void appendExactNumber(std::string& text, float value) {
    char buffer[32];
    text.append(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
}

std::string floatsText(std::initializer_list<float> values) {
    std::string text;
    for (float value : values) {
        if (!text.empty()) text += ',';
        appendExactNumber(text, value);
    }
    return text;
}

std::string itemText(float value) { return floatsText({value}); }
std::string itemText(const Vector2& value) { return floatsText({value.x, value.y}); }
std::string itemText(const Vector3& value) { return floatsText({value.x, value.y, value.z}); }
std::string itemText(const Vector4& value) { return floatsText({value.x, value.y, value.z, value.w}); }
std::string itemText(const Quaternion& q) { return floatsText({q.x, q.y, q.z, q.w}); }

template <typename T>
std::string listText(const std::vector<T>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ';';
        text += itemText(values[i]);
    }
    return text;
}

bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void assignTrimmed(std::string& out, const char* text) {
    const char* begin = text;
    while (isTrimmed(*begin)) ++begin;
    const char* end = begin + stringLength(begin);
    while (end > begin && isTrimmed(end[-1])) --end;
    out.assign(begin, end);
}

template <typename List, typename Parse>
void importList(List& list, const char* text, Parse parse) {
    List parsed;
    parse(text, parsed);
    list.swap(parsed);
}

// A number of the document that is whole (and within 2^63), read as the file writes it: single
// precision would take 5.0000001 for 5.
bool wholeNumber(DataTree& tree, DataNode* node, int64_t& out) {
    double value = 0.0;
    tree.getDouble(node, value);
    if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) >= 9.2e18) return false;
    out = static_cast<int64_t>(value);
    return true;
}

// A value that is not of a property's kind as reports show it: a text quoted (cut to 40 bytes),
// true, false and finite numbers as the file writes them, any other kind by its name.
std::string describeValue(DataTree& tree, DataNode* node) {
    if (tree.isConvertible(node, DataKindString)) {
        const std::string text = tree.getString(node);
        return "\"" + (text.size() > 40 ? text.substr(0, 40) + "..." : text) + "\"";
    }
    if (tree.isConvertible(node, DataKindBool)) {
        bool value = false;
        tree.getBool(node, value);
        return value ? "true" : "false";
    }
    if (tree.isConvertible(node, DataKindFloat)) {
        double value = 0.0;
        tree.getDouble(node, value);
        int64_t whole = 0;
        if (wholeNumber(tree, node, whole)) return std::to_string(whole);
        char buffer[32];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
    }
    return describeKind(tree, node);
}

// Integer properties take whole numbers in their range only: the tree's getters would wrap -5 into
// a large uint and cut 1.5 to 1. A uint may also be written as a text of digits.
bool isWhole(uint32_t type, DataTree& tree, DataNode* node) {
    if (type != PropertyInt && type != PropertyUInt) return true;
    if (tree.isConvertible(node, DataKindString)) {
        const char* text = tree.getString(node);
        const char* begin = text + skipBlanks(text);
        uint64_t value = 0;
        const auto [end, error] = std::from_chars(begin, begin + stringLength(begin), value);
        return error == std::errc() && value <= UINT32_MAX && end[skipBlanks(end)] == '\0';
    }
    int64_t value = 0;
    if (!wholeNumber(tree, node, value)) return false;
    return type == PropertyUInt ? value >= 0 && value <= UINT32_MAX : value >= INT32_MIN && value <= INT32_MAX;
}

// The shared value equal to a heap value: the empty value of its type, or the shared copy of an
// id or a short text list; null for inline values and for the others.
const void* sharedEqual(uint32_t type, const PropertyValue& value) {
    if (!isHeapPropertyType(type)) return nullptr;
    if (isEmptyValue(type, value)) return sharedEmptyValue(type);
    if (type == PropertyHashId || type == PropertyAssetRef) return sharedIdValue(value.hashId());
    if (type == PropertyStringArray) return sharedStringListValue(value.stringList());
    return nullptr;
}

// The kept block of values equal to values (a layout's count of them, with those shared bits), or
// null: a block is kept the second time alike values ask, while there is room. Blocks are kept
// for good, like the layouts they follow, and only read.
const PropertyValue* keptBlock(const void* layout, uint32_t shared, const PropertyValue* values, uint32_t count) {
    struct Block {
        const void* layout;
        uint32_t shared;
        uint32_t count;
        size_t hash;
        const PropertyValue* values;
    };
    struct Hash {
        size_t operator()(const Block& block) const { return block.hash; }
    };
    struct Same {
        bool operator()(const Block& a, const Block& b) const {
            return a.layout == b.layout && a.shared == b.shared && a.count == b.count &&
                   std::memcmp(a.values, b.values, a.count * sizeof(PropertyValue)) == 0;
        }
    };
    struct Kept {
        Mutex mutex;
        std::unordered_set<Block, Hash, Same> blocks;
        // The hashes of blocks read once, by their hash's place.
        size_t candidates[kSharedPropertyValueCandidates] = {};
        size_t bytes = 0;
    };
    static Kept* const kept = new Kept();
    const uint32_t bytes = count * uint32_t(sizeof(PropertyValue));
    Block key{layout, shared, count, 0, values};
    key.hash = size_t(hashBytes64(values, bytes, reinterpret_cast<uintptr_t>(layout) ^ (uint64_t(shared) << 8 | count)));
    MutexLock hold(kept->mutex);
    const auto found = kept->blocks.find(key);
    if (found != kept->blocks.end()) return found->values;
    size_t& candidate = kept->candidates[key.hash % kSharedPropertyValueCandidates];
    if (candidate != key.hash) {
        candidate = key.hash;
        return nullptr;
    }
    if (kept->bytes + bytes > kMaxSharedPropertyValueBytes) return nullptr;
    auto* copy = new PropertyValue[count];
    std::copy(values, values + count, copy);
    key.values = copy;
    kept->blocks.insert(key);
    kept->bytes += bytes;
    return copy;
}

}  // namespace

// One bit of shared_ a slot.
static_assert(kMaxProperties <= 32);

// A block of count zero values from the blocks of records: a scene loads its components' value
// blocks one by one, small and many.
static PropertyValue* takeValueBlock(uint32_t count) {
    auto* block = static_cast<PropertyValue*>(takeBlockRecord(count * sizeof(PropertyValue)));
    for (uint32_t i = 0; i < count; ++i) new (&block[i]) PropertyValue();
    return block;
}

static void freeValueBlock(PropertyValue* block, uint32_t count) {
    static_assert(std::is_trivially_destructible_v<PropertyValue>);
    freeBlockRecord(block, count * sizeof(PropertyValue));
}

PropertyContainer::~PropertyContainer() {
    clear();
    if (capacity_ != 0) freeValueBlock(values_, capacity_);
    freeBlockRecord(listeners_, listenerRoom_ * sizeof(ListenerEntry));
}

const PropertyContainer::Layout* PropertyContainer::keptLayout(const Layout& layout) {
    struct Hash {
        size_t operator()(const Layout* layout) const {
            size_t hash = layout->count;
            for (uint32_t i = 0; i < layout->count; ++i)
                hash = hash * 31 + std::hash<const void*>()(layout->sets[i]) * 7 + layout->ends[i];
            return hash;
        }
    };
    struct Same {
        bool operator()(const Layout* a, const Layout* b) const { return *a == *b; }
    };
    struct Kept {
        Mutex mutex;
        std::unordered_set<const Layout*, Hash, Same> layouts;
    };
    // Made once and never destroyed, like the layouts it keeps: a layout names its sets only by
    // address and counts, so one kept past its sets is never wrong for a later set at that place
    // with that count.
    static Kept* const kept = new Kept();
    MutexLock hold(kept->mutex);
    const auto found = kept->layouts.find(&layout);
    if (found != kept->layouts.end()) return *found;
    if (kept->layouts.size() >= kMaxSharedPropertyLayouts) return nullptr;
    const Layout* copy = new Layout(layout);
    kept->layouts.insert(copy);
    return copy;
}

void PropertyContainer::setLayout(const Layout* layout) {
    if (ownsLayout_) delete layout_;
    ownsLayout_ = false;
    layout_ = nullptr;
    if (layout == nullptr || layout->count == 0) return;
    layout_ = keptLayout(*layout);
    if (layout_ == nullptr) {
        layout_ = new Layout(*layout);
        ownsLayout_ = true;
    }
}

void PropertyContainer::clear() {
    if (sharesBlock()) values_ = nullptr;
    for (uint32_t i = 0; i < count_ && values_ != nullptr; ++i) {
        const uint32_t type = definitionAt(i).type;
        if (isHeapPropertyType(type) && (shared_ >> i & 1u) == 0) freeValue(type, values_[i].storage);
        values_[i] = PropertyValue();
    }
    count_ = 0;
    shared_ = 0;
    setLayout(nullptr);
}

const PropertyDefinition& PropertyContainer::definitionAt(uint32_t index) const {
    const Layout& layout = *layout_;
    uint32_t set = 0, start = 0;
    while (index >= layout.ends[set]) start = layout.ends[set++];
    return layout.sets[set]->definition(index - start);
}

void PropertyContainer::ownValue(uint32_t index) {
    if (sharesBlock()) ownBlock();
    const uint32_t type = definitionAt(index).type;
    PropertyValue& value = values_[index];
    PropertyValue shared;
    shared.storage = value.storage;
    value.storage = allocateValue(type);
    copyValue(type, value, shared);
    shared_ &= ~(1u << index);
}

void PropertyContainer::shareValue(uint32_t index, const void* value) {
    if (sharesBlock()) ownBlock();
    if ((shared_ >> index & 1u) == 0) freeValue(definitionAt(index).type, values_[index].storage);
    // Shared values are only read: every writer gets the value through ownValue first.
    values_[index].storage = const_cast<void*>(value);
    shared_ |= 1u << index;
}

void PropertyContainer::shareWhereEqual(uint32_t index) {
    if ((shared_ >> index & 1u) != 0) return;
    if (const void* shared = sharedEqual(definitionAt(index).type, values_[index])) shareValue(index, shared);
}

void PropertyContainer::ownBlock() {
    // Every heap value of a kept block is a shared one, so the copy's pointers are as good.
    PropertyValue* block = takeValueBlock(count_);
    std::copy(values_, values_ + count_, block);
    values_ = block;
    capacity_ = count_;
}

void PropertyContainer::shareBlockWhereEqual() {
    if (count_ == 0 || sharesBlock() || ownsLayout_ || layout_ == nullptr) return;
    for (uint32_t i = 0; i < count_; ++i)
        if ((shared_ >> i & 1u) == 0 && isHeapPropertyType(definitionAt(i).type)) return;
    const PropertyValue* kept = keptBlock(layout_, shared_, values_, count_);
    if (kept == nullptr) return;
    freeValueBlock(values_, capacity_);
    values_ = const_cast<PropertyValue*>(kept);
    capacity_ = 0;
}

void PropertyContainer::releaseValues() {
    if (sharesBlock()) {
        values_ = nullptr;
        return;
    }
    for (uint32_t i = 0; i < count_; ++i) {
        const uint32_t type = definitionAt(i).type;
        if (isHeapPropertyType(type) && (shared_ >> i & 1u) == 0) freeValue(type, values_[i].storage);
    }
    freeValueBlock(values_, capacity_);
    values_ = nullptr;
    capacity_ = 0;
}

void PropertyContainer::reserve(uint32_t count) {
    if (sharesBlock()) ownBlock();
    if (count <= capacity_) return;
    if (count > kMaxProperties) fatal(kModule, "Too many properties: room for %u asked", count);
    // Values are plain records (a heap value is a pointer the container owns), so they move by copy.
    PropertyValue* block = takeValueBlock(count);
    for (uint32_t i = 0; i < count_; ++i) block[i] = values_[i];
    freeValueBlock(values_, capacity_);
    values_ = block;
    capacity_ = static_cast<uint8_t>(count);
}

void PropertyContainer::addDefinitions(const PropertyDefinitions& set) {
    if (definitionSetCount() >= kMaxDefinitionSets) fatal(kModule, "Too many property definition sets");
    if (count_ + set.count() > kMaxProperties)
        fatal(kModule, "Too many properties: %u more on %u", set.count(), count());
    reserve(count_ + set.count());
    for (uint32_t d = 0; d < set.count(); ++d) {
        const PropertyDefinition& definition = set.definition(d);
        PropertyValue& value = values_[count_];
        if (const void* shared = sharedEqual(definition.type, definition.defaultValue)) {
            value.storage = const_cast<void*>(shared);
            shared_ |= 1u << count_;
        } else {
            value.storage = allocateValue(definition.type);
            copyValue(definition.type, value, definition.defaultValue);
        }
        ++count_;
    }
    Layout next = layout_ != nullptr ? *layout_ : Layout();
    next.sets[next.count] = &set;
    next.ends[next.count++] = count_;
    setLayout(&next);
}

void PropertyContainer::addDefinitionsOf(const PropertyContainer& other) {
    for (uint32_t i = 0; i < other.definitionSetCount(); ++i) addDefinitions(other.definitionSet(i));
}

std::unique_ptr<PropertyContainer> PropertyContainer::clone() const {
    auto copy = std::make_unique<PropertyContainer>();
    copy->reserve(count_);
    copy->addDefinitionsOf(*this);
    copyValuesTo(*copy);
    return copy;
}

void PropertyContainer::copyValuesTo(PropertyContainer& other) const {
    if (count_ != other.count_) fatal(kModule, "Property count mismatch when copying");
    // A copy of a kept block in a container of the same layout (so of the same types) shares it.
    if (sharesBlock() && other.layout_ == layout_) {
        if (other.values_ == values_) return;
        other.releaseValues();
        other.values_ = values_;
        other.shared_ = shared_;
        return;
    }
    if (other.sharesBlock()) other.ownBlock();
    for (uint32_t i = 0; i < count_; ++i) {
        // Copying by this property's type into a property of another type would corrupt it.
        const PropertyDefinition& definition = definitionAt(i);
        if (definition.type != other.definitionAt(i).type)
            fatal(kModule, "Property type mismatch when copying '%s'", definition.name);
        if ((shared_ >> i & 1u) != 0) {
            other.shareValue(i, values_[i].storage);
            continue;
        }
        if ((other.shared_ >> i & 1u) != 0) other.ownValue(i);
        copyValue(definition.type, other.values_[i], values_[i]);
        other.shareWhereEqual(i);
    }
}

uint32_t PropertyContainer::findIndex(uint32_t nameHash) const {
    // Values follow the sets in order, so the first match is the earliest set's.
    uint32_t start = 0;
    for (uint32_t set = 0; set < definitionSetCount(); ++set) {
        const uint32_t found = layout_->sets[set]->indexOf(nameHash);
        if (found < layout_->ends[set] - start) return start + found;
        start = layout_->ends[set];
    }
    return count_;
}

void PropertyContainer::badIndex(uint32_t index) const {
    fatal(kModule, "Property index %u out of range (%u properties)", index, count());
}

const PropertyDefinition& PropertyContainer::definition(uint32_t index) const {
    if (index >= count_) [[unlikely]]
        badIndex(index);
    return definitionAt(index);
}

uint32_t PropertyContainer::type(uint32_t index) const {
    return definition(index).type;
}

PropertySlot PropertyContainer::slot(uint32_t index) const {
    const PropertyDefinition& d = definition(index);
    PropertySlot s;
    s.value = values_[index];
    s.type = d.type;
    s.nameHash = d.nameHash;
    s.definition = &d;
    return s;
}

const char* PropertyContainer::name(uint32_t index) const {
    return definition(index).name;
}

int32_t PropertyContainer::flags(uint32_t index) const {
    return definition(index).flags;
}

void PropertyContainer::setEnum(uint32_t index, const char* valueName) {
    PropertySlot s = slot(index);
    if (setEnumProperty(s, valueName))
        mutableValue(index) = s.value;
    else
        log(kModule, LogError, "setEnumProperty: invalid enum value: %s", valueName);
    const uint8_t changed = static_cast<uint8_t>(index);
    notifyChanged(&changed, 1);
}

const char* PropertyContainer::enumName(uint32_t index) const {
    return getEnumProperty(slot(index));
}

uint32_t PropertyContainer::enumValueCount(uint32_t index) const {
    return vell::enumValueCount(slot(index));
}

const char* const* PropertyContainer::enumValueNames(uint32_t index) const {
    return vell::enumValueNames(slot(index));
}

void PropertyContainer::addListener(void* user, PropertyListener callback) {
    if (listenerCount_ >= kMaxPropertyListeners) fatal(kModule, "Too many property event callbacks");
    if (listenerCount_ == listenerRoom_) {
        const uint32_t room = listenerRoom_ == 0 ? 1 : kMaxPropertyListeners;
        auto* grown = static_cast<ListenerEntry*>(takeBlockRecord(room * sizeof(ListenerEntry)));
        std::copy(listeners_, listeners_ + listenerCount_, grown);
        freeBlockRecord(listeners_, listenerRoom_ * sizeof(ListenerEntry));
        listeners_ = grown;
        listenerRoom_ = static_cast<uint8_t>(room);
    }
    listeners_[listenerCount_] = {user, callback};
    ++listenerCount_;
}

void PropertyContainer::removeListener(void* user, PropertyListener callback) {
    for (uint32_t i = 0; i < listenerCount_; ++i) {
        if (listeners_[i].user == user && listeners_[i].callback == callback) {
            listeners_[i] = listeners_[listenerCount_ - 1];
            --listenerCount_;
            return;
        }
    }
    fatal(kModule, "Property event callback couldn't be unregistered");
}

namespace {

PropertyContainer::OwnerHook gOwnerHook = nullptr;

}  // namespace

void PropertyContainer::setOwnerHook(OwnerHook hook) { gOwnerHook = hook; }

void PropertyContainer::notifyListeners(const uint8_t* indices, uint32_t count) {
    if (hearsOwner_ && gOwnerHook != nullptr) gOwnerHook(*this, indices, count);
    if (listenerCount_ == 0) return;
    ListenerEntry calling[kMaxPropertyListeners];
    const uint32_t callingCount = listenerCount_;
    for (uint32_t c = 0; c < callingCount; ++c) calling[c] = listeners_[c];
    for (uint32_t c = 0; c < callingCount; ++c) {
        // A callback may remove listeners; a removed one must not hear of the change.
        bool registered = false;
        for (uint32_t i = 0; i < listenerCount_ && !registered; ++i)
            registered = listeners_[i].user == calling[c].user && listeners_[i].callback == calling[c].callback;
        if (registered) calling[c].callback(calling[c].user, indices, count);
    }
}

bool PropertyContainer::propertyEquals(const PropertyContainer& other, uint32_t index) const {
    const uint32_t mine = type(index);
    if (index >= other.count_ || other.definitionAt(index).type != mine) return false;
    return valuesEqual(mine, values_[index], other.values_[index]);
}

bool PropertyContainer::isDefault(uint32_t index) const {
    const PropertyDefinition& mine = definition(index);
    return valuesEqual(mine.type, values_[index], mine.defaultValue);
}

bool PropertyContainer::equals(const PropertyContainer& other) const {
    if (count_ != other.count_) return false;
    for (uint32_t i = 0; i < count_; ++i)
        if (!propertyEquals(other, i)) return false;
    return true;
}

uint32_t PropertyContainer::exportToTree(DataTree& tree, DataNode* element, int32_t mask) const {
    for (uint32_t i = 0; i < count_; ++i) {
        if (mask != 0 && (definitionAt(i).flags & mask) == 0) continue;
        if (!isDefault(i)) exportProperty(i, tree, element);
    }
    return count_;
}

uint32_t PropertyContainer::exportDifferencesToTree(DataTree& tree, DataNode* element, const PropertyContainer& other,
                                                    int32_t mask) const {
    for (uint32_t i = 0; i < count_; ++i) {
        const PropertyDefinition& definition = definitionAt(i);
        if (mask != 0 && (definition.flags & mask) == 0) continue;
        if (propertyEquals(other, i)) continue;
        exportProperty(i, tree, element);
        // An empty list writes nothing of itself; against a non-empty one it is the empty text.
        if (isListPropertyType(definition.type) && tree.findAttribute(element, definition.name) == nullptr)
            tree.setString(element, definition.name, "");
    }
    return count_;
}

void PropertyContainer::exportProperty(uint32_t index, DataTree& tree, DataNode* element) const {
    const PropertySlot s = slot(index);
    const char* key = s.definition->name;
    const PropertyValue& v = s.value;
    tree.removeAttribute(element, key);
    char buffer[16];
    switch (s.type) {
    case PropertyBool: tree.setBool(element, key, v.boolValue); break;
    case PropertyInt: tree.setInt(element, key, v.intValue); break;
    case PropertyUInt: tree.setUInt32(element, key, v.uintValue); break;
    case PropertyEnum: tree.setString(element, key, getEnumProperty(s)); break;
    case PropertyFloat: tree.setFloat(element, key, v.floatValue); break;
    case PropertyVector2: tree.setString(element, key, itemText(v.vector2).c_str()); break;
    case PropertyVector3: tree.setString(element, key, itemText(v.vector3).c_str()); break;
    case PropertyVector4: tree.setString(element, key, itemText(v.vector4).c_str()); break;
    case PropertyQuaternion: tree.setString(element, key, itemText(v.quaternion).c_str()); break;
    case PropertyString: tree.setString(element, key, v.string().c_str()); break;
    case PropertyHashId:
    case PropertyAssetRef: tree.setString(element, key, hashIdText(v.hashId(), buffer)); break;
    case PropertyEntityPath: {
        char text[kEntityPathTextSize];
        v.entityPath().toString(text, sizeof(text));
        tree.setString(element, key, text);
        break;
    }
    case PropertyFloatArray:
        if (!v.floatList().empty()) tree.setString(element, key, listText(v.floatList()).c_str());
        break;
    case PropertyVector2Array:
        if (!v.vector2List().empty()) tree.setString(element, key, listText(v.vector2List()).c_str());
        break;
    case PropertyVector3Array:
        if (!v.vector3List().empty()) tree.setString(element, key, listText(v.vector3List()).c_str());
        break;
    case PropertyStringArray:
        if (!v.stringList().empty()) tree.setString(element, key, stringListText(v.stringList()).c_str());
        break;
    case PropertyHashIdArray:
        if (!v.hashIdList().empty()) tree.setString(element, key, hashIdListText(v.hashIdList()).c_str());
        break;
    default: isValidType(s);
    }
}

void PropertyContainer::importFromTree(DataTree& tree, DataNode* element, const PropertyImportPlace* place) {
    const PropertyImportPlace nowhere;
    const PropertyImportPlace& at = place != nullptr ? *place : nowhere;
    for (DataNode* attribute = tree.firstAttribute(element); attribute != nullptr;
         attribute = tree.nextAttribute(attribute)) {
        const char* key = tree.attributeName(attribute);
        const uint32_t index = findIndex(hashName(key));
        if (index != count_) {
            // Read into the property's own storage, through a record of it.
            mutableValue(index);
            PropertySlot s = slot(index);
            importAttribute(s, tree, attribute, at);
            values_[index] = s.value;
            shareWhereEqual(index);
        } else if (!at.isReaderKey(key)) {
            reportAtPlace(at.about(key), nullptr, kModule, LogWarning, "unknown property '%s' ignored", key);
        }
    }
    // No property is written as an object.
    for (DataNode* object = tree.firstObject(element); object != nullptr; object = tree.nextObject(object)) {
        const char* key = tree.objectName(object);
        const uint32_t index = findIndex(hashName(key));
        if (index != count_)
            reportAtPlace(at, key, kModule, LogError, "an object is not a valid %s value",
                          propertyTypeName(type(index)));
        else
            reportAtPlace(at.about(key), nullptr, kModule, LogWarning, "unknown property '%s' ignored", key);
    }
    shareBlockWhereEqual();
}

void PropertyContainer::importAttribute(PropertySlot& s, DataTree& tree, DataNode* attribute,
                                        const PropertyImportPlace& place) {
    // The files are data a player can edit: the tree's getters abort on a value of the wrong
    // kind, so every kind is checked before a getter runs.
    int32_t kind = DataKindString;
    switch (s.type) {
    case PropertyBool: kind = DataKindBool; break;
    case PropertyInt: kind = DataKindInt; break;
    case PropertyFloat: kind = DataKindFloat; break;
    case PropertyUInt:
        kind = tree.isConvertible(attribute, DataKindUInt32) ? DataKindUInt32 : DataKindString;
        break;
    default: break;
    }
    bool valid = tree.isConvertible(attribute, kind) && isWhole(s.type, tree, attribute);
    // Why a rotation's text is refused, as its parser says (the list parsers' words are for
    // programmers, "Expected ;", and stay out of the report).
    std::string why;
    if (valid) {
        // A text that does not parse is the property's error like any other wrong value.
        try {
            valid = readAttribute(s, tree, attribute);
        } catch (const Exception& e) {
            if (e.code() != InvalidData) throw;
            valid = false;
            if (s.type == PropertyQuaternion && !e.message().empty()) why = ": " + e.message();
        }
    }
    if (valid) return;
    // An enum's report lists the names it takes.
    std::string names;
    if (s.type == PropertyEnum) {
        for (const char* const* name = vell::enumValueNames(s); name != nullptr && *name != nullptr; ++name)
            names += std::string(names.empty() ? " (one of \"" : ", \"") + *name + "\"";
        if (!names.empty()) names += ")";
    }
    reportAtPlace(place, tree.attributeName(attribute), kModule, LogError, "%s is not a valid %s value%s%s",
                  describeValue(tree, attribute).c_str(), propertyTypeName(s.type), names.c_str(), why.c_str());
}

bool PropertyContainer::readAttribute(PropertySlot& s, DataTree& tree, DataNode* attribute) {
    PropertyValue& v = s.value;
    switch (s.type) {
    case PropertyBool: tree.getBool(attribute, v.boolValue); break;
    case PropertyInt: tree.getInt(attribute, v.intValue); break;
    case PropertyUInt: tree.getUInt32(attribute, v.uintValue); break;
    case PropertyEnum: return setEnumProperty(s, tree.getString(attribute));
    case PropertyFloat: tree.getFloat(attribute, v.floatValue); break;
    // Vectors are read into a temporary so that a text that does not parse changes nothing.
    case PropertyVector2: {
        Vector2 value;
        tree.getVec2(attribute, value);
        v.vector2 = value;
        break;
    }
    case PropertyVector3: {
        Vector3 value;
        tree.getVec3(attribute, value);
        v.vector3 = value;
        break;
    }
    case PropertyVector4: {
        Vector4 value;
        tree.getVec4(attribute, value);
        v.vector4 = value;
        break;
    }
    case PropertyQuaternion: {
        Quaternion value;
        tree.getQuat(attribute, value);
        v.quaternion = value;
        break;
    }
    case PropertyString: assignTrimmed(v.string(), tree.getString(attribute)); break;
    case PropertyHashId:
    case PropertyAssetRef: v.hashId() = HashId(tree.getString(attribute)); break;
    case PropertyEntityPath: v.entityPath().parse(tree.getString(attribute)); break;
    case PropertyFloatArray: importList(v.floatList(), tree.getString(attribute), parseFloatList); break;
    case PropertyVector2Array: importList(v.vector2List(), tree.getString(attribute), parseVec2List); break;
    case PropertyVector3Array: importList(v.vector3List(), tree.getString(attribute), parseVec3List); break;
    case PropertyStringArray: importList(v.stringList(), tree.getString(attribute), parseStringList); break;
    case PropertyHashIdArray: importList(v.hashIdList(), tree.getString(attribute), parseHashIdList); break;
    default: isValidType(s);
    }
    return true;
}

}  // namespace vell
