/*
 * Turns the meta document of one script class into property definitions and a list of event ids.
 * The document is parsed into a tree; each "property" is checked attribute by attribute, its
 * default converted into typed storage, and then handed to the caller's definitions in document
 * order. Events follow once all properties have passed. The first bad element logs its cause and
 * ends the read with false, but what was appended before it stays in the caller's containers, so a
 * caller must treat them as incomplete after a failure.
 */
#include "script/ScriptMetaReader.h"

#include "core/DataTree.h"
#include "core/Exception.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/NamePath.h"
#include "core/TextForms.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ScriptMetaRegistry.h"
#include "script/ScriptLimits.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "script_meta";

// The pieces of text between ";" separators, empty ones included.
std::vector<std::string> splitAtSemicolons(const char* text) {
    // "a;;b" gives "a", "" and "b", a trailing ";" gives one more empty piece, and an empty text
    // gives a single empty piece, so the result is never empty.
    std::vector<std::string> pieces;
    const char* start = text;
    for (const char* cursor = text;; ++cursor) {
        // The NUL closes a piece just as ";" does, and the loop ends only after that last piece is
        // stored; testing for the end first would lose it.
        if (*cursor == ';' || *cursor == '\0') {
            pieces.emplace_back(start, static_cast<size_t>(cursor - start));
            if (*cursor == '\0') break;
            start = cursor + 1;
        }
    }
    return pieces;
}

// The storage of one default of any property type.
struct DefaultValue {
    // The initial values matter: a property without "default-value" is defined with whatever its
    // member holds here.
    bool boolValue = false;
    int32_t intValue = 0;
    uint32_t uintValue = 0;
    // Unlike the other numbers, a float property without a default starts at 1, not 0.
    float floatValue = 1.0f;
    Vector2 vector2{0.0f, 0.0f};
    Vector3 vector3{0.0f, 0.0f, 0.0f};
    Vector4 vector4{0.0f, 0.0f, 0.0f, 0.0f};
    Quaternion quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    std::string text;
    HashId hashId;
    NamePath path;
    std::vector<float> floats;
    std::vector<Vector2> vector2s;
    std::vector<Vector3> vector3s;
    std::vector<std::string> texts;
    std::vector<HashId> hashIds;

    // Picks the member that readDefault fills for the same type, so the two switches must stay in
    // step. The address is valid only as long as this object. An enum has no member here and gives
    // null; readProperty passes its own value for it.
    const void* of(uint32_t type) const {
        switch (type) {
        case PropertyBool: return &boolValue;
        case PropertyInt: return &intValue;
        case PropertyUInt: return &uintValue;
        case PropertyFloat: return &floatValue;
        case PropertyVector2: return &vector2;
        case PropertyVector3: return &vector3;
        case PropertyVector4: return &vector4;
        case PropertyQuaternion: return &quaternion;
        case PropertyString: return &text;
        case PropertyHashId:
        case PropertyAssetRef: return &hashId;
        case PropertyEntityPath: return &path;
        case PropertyFloatArray: return &floats;
        case PropertyVector2Array: return &vector2s;
        case PropertyVector3Array: return &vector3s;
        case PropertyStringArray: return &texts;
        case PropertyHashIdArray: return &hashIds;
        default: return nullptr;
        }
    }
};

// Converts the "default-value" attribute by the property's type; false when it does not convert.
bool readDefault(DataTree& tree, DataNode* node, uint32_t type, DefaultValue& out) {
    // An Exception thrown while converting ends as the same false as a failed check, so
    // readProperty can report it with the property's id.
    try {
        // Types the tree converts itself return from this switch; the others leave it and are
        // parsed from their text below.
        switch (type) {
        case PropertyBool:
            if (!tree.isConvertible(node, DataKindBool)) return false;
            tree.getBool(node, out.boolValue);
            return true;
        case PropertyInt:
            if (!tree.isConvertible(node, DataKindInt)) return false;
            tree.getInt(node, out.intValue);
            return true;
        case PropertyUInt:
            if (!tree.isConvertible(node, DataKindUInt32)) return false;
            tree.getUInt32(node, out.uintValue);
            return true;
        case PropertyFloat:
            if (!tree.isConvertible(node, DataKindFloat)) return false;
            tree.getFloat(node, out.floatValue);
            return true;
        case PropertyVector2:
            if (!tree.isConvertible(node, DataKindVec2)) return false;
            tree.getVec2(node, out.vector2);
            return true;
        case PropertyVector3:
            if (!tree.isConvertible(node, DataKindVec3)) return false;
            tree.getVec3(node, out.vector3);
            return true;
        case PropertyVector4:
            if (!tree.isConvertible(node, DataKindVec4)) return false;
            tree.getVec4(node, out.vector4);
            return true;
        case PropertyQuaternion:
            if (!tree.isConvertible(node, DataKindQuat)) return false;
            tree.getQuat(node, out.quaternion);
            return true;
        default: break;
        }
        if (!tree.isConvertible(node, DataKindString)) return false;
        const char* text = tree.getString(node);
        switch (type) {
        case PropertyString: out.text = text; break;
        case PropertyHashId:
        case PropertyAssetRef: out.hashId.set(text); break;
        case PropertyEntityPath: out.path.parse(text); break;
        case PropertyFloatArray: parseFloatList(text, out.floats); break;
        case PropertyVector2Array: parseVec2List(text, out.vector2s); break;
        case PropertyVector3Array: parseVec3List(text, out.vector3s); break;
        case PropertyStringArray: parseStringList(text, out.texts); break;
        case PropertyHashIdArray: parseHashIdList(text, out.hashIds); break;
        // Reached by a type with neither a tree conversion nor a text form, such as an enum, which
        // readProperty turns away beforehand.
        default: return false;
        }
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Reads one "property" element of the file (named as in the game's folder) and appends its
// definition; false after logging the cause.
bool readProperty(DataTree& tree, DataNode* property, const char* name, PropertyDefinitions& definitions,
                  uint32_t inheritedCount) {
    DataNode* typeNode = tree.findAttribute(property, "type");
    if (typeNode == nullptr || !tree.isConvertible(typeNode, DataKindString)) {
        log(kModule, LogError, "Property type required.");
        return false;
    }
    // Looked up before the type is judged so that the report of an unknown type can name the
    // property; a missing id is an error of its own only after that.
    DataNode* idNode = tree.findAttribute(property, "id");
    const bool hasId = idNode != nullptr && tree.isConvertible(idNode, DataKindString);
    uint32_t type = propertyTypeFromName(tree.getString(typeNode));
    if (type >= kPropertyTypeCount) {
        std::string kinds;
        for (uint32_t k = 0; k < kPropertyTypeCount; ++k)
            kinds += std::string(k == 0 ? "" : ", ") + propertyTypeName(k);
        log(kModule, LogError, "%s: property '%s': \"%s\" is not a property kind (one of %s)", name,
            hasId ? tree.getString(idNode) : "", tree.getString(typeNode), kinds.c_str());
        return false;
    }
    if (!hasId) {
        log(kModule, LogError, "Property id required.");
        return false;
    }
    const char* id = tree.getString(idNode);
    // The size includes the NUL, so the longest id accepted has kPropertyNameSize - 1 characters.
    if (std::strlen(id) >= kPropertyNameSize) {
        log(kModule, LogError, "Property id %s is longer than %u characters.", id, kPropertyNameSize - 1);
        return false;
    }

    DefaultValue value;
    if (type != PropertyFloat) value.floatValue = 0.0f;
    DataNode* defaultNode = tree.findAttribute(property, "default-value");
    if (defaultNode != nullptr) {
        // An enum is defined with enumDefault, which stays 0, so a default in the file is refused
        // instead of being silently dropped.
        if (type == PropertyEnum) {
            log(kModule, LogError, "enum-type doesn't support default value");
            return false;
        }
        if (!readDefault(tree, defaultNode, type, value)) {
            log(kModule, LogError, "Invalid default value for property %s", id);
            return false;
        }
    }

    // enumNames owns the characters and enumList points into them; both are declared outside the
    // branch because they must last until definitions.add below.
    std::vector<std::string> enumNames;
    std::vector<const char*> enumList;
    uint32_t enumDefault = 0;
    if (type == PropertyEnum) {
        DataNode* enums = tree.findAttribute(property, "enums");
        if (enums == nullptr || !tree.isConvertible(enums, DataKindString)) {
            log(kModule, LogError, "<enums> required for property %s", id);
            return false;
        }
        enumNames = splitAtSemicolons(tree.getString(enums));
        // Empty pieces count as names: "a;b;" makes three. The terminating null added to enumList
        // is not counted, so 33 names give a list of 34 pointers.
        if (enumNames.size() > kMaxScriptEnumNames) {
            log(kModule, LogError, "More than %u enum names for property %s", kMaxScriptEnumNames, id);
            return false;
        }
        // The pointers are taken only once enumNames is complete; adding a name afterwards could
        // move the strings and leave them dangling.
        for (const std::string& name : enumNames) enumList.push_back(name.c_str());
        enumList.push_back(nullptr);
    }
    int32_t assetType = 0;
    if (type == PropertyAssetRef) {
        DataNode* asset = tree.findAttribute(property, "asset-type");
        if (asset == nullptr || !tree.isConvertible(asset, DataKindString)) {
            log(kModule, LogError, "<asset-type> required for property %s", id);
            return false;
        }
        // The asset type is kept as the hash of its name, in a signed integer; other property
        // types pass 0.
        assetType = static_cast<int32_t>(hashName(tree.getString(asset)));
    }
    int32_t flags = 0;
    DataNode* flagsNode = tree.findAttribute(property, "flags");
    if (flagsNode != nullptr && tree.isConvertible(flagsNode, DataKindString)) {
        // The bits combine, so "not-editable;is-color" gives 3. Names must match exactly and
        // others are ignored: with a space after the semicolon the second is not recognised and
        // the result is 1.
        for (const std::string& name : splitAtSemicolons(tree.getString(flagsNode))) {
            if (name == "not-editable") flags |= 1;
            if (name == "is-color") flags |= 2;
        }
    }
    // Inherited properties use up the same limit. With 30 inherited, two own properties fit (30 +
    // 0 and 30 + 1 are below 32) and the third is refused before it is added.
    if (inheritedCount + definitions.count() >= kMaxScriptClassProperties) {
        log(kModule, LogError, "More than %u properties at property %s", kMaxScriptClassProperties, id);
        return false;
    }
    // The default and the enum list are passed as pointers to locals that end with this call.
    definitions.add(type, id, type == PropertyEnum ? static_cast<const void*>(&enumDefault) : value.of(type),
                    type == PropertyEnum ? enumList.data() : nullptr, assetType, flags);
    return true;
}

}  // namespace

bool readScriptMeta(const DataStream& stream, const char* name, PropertyDefinitions& definitions,
                    uint32_t inheritedCount, ScriptEventList& events) {
    std::unique_ptr<DataTree> tree(DataTree::createFromFile(stream, name));
    if (tree == nullptr) return false;
    DataNode* root = tree->root();
    DataNode* properties = tree->findObject(root, "properties");
    // Both blocks are optional; a document with neither is read successfully and adds nothing.
    if (properties != nullptr) {
        for (DataNode* property = tree->findObject(properties, "property"); property != nullptr;
             property = tree->nextObjectNamed(property, "property")) {
            if (!readProperty(*tree, property, name, definitions, inheritedCount)) {
                log(kModule, LogError, "In %s.", name);
                return false;
            }
        }
    }
    DataNode* eventBlock = tree->findObject(root, "events");
    if (eventBlock != nullptr) {
        for (DataNode* event = tree->findObject(eventBlock, "event"); event != nullptr;
             event = tree->nextObjectNamed(event, "event")) {
            DataNode* id = tree->findAttribute(event, "id");
            if (id == nullptr || !tree->isConvertible(id, DataKindString)) {
                log(kModule, LogError, "Event id required.");
                log(kModule, LogError, "In %s.", name);
                return false;
            }
            // Checked before the write, since the next id goes into the slot at events.count.
            // Counting continues from what the list already holds, so the caller hands in a fresh
            // one.
            if (events.count >= kMaxScriptClassEvents) {
                log(kModule, LogError, "More than %u events.", kMaxScriptClassEvents);
                log(kModule, LogError, "In %s.", name);
                return false;
            }
            events.events[events.count++].set(tree->getString(id));
        }
    }
    return true;
}

}  // namespace vell
