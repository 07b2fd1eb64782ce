#pragma once
// The kinds of value a property holds, the capacities of the property container and the value
// record of one property slot.

#include "core/HashId.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vell {

class NamePath;

// Type codes; the numbers are stored in script meta data and must not change. Codes up to
// PropertyQuaternion live inside the slot, the others in a heap object the slot owns.
enum PropertyType : uint32_t {
    PropertyBool = 0,
    PropertyInt = 1,
    PropertyUInt = 2,
    PropertyEnum = 3,  // uint32 index into the definition's value names
    PropertyFloat = 4,
    PropertyVector2 = 5,
    PropertyVector3 = 6,
    PropertyVector4 = 7,
    PropertyQuaternion = 8,
    PropertyString = 9,
    PropertyHashId = 10,
    PropertyEntityPath = 11,  // NamePath
    PropertyAssetRef = 12,    // the asset key as a HashId; the definition names the asset type
    PropertyFloatArray = 13,
    PropertyVector2Array = 14,
    PropertyVector3Array = 15,
    PropertyStringArray = 16,
    PropertyHashIdArray = 17,
};

inline constexpr uint32_t kPropertyTypeCount = 18;
inline constexpr uint32_t kMaxProperties = 32;          // slots of a container
inline constexpr uint32_t kMaxPropertyDefinitions = 32; // definitions of one class level
inline constexpr uint32_t kMaxDefinitionSets = 4;       // class levels of a container
inline constexpr uint32_t kMaxPropertyListeners = 4;
inline constexpr uint32_t kMaxSharedPropertyIds = 4096; // distinct id values containers share, not copy
// Distinct text lists containers share, not copy (a drawable's "layers"), and the items of the
// longest one shared.
inline constexpr uint32_t kMaxSharedStringLists = 1024;
inline constexpr uint32_t kMaxSharedStringListItems = 4;
// Distinct orders of definition sets containers share, not copy: about one per object type.
inline constexpr uint32_t kMaxSharedPropertyLayouts = 4096;
// Value blocks read alike by many containers (the objects of one template), kept once and shared
// until one of them writes: the bytes they may take in all, and the blocks recently read once, of
// which a second alike read is kept.
inline constexpr size_t kMaxSharedPropertyValueBytes = 1u << 20;
inline constexpr uint32_t kSharedPropertyValueCandidates = 4096;
inline constexpr uint32_t kPropertyNameSize = 32;       // the NUL included
inline constexpr uint32_t kEntityPathTextSize = 512;    // export buffer of an entity path, NUL included

using FloatList = std::vector<float>;
using Vector2List = std::vector<Vector2>;
using Vector3List = std::vector<Vector3>;
using StringList = std::vector<std::string>;
using HashIdList = std::vector<HashId>;

// True for the codes whose value lives in a heap object.
constexpr bool isHeapPropertyType(uint32_t type) { return type >= PropertyString && type < kPropertyTypeCount; }
constexpr bool isListPropertyType(uint32_t type) { return type >= PropertyFloatArray && type < kPropertyTypeCount; }

// The type's name in script meta files ("bool", "vec3", "hashid[]"...); null for an unknown code.
const char* propertyTypeName(uint32_t type);
// The code of a script meta name, or kPropertyTypeCount when there is none.
uint32_t propertyTypeFromName(const char* name);

// One property value: inline data for the codes up to PropertyQuaternion, otherwise the pointer
// to the heap object. Which member is live follows from the slot's type code; the accessors do
// not check it.
union PropertyValue {
    float floats[4];
    bool boolValue;
    int32_t intValue;
    uint32_t uintValue;  // PropertyUInt and PropertyEnum
    float floatValue;
    Vector2 vector2;
    Vector3 vector3;
    Vector4 vector4;
    Quaternion quaternion;
    void* storage;

    PropertyValue() : floats{} {}

    const std::string& string() const { return *static_cast<const std::string*>(storage); }
    std::string& string() { return *static_cast<std::string*>(storage); }
    // PropertyHashId and PropertyAssetRef.
    const HashId& hashId() const { return *static_cast<const HashId*>(storage); }
    HashId& hashId() { return *static_cast<HashId*>(storage); }
    const NamePath& entityPath() const { return *static_cast<const NamePath*>(storage); }
    NamePath& entityPath() { return *static_cast<NamePath*>(storage); }
    const FloatList& floatList() const { return *static_cast<const FloatList*>(storage); }
    FloatList& floatList() { return *static_cast<FloatList*>(storage); }
    const Vector2List& vector2List() const { return *static_cast<const Vector2List*>(storage); }
    Vector2List& vector2List() { return *static_cast<Vector2List*>(storage); }
    const Vector3List& vector3List() const { return *static_cast<const Vector3List*>(storage); }
    Vector3List& vector3List() { return *static_cast<Vector3List*>(storage); }
    const StringList& stringList() const { return *static_cast<const StringList*>(storage); }
    StringList& stringList() { return *static_cast<StringList*>(storage); }
    const HashIdList& hashIdList() const { return *static_cast<const HashIdList*>(storage); }
    HashIdList& hashIdList() { return *static_cast<HashIdList*>(storage); }
};

// Called with the indices of the properties that changed.
using PropertyListener = void (*)(void* user, const uint8_t* indices, uint32_t count);

}  // namespace vell
