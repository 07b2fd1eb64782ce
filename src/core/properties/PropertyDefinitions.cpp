/*
 * Builds the ordered property list of one class level, turning each declaration into a definition
 * that owns its name, enum names and default value. The typed adders only bring their argument
 * into the form add() expects and pass its address; add() checks it, copies it and appends the
 * result, so the caller's data need not outlive the call. The type code decides whether a default
 * sits inside the value or in storage of its own, and the same code later selects how that storage
 * is freed.
 */
#include "core/properties/PropertyDefinitions.h"

#include "core/CString.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "core/NamePath.h"
#include "core/properties/PropertySlot.h"

namespace vell {

namespace {

const char* const kModule = "PropertyDefinitions";

// The inline default of a definition from the adder's pointer; null leaves the zero value.
void setInlineDefault(uint32_t type, PropertyValue& value, const void* source) {
    // The source is read as the C++ type that belongs to the type code, so a pointer to any other
    // type would be misread; nothing here can check it.
    value = PropertyValue();
    switch (type) {
    case PropertyBool: value.boolValue = source != nullptr && *static_cast<const bool*>(source); break;
    case PropertyInt: value.intValue = source != nullptr ? *static_cast<const int32_t*>(source) : 0; break;
    case PropertyUInt:
    case PropertyEnum: value.uintValue = source != nullptr ? *static_cast<const uint32_t*>(source) : 0; break;
    case PropertyFloat: value.floatValue = source != nullptr ? *static_cast<const float*>(source) : 0.0f; break;
    case PropertyVector2: value.vector2 = source != nullptr ? *static_cast<const Vector2*>(source) : Vector2{}; break;
    case PropertyVector3: value.vector3 = source != nullptr ? *static_cast<const Vector3*>(source) : Vector3{}; break;
    case PropertyVector4: value.vector4 = source != nullptr ? *static_cast<const Vector4*>(source) : Vector4{}; break;
    // Null gives the identity here, because a quaternion of four zeros is not a rotation.
    case PropertyQuaternion:
        value.quaternion = source != nullptr ? *static_cast<const Quaternion*>(source) : kQuaternionIdentity;
        break;
    default: break;
    }
}

// Copies the adder's heap default into fresh storage; a null source leaves it empty.
void setHeapDefault(uint32_t type, PropertyValue& value, const void* source) {
    // Storage is allocated before the null check, so a heap definition without a default still
    // owns an empty value that its destructor can free.
    value.storage = allocateValue(type);
    if (source == nullptr) return;
    switch (type) {
    case PropertyString: value.string() = *static_cast<const std::string*>(source); break;
    // An asset reference keeps its key as a HashId, so both codes share one copy.
    case PropertyHashId:
    case PropertyAssetRef: value.hashId() = *static_cast<const HashId*>(source); break;
    case PropertyEntityPath: value.entityPath() = *static_cast<const NamePath*>(source); break;
    case PropertyFloatArray: value.floatList() = *static_cast<const FloatList*>(source); break;
    case PropertyVector2Array: value.vector2List() = *static_cast<const Vector2List*>(source); break;
    case PropertyVector3Array: value.vector3List() = *static_cast<const Vector3List*>(source); break;
    case PropertyStringArray: value.stringList() = *static_cast<const StringList*>(source); break;
    case PropertyHashIdArray: value.hashIdList() = *static_cast<const HashIdList*>(source); break;
    default: break;
    }
}

}  // namespace

// Only heap codes own storage; for the others the same bytes hold the value itself and must not be
// freed as a pointer. The type must therefore stay as it was when the storage was allocated.
PropertyDefinition::~PropertyDefinition() {
    if (isHeapPropertyType(type)) freeValue(type, defaultValue.storage);
}

PropertyDefinitions::~PropertyDefinitions() {
    clear();
}

// Goes through every slot, not just the first count_, so definitions left behind by reset() are
// freed too. The old name hashes stay but are not read, as lookups stop at count_.
void PropertyDefinitions::clear() {
    for (std::unique_ptr<PropertyDefinition>& definition : definitions_) definition.reset();
    count_ = 0;
}

// Fills a separate definition first and puts it into the set only at the end, so count_ never
// covers a half-built entry.
uint32_t PropertyDefinitions::add(uint32_t type, const char* name, const void* defaultValue,
                                  const char* const* enumValueNames, int32_t assetType, int32_t flags) {
    // Checked first, as every later step chooses its branch by the type code.
    if (type >= kPropertyTypeCount) fatal(kModule, "Invalid property type %u", type);
    if (count_ >= kMaxPropertyDefinitions)
        fatal(kModule, "Too many property definitions: '%s' would be number %u", name != nullptr ? name : "",
              count_ + 1);

    auto definition = std::make_unique<PropertyDefinition>();
    copyName(definition->name, name, kPropertyNameSize);
    // Hashed from the stored copy, so the hash and the name kept beside it agree.
    definition->nameHash = hashName(definition->name);
    definition->type = type;
    definition->flags = flags;
    // Other types get 0 whatever the caller passed.
    definition->assetType = type == PropertyAssetRef ? assetType : 0;

    if (type == PropertyEnum) {
        for (const char* const* value = enumValueNames; value != nullptr && *value != nullptr; ++value)
            definition->enumNames.emplace_back(*value);
        // The pointers are taken only once all names are in: a growing vector moves its strings,
        // which can leave earlier c_str() results dangling. Names "low" and "high" give two
        // strings and a list of three entries, the last one null.
        for (const std::string& value : definition->enumNames) definition->enumNameList.push_back(value.c_str());
        definition->enumNameList.push_back(nullptr);
        // A null default means index 0, so an enum without any value names is fatal even then: 0
        // is not below a count of 0. With two names, 0 and 1 pass and 2 is fatal.
        const uint32_t index = defaultValue != nullptr ? *static_cast<const uint32_t*>(defaultValue) : 0;
        if (index >= definition->enumValueCount())
            fatal(kModule, "Enum property '%s' has no value %u", definition->name, index);
    }

    if (isHeapPropertyType(type)) setHeapDefault(type, definition->defaultValue, defaultValue);
    else setInlineDefault(type, definition->defaultValue, defaultValue);

    // Hash and definition share one index, which lets indexOf() search the hashes without
    // following a pointer for each definition.
    nameHashes_[count_] = definition->nameHash;
    // After reset() the slot may still hold an older definition; the assignment frees it.
    definitions_[count_] = std::move(definition);
    return count_++;
}

// A miss returns count_, which is no valid index: with three definitions it gives 3, so callers
// must compare before using the result.
uint32_t PropertyDefinitions::indexOf(uint32_t nameHash) const {
    for (uint32_t i = 0; i < count_; ++i)
        if (nameHashes_[i] == nameHash) return i;
    return count_;
}

// The address of a parameter is enough, because add() reads it before returning. The other adders
// rely on this too.
uint32_t PropertyDefinitions::addBool(const char* name, bool defaultValue, int32_t flags) {
    return add(PropertyBool, name, &defaultValue, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addInt(const char* name, int32_t defaultValue, int32_t flags) {
    return add(PropertyInt, name, &defaultValue, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addUInt(const char* name, uint32_t defaultValue, int32_t flags) {
    return add(PropertyUInt, name, &defaultValue, nullptr, 0, flags);
}

// The default is a position in valueNames, not a number attached to a name.
uint32_t PropertyDefinitions::addEnum(const char* name, const char* const* valueNames, uint32_t defaultIndex,
                                      int32_t flags) {
    return add(PropertyEnum, name, &defaultIndex, valueNames, 0, flags);
}

uint32_t PropertyDefinitions::addFloat(const char* name, float defaultValue, int32_t flags) {
    return add(PropertyFloat, name, &defaultValue, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addVector2(const char* name, const Vector2& defaultValue, int32_t flags) {
    return add(PropertyVector2, name, &defaultValue, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addVector3(const char* name, const Vector3& defaultValue, int32_t flags) {
    return add(PropertyVector3, name, &defaultValue, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addVector4(const char* name, const Vector4& defaultValue, int32_t flags) {
    return add(PropertyVector4, name, &defaultValue, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addQuaternion(const char* name, const Quaternion& defaultValue, int32_t flags) {
    return add(PropertyQuaternion, name, &defaultValue, nullptr, 0, flags);
}

// add() reads a text default as a std::string, so the characters are wrapped in one first. Null is
// replaced beforehand, as a std::string must not be built from a null pointer.
uint32_t PropertyDefinitions::addString(const char* name, const char* defaultText, int32_t flags) {
    const std::string text = defaultText != nullptr ? defaultText : "";
    return add(PropertyString, name, &text, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addHashId(const char* name, const HashId& defaultValue, int32_t flags) {
    return add(PropertyHashId, name, &defaultValue, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addEntityPath(const char* name, const NamePath& defaultValue, int32_t flags) {
    return add(PropertyEntityPath, name, &defaultValue, nullptr, 0, flags);
}

// The one typed adder that passes on an asset type; the default is the asset's key.
uint32_t PropertyDefinitions::addAssetRef(const char* name, const HashId& defaultKey, int32_t assetType,
                                          int32_t flags) {
    return add(PropertyAssetRef, name, &defaultKey, nullptr, assetType, flags);
}

// The null default makes add() allocate the list and copy nothing into it; the other list adders
// work the same way.
uint32_t PropertyDefinitions::addFloatArray(const char* name, int32_t flags) {
    return add(PropertyFloatArray, name, nullptr, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addVector2Array(const char* name, int32_t flags) {
    return add(PropertyVector2Array, name, nullptr, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addVector3Array(const char* name, int32_t flags) {
    return add(PropertyVector3Array, name, nullptr, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addStringArray(const char* name, int32_t flags) {
    return add(PropertyStringArray, name, nullptr, nullptr, 0, flags);
}

uint32_t PropertyDefinitions::addHashIdArray(const char* name, int32_t flags) {
    return add(PropertyHashIdArray, name, nullptr, nullptr, 0, flags);
}

}  // namespace vell
