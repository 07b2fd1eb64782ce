#pragma once
// The document interface through which every configuration, template, entity tree, asset
// description and save container is read and written. Members of an object keep their order and
// keys may repeat: a member whose value is an object is an element, every other member
// (strings, numbers, booleans, null, arrays) an attribute. Lookups by name are exact;
// removals by name ignore ASCII case.

#include <cstdint>
#include <string>

namespace vell {

class DataStream;
class MutableDataStream;
struct Vector2;
struct Vector3;
struct Vector4;
struct Quaternion;

// Opaque handle of a node inside a tree; valid until the node is removed or the tree destroyed.
struct DataNode;

// The kinds isConvertible asks about.
enum DataKind : int32_t {
    DataKindString = 0,
    DataKindBool = 1,
    DataKindInt = 2,
    DataKindUInt8 = 3,
    DataKindUInt32 = 4,
    DataKindUInt64 = 5,
    DataKindFloat = 6,
    DataKindVec2 = 7,
    DataKindVec3 = 8,
    DataKindVec4 = 9,
    DataKindQuat = 10,
    DataKindNull = 11,
    DataKindArray = 12,
};

// Layouts of write.
enum DataTreeFormat : int32_t {
    DataTreeFormatted = 0,
    DataTreeCompact = 1,
};

class DataTree {
public:
    // An empty document: a root object and no name.
    static DataTree* create();
    // Parses the stream's text. Null when it is not a JSON document, after logging
    // "JSON parse error in " and the tree's name (empty here).
    static DataTree* createFromStream(const DataStream& stream);
    // As createFromStream, keeping name for messages.
    static DataTree* createFromFile(const DataStream& stream, const char* name);
    // As createFromFile over size bytes of text.
    static DataTree* createFromText(const char* text, uint32_t size, const char* name = nullptr);
    static const char* fileExtension() { return ".json"; }

    virtual ~DataTree() = default;

    virtual DataNode* root() = 0;
    // Replaces the stream's contents with the printed document, without a NUL (mode
    // DataTreeFormatted or DataTreeCompact; any other mode is fatal).
    virtual void write(MutableDataStream& out, int32_t mode) = 0;

    // Elements.
    virtual DataNode* addObject(DataNode* parent, const char* name) = 0;
    virtual void removeObject(DataNode* parent, const char* name) = 0;
    virtual const char* objectName(DataNode* node) = 0;
    virtual DataNode* firstObject(DataNode* parent) = 0;
    virtual DataNode* findObject(DataNode* parent, const char* name) = 0;
    virtual DataNode* nextObject(DataNode* node) = 0;
    virtual DataNode* nextObjectNamed(DataNode* node, const char* name) = 0;

    // Setters append a member; none replaces one that has the same key.
    virtual void setString(DataNode* parent, const char* name, const char* text) = 0;
    virtual void setText(DataNode* parent, const char* name, const char* text) = 0;
    virtual void setBool(DataNode* parent, const char* name, bool value) = 0;
    virtual void setInt(DataNode* parent, const char* name, int32_t value) = 0;
    // The unsigned setters write decimal strings, which keep all 64 bits.
    virtual void setUInt8(DataNode* parent, const char* name, uint8_t value) = 0;
    virtual void setUInt32(DataNode* parent, const char* name, uint32_t value) = 0;
    virtual void setUInt64(DataNode* parent, const char* name, uint64_t value) = 0;
    // A float prints as its shortest text (0.1f as 0.1), which getFloat reads back as the same float.
    virtual void setFloat(DataNode* parent, const char* name, float value) = 0;
    // A double prints as the shortest text that reads back as the same double. NaN and the
    // infinities have no JSON form and print as null.
    virtual void setDouble(DataNode* parent, const char* name, double value) = 0;
    // Vectors and quaternions are strings of ","-joined components, each the shortest text that
    // reads back as the same float.
    virtual void setVec2(DataNode* parent, const char* name, const Vector2& value) = 0;
    virtual void setVec3(DataNode* parent, const char* name, const Vector3& value) = 0;
    virtual void setVec4(DataNode* parent, const char* name, const Vector4& value) = 0;
    virtual void setQuat(DataNode* parent, const char* name, const Quaternion& value) = 0;

    // Attributes.
    virtual DataNode* findAttribute(DataNode* parent, const char* name) = 0;
    virtual DataNode* firstAttribute(DataNode* parent) = 0;
    virtual DataNode* nextAttribute(DataNode* node) = 0;
    virtual const char* attributeName(DataNode* node) = 0;
    virtual void removeAttribute(DataNode* parent, const char* name) = 0;
    // Whether the attribute reads as that kind; never raises.
    virtual bool isConvertible(DataNode* node, int32_t kind) = 0;

    // Getters take a non-null node; a value of the wrong kind is fatal.
    virtual const char* getString(DataNode* node) = 0;
    virtual void getBool(DataNode* node, bool& out) = 0;
    virtual void getInt(DataNode* node, int32_t& out) = 0;
    virtual void getUInt8(DataNode* node, uint8_t& out) = 0;
    virtual void getUInt32(DataNode* node, uint32_t& out) = 0;
    virtual void getUInt64(DataNode* node, uint64_t& out) = 0;
    virtual void getFloat(DataNode* node, float& out) = 0;
    // A number as the file writes it, in double precision.
    virtual void getDouble(DataNode* node, double& out) = 0;
    // Text that does not parse raises Exception(InvalidData), which passes to the caller.
    virtual void getVec2(DataNode* node, Vector2& out) = 0;
    virtual void getVec3(DataNode* node, Vector3& out) = 0;
    virtual void getVec4(DataNode* node, Vector4& out) = 0;
    virtual void getQuat(DataNode* node, Quaternion& out) = 0;

    // Arrays.
    virtual DataNode* addArray(DataNode* parent, const char* name) = 0;
    virtual DataNode* findArray(DataNode* parent, const char* name) = 0;
    virtual void removeArray(DataNode* parent, const char* name) = 0;
    virtual uint32_t arraySize(DataNode* array) = 0;
    virtual DataNode* appendObject(DataNode* array) = 0;
    // Null past the end.
    virtual DataNode* arrayItem(DataNode* array, uint32_t index) = 0;
    virtual void appendString(DataNode* array, const char* text) = 0;
    // Null for an item that is not a string or lies past the end.
    virtual const char* arrayString(DataNode* array, uint32_t index) = 0;
    virtual void appendInt(DataNode* array, int32_t value) = 0;
    // The integer of a number, 1 for true, 0 for anything else.
    virtual int32_t arrayInt(DataNode* array, uint32_t index) = 0;
};

}  // namespace vell
