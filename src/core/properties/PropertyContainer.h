#pragma once
// The property values of one object, laid out from up to four definition sets, base class first.
// It reads its values from a data-tree element, writes back what differs from the defaults or
// from another container, copies values and tells listeners which properties changed.
//
// A property's index counts the definitions of the sets in the order the sets were added. The
// container keeps only the values, in one block sized to the definitions (reserve sizes it once
// when they are known up front), so a type with few properties carries few values; a property's
// type, name and default are read from its set, which must outlive the container. The sets, in
// order, are alike for every object of a type: containers point to one kept record of them, their
// layout. A heap value that is empty (an unset id, text or list, as most defaults are) points to
// the one shared empty value of its type, and an id or a short text list read or copied points to
// the one shared copy of that value (sharedIdValue, sharedStringListValue), until a writer asks
// for it (mutableValue, an import or a copy of another value): the property then gets a copy of
// its own. Likewise a whole block of values that many containers of one layout read alike (the
// objects of one template: their materials, meshes and assets) is kept once, made when an import
// leaves a block equal to one read before, and shared until a writer asks for any of its values:
// the container then takes a copy of the block (cloned containers share the block too). Kept
// blocks are never freed, so what value() returned stays readable. The container takes no lock:
// it belongs to the thread of its owner.

#include "core/properties/PropertySlot.h"
#include "core/properties/PropertyTypes.h"

#include <cstdint>
#include <memory>

namespace vell {

class Component;
class DataTree;
class PropertyDefinitions;
struct DataNode;
struct PropertyDefinition;
struct PropertyImportPlace;

class PropertyContainer {
public:
    PropertyContainer() = default;
    ~PropertyContainer();
    PropertyContainer(const PropertyContainer&) = delete;
    PropertyContainer& operator=(const PropertyContainer&) = delete;

    // Frees the values and forgets them and the definition sets; listeners and the value block stay.
    void clear();
    // Room for count values in all, so that the sets added next take no further block. Fatal past
    // kMaxProperties.
    void reserve(uint32_t count);
    // Appends the set and one value per definition, equal to its default; the value block grows
    // to the count needed when there is no room. Fatal past kMaxDefinitionSets sets or
    // kMaxProperties slots.
    void addDefinitions(const PropertyDefinitions& set);
    // Adds every definition set of other, in its order.
    void addDefinitionsOf(const PropertyContainer& other);
    // A container with the same definition sets and a copy of every value.
    std::unique_ptr<PropertyContainer> clone() const;
    // Copies every value into the property of the same index of other; nobody is notified. Fatal
    // when the counts differ or a property of other has another type.
    void copyValuesTo(PropertyContainer& other) const;

    // The index of the property with that name hash (a base class's declaration hides a later
    // one of the same name), or count().
    uint32_t findIndex(uint32_t nameHash) const;
    bool has(uint32_t nameHash) const { return findIndex(nameHash) != count_; }

    uint32_t count() const { return count_; }
    // Values the block holds room for: 0 while the values are a kept block shared with others.
    uint32_t capacity() const { return capacity_; }
    bool sharesBlock() const { return capacity_ == 0 && count_ != 0; }
    // Accessors by index; an index past count() is fatal.
    uint32_t type(uint32_t index) const;
    const char* name(uint32_t index) const;
    int32_t flags(uint32_t index) const;
    const PropertyDefinition& definition(uint32_t index) const;
    // The property as one record: a copy of its value (a heap value's storage stays the
    // container's, to be read only), its type, name hash and definition.
    PropertySlot slot(uint32_t index) const;
    const PropertyValue& value(uint32_t index) const {
        if (index >= count_) [[unlikely]]
            badIndex(index);
        return values_[index];
    }
    // Writing through it notifies nobody: call notifyChanged afterwards.
    PropertyValue& mutableValue(uint32_t index) {
        if (index >= count_) [[unlikely]]
            badIndex(index);
        if (sharesBlock()) ownBlock();
        if ((shared_ >> index & 1u) != 0) ownValue(index);
        return values_[index];
    }

    uint32_t definitionSetCount() const { return layout_ != nullptr ? layout_->count : 0; }
    const PropertyDefinitions& definitionSet(uint32_t index) const { return *layout_->sets[index]; }

    // Enums by index. setEnum notifies the listeners with the index, also after an unknown name.
    void setEnum(uint32_t index, const char* valueName);
    const char* enumName(uint32_t index) const;
    uint32_t enumValueCount(uint32_t index) const;
    const char* const* enumValueNames(uint32_t index) const;

    // Fatal past kMaxPropertyListeners.
    void addListener(void* user, PropertyListener callback);
    // Moves the last entry into the removed one's place. A pair not registered is fatal.
    void removeListener(void* user, PropertyListener callback);
    // Calls the owner's hook where the owner hears (see setOwnerHook), then every listener in
    // order; one removed by an earlier callback of the same call is not called.
    void notifyChanged(const uint8_t* indices, uint32_t count) {
        if (listenerCount_ != 0 || hearsOwner_) notifyListeners(indices, count);
    }
    // What tells the owner of a container that is part of it (a component's) of changes, first,
    // where the owner asked to hear them: one hook for the process, set by the owners' module. A
    // flag in the container, where a listener would take a record of its own in each.
    using OwnerHook = void (*)(PropertyContainer& container, const uint8_t* indices, uint32_t count);
    static void setOwnerHook(OwnerHook hook);
    uint32_t listenerCount() const { return listenerCount_; }

    // Comparisons with the per-type tolerances (see valuesEqual). A property of other that has
    // another type, or does not exist, is not equal.
    bool propertyEquals(const PropertyContainer& other, uint32_t index) const;
    bool isDefault(uint32_t index) const;
    bool equals(const PropertyContainer& other) const;

    // Exports the properties that are not at their defaults and whose flags share a bit with
    // mask (every property for mask 0); returns count().
    uint32_t exportToTree(DataTree& tree, DataNode* element, int32_t mask) const;
    // The same for the properties that differ from other's (same definitions); returns count().
    uint32_t exportDifferencesToTree(DataTree& tree, DataNode* element, const PropertyContainer& other,
                                     int32_t mask) const;
    // Replaces the element's attribute of the property's name with the value's text form; an
    // empty list writes nothing. Vector and list numbers are written in the shortest form that reads
    // back as the same float; an id whose text does not name it is written as "#" and its hash.
    void exportProperty(uint32_t index, DataTree& tree, DataNode* element) const;
    // Reads every attribute that names a property, in order, without telling the listeners. Each
    // report names the place (may be null): a value of the wrong JSON kind (an object among them),
    // a vector or list text that does not parse, and a number that is no whole number in an integer
    // property's range are reported and leave the property unchanged; a key that names no property
    // and is none of the place's reader keys is reported as unknown and ignored.
    void importFromTree(DataTree& tree, DataNode* element, const PropertyImportPlace* place = nullptr);

private:
    // Only a component's container is part of an owner the hook knows.
    friend class Component;
    void setHearsOwner(bool hears) { hearsOwner_ = hears; }

    struct ListenerEntry {
        void* user;
        PropertyListener callback;
    };
    // The definition sets in the order they were added, and the index after each set's last
    // property as counted then. Kept once for all containers alike (keptLayout), or owned by the
    // container once kMaxSharedPropertyLayouts are kept.
    struct Layout {
        const PropertyDefinitions* sets[kMaxDefinitionSets] = {};
        uint8_t ends[kMaxDefinitionSets] = {};
        uint8_t count = 0;
        friend bool operator==(const Layout&, const Layout&) = default;
    };
    static const Layout* keptLayout(const Layout& layout);
    // Takes the kept layout equal to layout (null: no sets), freeing an owned one.
    void setLayout(const Layout* layout);

    [[noreturn]] void badIndex(uint32_t index) const;
    // The definition of a property below count().
    const PropertyDefinition& definitionAt(uint32_t index) const;
    // Gives the property a copy of its own of the shared value it points to.
    void ownValue(uint32_t index);
    // Frees what the property owns and points it to a shared value (one that is never freed).
    void shareValue(uint32_t index, const void* value);
    // Points the property to the shared value equal to its own, when there is one.
    void shareWhereEqual(uint32_t index);
    // Takes a copy of its own of the kept block it shares.
    void ownBlock();
    // Shares the kept block equal to its values, keeping one where the same values were read
    // before; only a block that owns no heap value (every one shared) is kept.
    void shareBlockWhereEqual();
    // Frees what the container owns of its values (the heap values and the block), keeping count_.
    void releaseValues();
    void notifyListeners(const uint8_t* indices, uint32_t count);
    void importAttribute(PropertySlot& slot, DataTree& tree, DataNode* attribute, const PropertyImportPlace& place);
    // The attribute, of the slot's kind, into the slot; texts that do not parse raise.
    // False for a name that is no value of an enum.
    bool readAttribute(PropertySlot& slot, DataTree& tree, DataNode* attribute);

    // Owned while capacity_ is not 0, else a kept block (sharesBlock) or null.
    PropertyValue* values_ = nullptr;
    // Counts within kMaxProperties and kMaxPropertyListeners: a byte each, as every component
    // carries a container.
    uint8_t count_ = 0;
    uint8_t capacity_ = 0;
    uint8_t listenerCount_ : 4 = 0;
    // Entries in listeners_: most containers have none or one, so the first listener gets room
    // for itself alone and a second room for kMaxPropertyListeners.
    uint8_t listenerRoom_ : 4 = 0;
    bool ownsLayout_ : 1 = false;
    bool hearsOwner_ : 1 = false;
    // Bit i: value i points to a shared value and owns no storage.
    uint32_t shared_ = 0;
    // Null while there are no sets.
    const Layout* layout_ = nullptr;
    ListenerEntry* listeners_ = nullptr;  // a block record (core/RecordBlocks.h)
};

}  // namespace vell
