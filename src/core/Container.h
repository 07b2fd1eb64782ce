#pragma once
// A save-data document of named slots, reference counted. Slots are elements of the document's
// root object, or of its "container" element when the document has one; values live in typed
// attributes and arrays under the slots. Stored as one checksummed JSON file by the
// ContainerManager.
//
// Save files can be edited by players: every getter here checks the value's kind first and
// answers a default for a missing value or one of another kind, never the fatal path.

#include <cstdint>
#include <memory>

namespace vell {

class DataStream;
class DataTree;
class MutableDataStream;
struct DataNode;
struct Vector2;
struct Vector3;
struct Vector4;

// The deepest level a node of a document may have (the root is level 0), so that every save is
// read back: the JSON reader takes kMaxJSONDepth levels of objects and arrays.
inline constexpr int kMaxContainerNodeDepth = 999;

enum ContainerFlags : uint32_t {
    ContainerReadOnly = 1,
    ContainerReadWrite = 3,
    // The only bit tested: slots may be created and removed.
    ContainerWritable = 2,
};

class Container {
public:
    // An empty document, reference count 1, read-write.
    static Container* create();

    void retain() { ++refCount_; }
    // At 0 the container deletes itself.
    void release();
    int32_t refCount() const { return refCount_; }
    // Drops the document; until the next successful load the container answers null slots.
    void destroy();

    void setFlags(uint32_t flags) { flags_ = flags; }
    uint32_t getFlags() const { return flags_; }

    // Parses the stream's text into a new document and takes it only when it parses, so a failed
    // load leaves the previous document. False when the text is not a JSON object.
    bool load(const DataStream& stream);
    // Prints the whole document, formatted (one member a line, TAB indents) or compact.
    void write(MutableDataStream& out, bool formatted) const;

    DataNode* getRootSlot() const { return root_; }
    // The element named name under the root; created when missing and the container is writable.
    DataNode* getSlot(const char* name);
    DataNode* getChildSlot(DataNode* node, const char* name);
    // The next element among node's siblings, whatever its name.
    DataNode* nextSlot(DataNode* node);
    // Removes the first member of node with that name (ASCII case folded) when writable.
    void removeSlot(DataNode* node, const char* name);

    DataNode* findAttribute(DataNode* node, const char* name);
    // Whether the attribute reads as the data tree kind (DataKind); false for null.
    bool isTypeOf(DataNode* attribute, int32_t kind) const;

    // Values of attributes. Null, or a value of another kind, gives the default (false, "", 0,
    // zero vectors).
    bool getBool(DataNode* attribute) const;
    const char* getString(DataNode* attribute) const;
    int32_t getInt(DataNode* attribute) const;
    // The number as the file holds it, in double precision.
    double getNumber(DataNode* attribute) const;
    Vector2 getVec2(DataNode* attribute) const;
    Vector3 getVec3(DataNode* attribute) const;
    Vector4 getVec4(DataNode* attribute) const;

    // Replace the attribute of that name (the first member matching with ASCII case folded,
    // whatever its kind) by the new value. Attribute writes ignore the flags. Numbers and vector
    // components are written as the shortest text that reads back as the same double or float;
    // NaN and the infinities have no such text and are not the callers' to write (they would read
    // back as null or as no vector).
    void setBool(DataNode* node, const char* name, bool value);
    void setString(DataNode* node, const char* name, const char* value);
    void setInt(DataNode* node, const char* name, int32_t value);
    void setNumber(DataNode* node, const char* name, double value);
    void setVec2(DataNode* node, const char* name, const Vector2& value);
    void setVec3(DataNode* node, const char* name, const Vector3& value);
    void setVec4(DataNode* node, const char* name, const Vector4& value);

    DataNode* createArray(DataNode* node, const char* name);
    DataNode* getArray(DataNode* node, const char* name);
    void removeArray(DataNode* node, const char* name);
    // 0 for null or a node that is not an array.
    uint32_t getArraySize(DataNode* array) const;
    // Appends an element to the array.
    DataNode* addArrayItem(DataNode* array);
    // The element at index; null past the end or for an item that is not an element.
    DataNode* getArrayItem(DataNode* array, uint32_t index) const;
    void addArrayString(DataNode* array, const char* text);
    // Null past the end or for an item that is not a string.
    const char* getArrayString(DataNode* array, uint32_t index) const;
    void addArrayInt(DataNode* array, int32_t value);
    // 0 past the end or for an item that is not a number (true reads as 1).
    int32_t getArrayInt(DataNode* array, uint32_t index) const;

    // The document; null after destroy.
    DataTree* document() const { return document_.get(); }

private:
    Container();
    ~Container();
    bool isArray(DataNode* node) const;
    bool isElement(DataNode* node) const;

    std::unique_ptr<DataTree> document_;
    DataNode* root_ = nullptr;
    int32_t refCount_ = 1;
    uint32_t flags_ = ContainerReadWrite;
};

}  // namespace vell
