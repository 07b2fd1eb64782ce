#pragma once
// One class registered with the script context: its name, base, kind and the class table's
// reference, and what the readers check a script object or instance against.

#include "scene/ScriptContext.h"

#include <cstdint>

namespace vell {

class LuaScriptContext;

enum ScriptClassKind : int32_t {
    ScriptClassTable = 0,          // instances are script objects (tables with "__self")
    ScriptClassConstructible = 1,  // constructible classes and value types
};

// What the engine object behind a script object is, decided by the root of its class chain.
enum ScriptNativeKind : int32_t {
    ScriptNativeOther = 0,
    ScriptNativeWorld = 1,
    ScriptNativeEntity = 2,
    ScriptNativeComponent = 3,
};

struct ScriptClassInfo {
    LuaScriptContext* context = nullptr;  // the context that registered it
    ScriptClassInfo* base = nullptr;  // derived component classes and script classes
    char name[kScriptClassNameSize] = {};
    int32_t classReference = -2;  // the anchored reference of the class table; -2 for constructible
    // Whether the value under classReference is a table: set once, since nothing writes the anchor.
    bool classIsTable = false;
    int32_t kind = ScriptClassTable;
    int32_t nativeKind = ScriptNativeOther;
    // The component type that bears this class's name, once the component constants are published;
    // 0 when there is none.
    uint32_t componentTypeId = 0;
    // The instances' metatable (constructible classes), compared by identity to recognise them.
    const void* instanceMetatable = nullptr;
    // The anchored reference of the instances' metatable, or of the twins' metatable of a table
    // class (-2 when a script class made none): twins get it from here, never from the global.
    int32_t metatableReference = -2;
    // The finaliser of a constructible class's instances.
    ScriptFunction finaliser = nullptr;
    // The hash records a new twin's table is made with: "__self" alone for the engine's classes,
    // whose twins rarely take fields, and room for a few fields too for script classes.
    int32_t twinRecords = 1;

    // Whether this class is other or derives from it.
    bool isA(const ScriptClassInfo* other) const {
        for (const ScriptClassInfo* c = this; c != nullptr; c = c->base)
            if (c == other) return true;
        return false;
    }
};

}  // namespace vell
