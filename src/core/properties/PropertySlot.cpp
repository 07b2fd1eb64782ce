/*
 * Carries out each operation on a property value by switching on its type code. Inline codes work
 * on the union's own members, while heap codes go through its storage pointer, cast to the class
 * that allocateValue creates for that code, so allocation, copying, comparison and freeing must
 * agree on the class. The shared-value functions hand out process-wide objects instead of fresh
 * ones, and the two that keep sets each guard theirs with a mutex. The enum functions turn to the
 * slot's definition for the value names. Unknown codes end in invalidType wherever a switch or
 * table depends on the code being known.
 */
#include "core/properties/PropertySlot.h"

#include "core/CString.h"
#include "core/Log.h"
#include "core/Mutex.h"
#include "core/NamePath.h"
#include "core/math/Matrix33.h"
#include "core/math/Rotation.h"
#include "core/properties/PropertyDefinitions.h"

#include <cstring>
#include <unordered_set>

namespace vell {

namespace {

const char* const kModule = "PropertyContainer";

// Being noreturn, it lets a switch in a value-returning function end on this call with no return
// after it.
[[noreturn]] void invalidType(uint32_t type) {
    fatal(kModule, "Invalid property type %u", type);
}

// b lies strictly inside (a - tolerance, a + tolerance). The bounds are taken in double: in float
// they round back to a itself once a's spacing exceeds the tolerance, and a value would then
// differ from its own copy.
bool within(float a, float b, double tolerance) {
    return b > a - tolerance && b < a + tolerance;
}

// Reads count floats from the address of a vector's x, so it relies on the components lying next
// to each other in memory.
bool componentsWithin(const float* a, const float* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!within(a[i], b[i], 0.0001)) return false;
    return true;
}

// The matrix columns are the rotated axes, and each pair must have a cosine of at least 0.9999,
// which is about 0.8 degrees apart. Matrix entries are products of two quaternion components, so
// negating the whole quaternion changes nothing.
bool sameRotation(const Quaternion& a, const Quaternion& b) {
    const Matrix33 ma = quaternionToMatrix33(a);
    const Matrix33 mb = quaternionToMatrix33(b);
    for (int c = 0; c < 3; ++c) {
        // The negated >= also rejects a NaN dot product; a plain < would let it count as equal.
        if (!(dot(normalise(ma.column(c)), normalise(mb.column(c))) >= 0.9999f)) return false;
    }
    return true;
}

}  // namespace

void* allocateValue(uint32_t type) {
    switch (type) {
    case PropertyBool:
    case PropertyInt:
    case PropertyUInt:
    case PropertyEnum:
    case PropertyFloat:
    case PropertyVector2:
    case PropertyVector3:
    case PropertyVector4:
    case PropertyQuaternion: return nullptr;
    case PropertyString: return new std::string();
    case PropertyHashId:
    case PropertyAssetRef: return new HashId();
    case PropertyEntityPath: return new NamePath();
    case PropertyFloatArray: return new FloatList();
    case PropertyVector2Array: return new Vector2List();
    case PropertyVector3Array: return new Vector3List();
    case PropertyStringArray: return new StringList();
    case PropertyHashIdArray: return new HashIdList();
    default: invalidType(type);
    }
}

// The table is indexed by type code: nine nulls for codes 0 to 8, then one object per heap code in
// enum order. PropertyAssetRef, code 12, therefore finds the fourth object, a HashId. A new code
// needs its entry at the same position.
const void* sharedEmptyValue(uint32_t type) {
    // Made once and never destroyed: containers destroyed at exit may still point to them.
    static const void* const values[kPropertyTypeCount] = {
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        new std::string(), new HashId(), new NamePath(), new HashId(), new FloatList(), new Vector2List(),
        new Vector3List(), new StringList(), new HashIdList(),
    };
    if (type >= kPropertyTypeCount) invalidType(type);
    return values[type];
}

// Ids and paths are compared over all their bytes, so leftover bytes behind a short text make an
// id count as not empty.
bool isEmptyValue(uint32_t type, const PropertyValue& value) {
    switch (type) {
    case PropertyString: return value.string().empty();
    case PropertyHashId:
    case PropertyAssetRef: return std::memcmp(value.storage, sharedEmptyValue(type), sizeof(HashId)) == 0;
    case PropertyEntityPath: return std::memcmp(value.storage, sharedEmptyValue(type), sizeof(NamePath)) == 0;
    case PropertyFloatArray: return value.floatList().empty();
    case PropertyVector2Array: return value.vector2List().empty();
    case PropertyVector3Array: return value.vector3List().empty();
    case PropertyStringArray: return value.stringList().empty();
    case PropertyHashIdArray: return value.hashIdList().empty();
    default:
        if (type >= kPropertyTypeCount) invalidType(type);
        // Inline codes have no shared empty value to stand for them, so even a zero is not empty.
        return false;
    }
}

const HashId* sharedIdValue(const HashId& id) {
    struct Hash {
        size_t operator()(const HashId* id) const { return id->hash; }
    };
    struct Same {
        bool operator()(const HashId* a, const HashId* b) const {
            // The stored hash is compared first; the text then separates ids whose hashes collide.
            return a->hash == b->hash && std::strcmp(a->text, b->text) == 0;
        }
    };
    struct Kept {
        Mutex mutex;
        std::unordered_set<const HashId*, Hash, Same> ids;
    };
    // Made once and never destroyed, like the values it keeps.
    static Kept* const kept = new Kept();
    // Held over both search and insertion, so two threads bringing the same new id cannot each add
    // a copy.
    MutexLock hold(kept->mutex);
    const auto found = kept->ids.find(&id);
    if (found != kept->ids.end()) return *found;
    // Tested after the search, so ids already kept are still found when the set is full; only a
    // new one gets null.
    if (kept->ids.size() >= kMaxSharedPropertyIds) return nullptr;
    // Kept with the bytes past the text cleared, so that equal ids share one copy whatever their
    // buffers held before.
    auto* copy = new HashId();
    copy->hash = id.hash;
    std::memcpy(copy->text, id.text, strnlen(id.text, sizeof(id.text) - 1));
    // Inserted once filled in, because the set hashes and compares through the pointer; changing a
    // kept id later would break its lookup.
    kept->ids.insert(copy);
    return copy;
}

const StringList* sharedStringListValue(const StringList& list) {
    // Checked before the hashing and the lock, so a list of five items costs neither.
    if (list.size() > kMaxSharedStringListItems) return nullptr;
    struct Hash {
        size_t operator()(const StringList* list) const {
            size_t hash = list->size();
            // Multiplying at each step makes order count: item hashes 1 and 2 give 1955, while 2
            // and 1 give 1985.
            for (const std::string& item : *list) hash = hash * 31 + std::hash<std::string>()(item);
            return hash;
        }
    };
    struct Same {
        bool operator()(const StringList* a, const StringList* b) const { return *a == *b; }
    };
    struct Kept {
        Mutex mutex;
        std::unordered_set<const StringList*, Hash, Same> lists;
    };
    // Made once and never destroyed, like the values it keeps.
    static Kept* const kept = new Kept();
    MutexLock hold(kept->mutex);
    const auto found = kept->lists.find(&list);
    if (found != kept->lists.end()) return *found;
    if (kept->lists.size() >= kMaxSharedStringLists) return nullptr;
    auto* copy = new StringList(list);
    kept->lists.insert(copy);
    return copy;
}

// The type must be the one the storage was allocated under, since the void pointer cannot tell.
// Null is harmless, but a shared value must not come here: other slots may still point to it.
void freeValue(uint32_t type, void* storage) {
    switch (type) {
    case PropertyString: delete static_cast<std::string*>(storage); break;
    case PropertyHashId:
    case PropertyAssetRef: delete static_cast<HashId*>(storage); break;
    case PropertyEntityPath: delete static_cast<NamePath*>(storage); break;
    case PropertyFloatArray: delete static_cast<FloatList*>(storage); break;
    case PropertyVector2Array: delete static_cast<Vector2List*>(storage); break;
    case PropertyVector3Array: delete static_cast<Vector3List*>(storage); break;
    case PropertyStringArray: delete static_cast<StringList*>(storage); break;
    case PropertyHashIdArray: delete static_cast<HashIdList*>(storage); break;
    default:
        if (type >= kPropertyTypeCount) invalidType(type);
        break;
    }
}

// Heap values are assigned into the destination's existing object, so that object must be the
// slot's own; writing through a shared one would change it for every slot pointing there.
void copyValue(uint32_t type, PropertyValue& destination, const PropertyValue& source) {
    switch (type) {
    case PropertyString: destination.string() = source.string(); break;
    case PropertyHashId:
    case PropertyAssetRef: destination.hashId() = source.hashId(); break;
    case PropertyEntityPath: destination.entityPath() = source.entityPath(); break;
    case PropertyFloatArray: destination.floatList() = source.floatList(); break;
    case PropertyVector2Array: destination.vector2List() = source.vector2List(); break;
    case PropertyVector3Array: destination.vector3List() = source.vector3List(); break;
    case PropertyStringArray: destination.stringList() = source.stringList(); break;
    case PropertyHashIdArray: destination.hashIdList() = source.hashIdList(); break;
    default:
        if (type >= kPropertyTypeCount) invalidType(type);
        destination = source;
        break;
    }
}

bool valuesEqual(uint32_t type, const PropertyValue& a, const PropertyValue& b) {
    switch (type) {
    case PropertyBool: return a.boolValue == b.boolValue;
    case PropertyInt: return a.intValue == b.intValue;
    case PropertyUInt:
    case PropertyEnum: return a.uintValue == b.uintValue;
    // 1.0 and 1.0005 count as equal, 1.0 and 1.002 do not.
    case PropertyFloat: return within(a.floatValue, b.floatValue, 0.001);
    case PropertyVector2: return componentsWithin(&a.vector2.x, &b.vector2.x, 2);
    case PropertyVector3: return componentsWithin(&a.vector3.x, &b.vector3.x, 3);
    case PropertyVector4: return componentsWithin(&a.vector4.x, &b.vector4.x, 4);
    case PropertyQuaternion: return sameRotation(a.quaternion, b.quaternion);
    case PropertyString: return a.string() == b.string();
    case PropertyHashId:
    // The text is ignored here, whereas sharedIdValue compares it too.
    case PropertyAssetRef: return a.hashId().hash == b.hashId().hash;
    case PropertyEntityPath: return a.entityPath().equals(b.entityPath());
    case PropertyFloatArray: return a.floatList() == b.floatList();
    case PropertyVector2Array: return a.vector2List() == b.vector2List();
    case PropertyVector3Array: return a.vector3List() == b.vector3List();
    case PropertyStringArray: return a.stringList() == b.stringList();
    case PropertyHashIdArray: return a.hashIdList() == b.hashIdList();
    default: invalidType(type);
    }
}

bool storageIsNull(uint32_t type, const PropertySlot& slot) {
    if (type >= kPropertyTypeCount) invalidType(type);
    // The code is tested first because an inline value's bytes overlap the pointer and mean
    // nothing as one.
    return !isHeapPropertyType(type) || slot.value.storage == nullptr;
}

bool isValidType(const PropertySlot& slot) {
    if (slot.type >= kPropertyTypeCount) invalidType(slot.type);
    return true;
}

bool setEnumProperty(PropertySlot& slot, const char* valueName) {
    const PropertyDefinition& definition = *slot.definition;
    for (uint32_t i = 0; i < definition.enumValueCount(); ++i) {
        if (definition.enumNames[i] == valueName) {
            slot.value.uintValue = i;
            return true;
        }
    }
    return false;
}

const char* getEnumProperty(const PropertySlot& slot) {
    const PropertyDefinition& definition = *slot.definition;
    // Scripts and component code may write any index.
    if (slot.value.uintValue >= definition.enumValueCount()) return "";
    return definition.enumNames[slot.value.uintValue].c_str();
}

uint32_t enumValueCount(const PropertySlot& slot) {
    return slot.definition->enumValueCount();
}

const char* const* enumValueNames(const PropertySlot& slot) {
    return slot.definition->enumValueNames();
}

bool isAssetReference(const PropertySlot& slot) {
    return slot.type == PropertyAssetRef;
}

int32_t assetTypeOf(const PropertySlot& slot) {
    return slot.definition->assetType;
}

void* storagePointer(const PropertySlot& slot) {
    return slot.value.storage;
}

// The slot's type stays as it is, so the new object must be of that type's class.
void setStoragePointer(PropertySlot& slot, void* storage) {
    slot.value.storage = storage;
}

namespace property_utils {

uint32_t arraySize(const PropertySlot& slot) {
    switch (slot.type) {
    case PropertyFloatArray: return static_cast<uint32_t>(slot.value.floatList().size());
    case PropertyVector2Array: return static_cast<uint32_t>(slot.value.vector2List().size());
    case PropertyVector3Array: return static_cast<uint32_t>(slot.value.vector3List().size());
    case PropertyStringArray: return static_cast<uint32_t>(slot.value.stringList().size());
    case PropertyHashIdArray: return static_cast<uint32_t>(slot.value.hashIdList().size());
    default:
        // A default-made slot has no definition, so the name is read only after the null test.
        log("property_utils", LogError, "Property '%s' is not an array",
            slot.definition != nullptr ? slot.definition->name : "");
        return 0;
    }
}

}  // namespace property_utils

}  // namespace vell
