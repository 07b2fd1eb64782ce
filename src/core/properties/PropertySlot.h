#pragma once
// One value slot of a property container and the operations on a value by its type code:
// storage, copies, comparisons with their tolerances, enums and lists.

#include "core/properties/PropertyTypes.h"

#include <cstdint>

namespace vell {

struct PropertyDefinition;

struct PropertySlot {
    PropertyValue value;
    uint32_t type = 0;
    uint32_t nameHash = 0;  // the definition's, kept beside the value for lookups by name
    const PropertyDefinition* definition = nullptr;  // not owned
};

// Fresh storage for a heap code: the empty text, the all-zero HashId or NamePath, the empty list;
// null for the inline codes. An unknown code is fatal.
void* allocateValue(uint32_t type);
void freeValue(uint32_t type, void* storage);
// The one empty value of a heap code (the empty text, the all-zero HashId or NamePath, the empty
// list) that slots holding nothing else may point to instead of owning a copy: never written and
// never freed, so it outlives every container. Null for the inline codes.
const void* sharedEmptyValue(uint32_t type);
// True when the heap value is that empty value's equal (the same bits for ids and paths).
bool isEmptyValue(uint32_t type, const PropertyValue& value);
// The one copy of an id value (the same hash and text) that slots may point to instead of owning
// one, as many objects name the same asset: never written and never freed. Null once
// kMaxSharedPropertyIds distinct values are kept. Any thread.
const HashId* sharedIdValue(const HashId& id);
// The same for a short text list (up to kMaxSharedStringListItems items), as many drawables name
// the same layers. Null for a longer list and once kMaxSharedStringLists distinct lists are kept.
const StringList* sharedStringListValue(const StringList& list);
// Inline values are copied, texts and lists assigned, ids and paths copied whole; the destination
// of a heap code must hold storage.
void copyValue(uint32_t type, PropertyValue& destination, const PropertyValue& source);
// Floats within 0.001, vector components within 0.0001, quaternions by the axes they rotate to
// (so q equals -q), ids by hash, lists exactly.
bool valuesEqual(uint32_t type, const PropertyValue& a, const PropertyValue& b);
// True for the inline codes, and for the heap codes when the slot holds no storage.
bool storageIsNull(uint32_t type, const PropertySlot& slot);
// True for codes 0 to 17; anything else is fatal.
bool isValidType(const PropertySlot& slot);

// Sets the index of the first value name equal to valueName; an unknown name leaves the value as
// it was and gives false.
bool setEnumProperty(PropertySlot& slot, const char* valueName);
// The name of the current index; the empty text when the index names no value.
const char* getEnumProperty(const PropertySlot& slot);
uint32_t enumValueCount(const PropertySlot& slot);
// Null-terminated; null for a slot that is not an enum.
const char* const* enumValueNames(const PropertySlot& slot);

bool isAssetReference(const PropertySlot& slot);
int32_t assetTypeOf(const PropertySlot& slot);
void* storagePointer(const PropertySlot& slot);
// Replaces the pointer; the caller takes care of the old storage.
void setStoragePointer(PropertySlot& slot, void* storage);

namespace property_utils {
// Element count of a list; any other type is reported and gives 0.
uint32_t arraySize(const PropertySlot& slot);
}  // namespace property_utils

}  // namespace vell
