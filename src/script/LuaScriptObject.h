#pragma once
// The script twin of one engine object in the Lua state: a table whose "__self" userdata holds
// this record's pointer, with its class's metatable. Destroying the twin zeroes that userdata, so
// a script that still holds the table is refused instead of reaching the freed object.

#include "scene/ScriptObject.h"

#include <cstdint>

struct lua_State;

namespace vell {

class LuaScriptContext;
struct ScriptClassInfo;

class LuaScriptObject final : public ScriptObject {
public:
    LuaScriptObject(LuaScriptContext* context, const ScriptClassInfo* classInfo, void* nativeObject);

    void destroy() override;
    ScriptContext* getContext() const override;
    void* getNativeObject() const override { return nativeObject_; }
    bool hasMethod(const char* name) override;
    bool beginMethodCall(const char* name) override;
    bool callMethod(int32_t resultCount) override;
    void endMethodCall() override {}

    const ScriptClassInfo* getClassInfo() const { return classInfo_; }
    // Pushes the twin's table on state.
    void pushTable(lua_State* state) const;

private:
    friend class LuaScriptContext;
    ~LuaScriptObject() override = default;
    // Pushes the class's field name; false (nothing left on the stack) when it is nil.
    bool pushMethod(const char* name);

    LuaScriptContext* context_;
    const ScriptClassInfo* classInfo_;
    void* nativeObject_;
    // The anchored references of the table and of its "__self" userdata: a script that takes
    // "__self" out of the table frees neither, so destroy writes into live memory.
    int32_t tableReference_ = -2;
    int32_t selfReference_ = -2;
    LuaScriptObject** selfSlot_ = nullptr;  // the payload of the table's "__self" userdata
};

}  // namespace vell
