#pragma once
// The record behind one instance of a constructible class. The instance is a full userdata of 8
// bytes holding the record's pointer; the native object keeps the record so its finaliser can
// free both.

#include "scene/BoundCallScope.h"
#include "scene/ScriptContext.h"

namespace vell {

class LuaScriptContext;
struct ScriptClassInfo;

struct ScriptInstance {
    LuaScriptContext* context = nullptr;
    char className[kScriptClassNameSize] = {};
    void* nativeObject = nullptr;
    const ScriptClassInfo* classInfo = nullptr;
    // The context's list of live instances: what no finaliser freed is freed when it closes.
    ScriptInstance* previous = nullptr;
    ScriptInstance* next = nullptr;
    // Finalised while a bound function may still work on it: the instance waits, anchored.
    HeldBack heldBack;
    int heldReference = 0;
    bool released = false;  // let go of by its native object while it waited
};

}  // namespace vell
