#pragma once
// The declared properties of one class level: type, name, flags, default and, for enums and asset
// references, what the value may be. A component type fills one set while it registers; the sets
// outlive every container laid out from them.

#include "core/properties/PropertyTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vell {

class NamePath;

// One declared property.
struct PropertyDefinition {
    uint32_t type = 0;
    uint32_t nameHash = 0;
    char name[kPropertyNameSize] = {};
    int32_t flags = 0;  // the declaring class's bits; the container uses them only to filter exports
    PropertyValue defaultValue;  // heap codes: owned storage
    int32_t assetType = 0;       // PropertyAssetRef only
    // PropertyEnum only: the value names and a null-terminated list pointing into them.
    std::vector<std::string> enumNames;
    std::vector<const char*> enumNameList;

    PropertyDefinition() = default;
    ~PropertyDefinition();
    PropertyDefinition(const PropertyDefinition&) = delete;
    PropertyDefinition& operator=(const PropertyDefinition&) = delete;

    uint32_t enumValueCount() const { return static_cast<uint32_t>(enumNames.size()); }
    // Null for anything but an enum.
    const char* const* enumValueNames() const { return enumNameList.empty() ? nullptr : enumNameList.data(); }
};

class PropertyDefinitions {
public:
    PropertyDefinitions() = default;
    ~PropertyDefinitions();
    PropertyDefinitions(const PropertyDefinitions&) = delete;
    PropertyDefinitions& operator=(const PropertyDefinitions&) = delete;

    // Count 0 without freeing anything; for a new, empty set.
    void reset() { count_ = 0; }
    // Frees every definition.
    void clear();

    // Appends a definition and returns its index in the set. defaultValue points to a value of
    // the type's representation (bool, int32_t, uint32_t, float, Vector2..Quaternion, std::string,
    // HashId, NamePath or the list type); null gives the zero value, the identity quaternion and
    // empty texts and lists. enumValueNames is a null-terminated list, copied, for enums only.
    // Fatal: an unknown type, a name of 32 characters or more, a 33rd definition, an enum default
    // that is not the index of a value name.
    uint32_t add(uint32_t type, const char* name, const void* defaultValue, const char* const* enumValueNames,
                 int32_t assetType, int32_t flags);

    uint32_t addBool(const char* name, bool defaultValue, int32_t flags = 0);
    uint32_t addInt(const char* name, int32_t defaultValue, int32_t flags = 0);
    uint32_t addUInt(const char* name, uint32_t defaultValue, int32_t flags = 0);
    uint32_t addEnum(const char* name, const char* const* valueNames, uint32_t defaultIndex, int32_t flags = 0);
    uint32_t addFloat(const char* name, float defaultValue, int32_t flags = 0);
    uint32_t addVector2(const char* name, const Vector2& defaultValue, int32_t flags = 0);
    uint32_t addVector3(const char* name, const Vector3& defaultValue, int32_t flags = 0);
    uint32_t addVector4(const char* name, const Vector4& defaultValue, int32_t flags = 0);
    uint32_t addQuaternion(const char* name, const Quaternion& defaultValue, int32_t flags = 0);
    // A null default is the empty text.
    uint32_t addString(const char* name, const char* defaultText, int32_t flags = 0);
    uint32_t addHashId(const char* name, const HashId& defaultValue, int32_t flags = 0);
    uint32_t addEntityPath(const char* name, const NamePath& defaultValue, int32_t flags = 0);
    uint32_t addAssetRef(const char* name, const HashId& defaultKey, int32_t assetType, int32_t flags = 0);
    // Lists always start empty.
    uint32_t addFloatArray(const char* name, int32_t flags = 0);
    uint32_t addVector2Array(const char* name, int32_t flags = 0);
    uint32_t addVector3Array(const char* name, int32_t flags = 0);
    uint32_t addStringArray(const char* name, int32_t flags = 0);
    uint32_t addHashIdArray(const char* name, int32_t flags = 0);

    // The index of the first definition with that name hash, or count().
    uint32_t indexOf(uint32_t nameHash) const;
    uint32_t count() const { return count_; }
    const PropertyDefinition& definition(uint32_t index) const { return *definitions_[index]; }
    uint32_t nameHash(uint32_t index) const { return nameHashes_[index]; }

private:
    std::unique_ptr<PropertyDefinition> definitions_[kMaxPropertyDefinitions];
    uint32_t nameHashes_[kMaxPropertyDefinitions] = {};
    uint32_t count_ = 0;
};

}  // namespace vell
