#pragma once
// The script twin of one engine object in the Lua state: a table whose "__self" userdata holds
// this record's pointer, with its class's metatable. Destroying the twin zeroes that userdata, so
// a script that still holds the table is refused instead of reaching the freed object.

#include "scene/ScriptObject.h"
#include "script/ScriptClassInfo.h"

#include <cstdint>

struct lua_State;

namespace vell {

class LuaScriptContext;

class LuaScriptObject final : public ScriptObject {
public:
    LuaScriptObject(const ScriptClassInfo* classInfo, void* nativeObject);

    void destroy() override;
    ScriptContext* getContext() const override;
    void* getNativeObject() const override { return nativeObject_; }
    bool hasMethod(const char* name) override;
    ScriptCallResult callMethod(const char* name, const ScriptArgument* arguments, uint32_t count) override;
    ScriptCallResult callMethodWithNumber(const char* name, double number) override;

    // The same call in steps, for bound functions that call back into scripts: beginMethodCall,
    // then the context's argument pushes, then callMethod and, when that succeeded, endMethodCall.
    // False from beginMethodCall means the class has no such method: nothing was opened and
    // callMethod must not follow.
    bool beginMethodCall(const char* name);
    // Calls the prepared method under the script error handler; false on a script failure.
    bool callMethod(int32_t resultCount);
    void endMethodCall() {}

    const ScriptClassInfo* getClassInfo() const { return classInfo_; }
    // Pushes the twin's table on state.
    void pushTable(lua_State* state) const;

private:
    friend class LuaScriptContext;
    ~LuaScriptObject() override = default;
    // Pushes the class's field name; false (nothing left on the stack) when it is nil.
    bool pushMethod(const char* name);
    // callMethod in the frame of an engine call, whose argument pushes count themselves.
    ScriptCallResult callInFrame(const char* name, const ScriptArgument* arguments, uint32_t count);

    // The context is the class's: a twin keeps no copy of it.
    LuaScriptContext* context() const { return classInfo_->context; }

    const ScriptClassInfo* classInfo_;
    void* nativeObject_;
    // The anchored references of the table and of its "__self" userdata: a script that takes
    // "__self" out of the table frees neither, so destroy finds the userdata through its
    // reference and writes into live memory.
    int32_t tableReference_ = -2;
    int32_t selfReference_ = -2;
};

}  // namespace vell
