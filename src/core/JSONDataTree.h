#pragma once
// The data tree over a JSON document held in cJSON nodes. It prints the engine's one layout of
// JSON files: members one per line, one TAB per level, a TAB after each key's colon, arrays on
// one line.

#include "core/DataTree.h"

struct cJSON;

namespace vell {

class ReportOnce;

class JSONDataTree : public DataTree {
public:
    static JSONDataTree* create();
    // Null (after "JSON parse error in <name>", with once made the first time only) when the text
    // is not a JSON object.
    static JSONDataTree* createFromText(const char* text, uint32_t size, const char* name, ReportOnce* once = nullptr);
    static JSONDataTree* createFromStream(const DataStream& stream);
    static JSONDataTree* createNamed(const DataStream& stream, const char* name, ReportOnce* once = nullptr);

    ~JSONDataTree() override;
    JSONDataTree(const JSONDataTree&) = delete;
    JSONDataTree& operator=(const JSONDataTree&) = delete;

    const char* name() const { return name_.c_str(); }

    DataNode* root() override;
    void write(MutableDataStream& out, int32_t mode) override;
    // The printed document in a string; an empty one when memory ran out.
    std::string print(int32_t mode) const;

    DataNode* addObject(DataNode* parent, const char* name) override;
    void removeObject(DataNode* parent, const char* name) override;
    const char* objectName(DataNode* node) override;
    DataNode* firstObject(DataNode* parent) override;
    DataNode* findObject(DataNode* parent, const char* name) override;
    DataNode* nextObject(DataNode* node) override;
    DataNode* nextObjectNamed(DataNode* node, const char* name) override;

    void setString(DataNode* parent, const char* name, const char* text) override;
    void setText(DataNode* parent, const char* name, const char* text) override;
    void setBool(DataNode* parent, const char* name, bool value) override;
    void setInt(DataNode* parent, const char* name, int32_t value) override;
    void setUInt8(DataNode* parent, const char* name, uint8_t value) override;
    void setUInt32(DataNode* parent, const char* name, uint32_t value) override;
    void setUInt64(DataNode* parent, const char* name, uint64_t value) override;
    void setFloat(DataNode* parent, const char* name, float value) override;
    void setDouble(DataNode* parent, const char* name, double value) override;
    void setVec2(DataNode* parent, const char* name, const Vector2& value) override;
    void setVec3(DataNode* parent, const char* name, const Vector3& value) override;
    void setVec4(DataNode* parent, const char* name, const Vector4& value) override;
    void setQuat(DataNode* parent, const char* name, const Quaternion& value) override;

    DataNode* findAttribute(DataNode* parent, const char* name) override;
    DataNode* firstAttribute(DataNode* parent) override;
    DataNode* nextAttribute(DataNode* node) override;
    const char* attributeName(DataNode* node) override;
    void removeAttribute(DataNode* parent, const char* name) override;
    bool isConvertible(DataNode* node, int32_t kind) override;

    const char* getString(DataNode* node) override;
    void getBool(DataNode* node, bool& out) override;
    void getInt(DataNode* node, int32_t& out) override;
    void getUInt8(DataNode* node, uint8_t& out) override;
    void getUInt32(DataNode* node, uint32_t& out) override;
    void getUInt64(DataNode* node, uint64_t& out) override;
    void getFloat(DataNode* node, float& out) override;
    void getDouble(DataNode* node, double& out) override;
    void getVec2(DataNode* node, Vector2& out) override;
    void getVec3(DataNode* node, Vector3& out) override;
    void getVec4(DataNode* node, Vector4& out) override;
    void getQuat(DataNode* node, Quaternion& out) override;

    DataNode* addArray(DataNode* parent, const char* name) override;
    DataNode* findArray(DataNode* parent, const char* name) override;
    void removeArray(DataNode* parent, const char* name) override;
    uint32_t arraySize(DataNode* array) override;
    DataNode* appendObject(DataNode* array) override;
    DataNode* arrayItem(DataNode* array, uint32_t index) override;
    void appendString(DataNode* array, const char* text) override;
    const char* arrayString(DataNode* array, uint32_t index) override;
    void appendInt(DataNode* array, int32_t value) override;
    int32_t arrayInt(DataNode* array, uint32_t index) override;

private:
    JSONDataTree(cJSON* root, const char* name);

    // Empties out and prints the document into it; out stays empty when memory runs out.
    void printInto(MutableDataStream& out, int32_t mode) const;

    // Appends a new member of that type to parent (a null name for array items).
    cJSON* append(DataNode* parent, const char* name, int type);
    void appendStringMember(DataNode* parent, const char* name, const char* text);
    void appendNumberMember(DataNode* parent, const char* name, double value);
    // Removes the first member whose key equals name with ASCII letters folded.
    void removeMember(DataNode* parent, const char* name);
    // Fatal: "In <tree>. Attribute <key> <complaint>".
    [[noreturn]] void wrongKind(cJSON* node, const char* complaint);

    cJSON* root_;
    std::string name_;
};

}  // namespace vell
