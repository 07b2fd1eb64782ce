#pragma once
// The process's script context: the one script runtime, its registry of script classes, the script
// twins of engine objects and the calls from the engine into scripts. The engine sees only this
// interface; the script subsystem implements it and publishes its one instance here.

#include <cstdint>

struct lua_State;

namespace vell {

class DataStream;
class ScriptObject;
struct Vector3;

// A function bound into the scripts: receives the runtime's state, returns its result count.
using ScriptFunction = int (*)(lua_State* state);

// One entry of a bound-function list; a list ends with an entry whose name is null.
struct ScriptFunctionEntry {
    const char* name;
    ScriptFunction function;
};

inline constexpr uint32_t kScriptClassNameSize = 28;  // the NUL included

class ScriptContext {
public:
    // The process's context between its creation and its destruction, else null.
    static ScriptContext* instance() { return instance_; }

    // One incremental garbage-collection step; the world runs one at the start of every tick.
    virtual void gcStep() = 0;
    // Returns every temporary vector value of the scripts to its pool.
    virtual void recycleVectors() = 0;

    // Class registration, during start-up only, before any script object exists.
    virtual void registerClass(const char* name, const ScriptFunctionEntry* functions) = 0;
    virtual void registerDerivedClass(const char* baseName, const char* name, const ScriptFunctionEntry* functions) = 0;
    virtual void registerConstructibleClass(const char* name, ScriptFunction constructor, ScriptFunction finaliser,
                                            const ScriptFunctionEntry* functions) = 0;
    // functions may be null.
    virtual void registerValueType(const char* name, ScriptFunction constructor,
                                   const ScriptFunctionEntry* functions) = 0;
    // Runs a script class's file, which derives the class from the script component. A class already
    // registered succeeds without loading anything; a name that does not fit or a load error fails.
    // chunkName names a source chunk in Lua's reports ("@path" for a file); bytecode keeps its own.
    virtual bool defineScriptClass(const DataStream& stream, const char* className, const char* chunkName) = 0;
    virtual bool runChunk(const DataStream& stream, const char* chunkName) = 0;

    // The script twin of an engine object, of a registered class; null (reported) otherwise.
    // objectName names the twin in reports.
    virtual ScriptObject* createObject(const char* className, void* nativeObject, const char* objectName) = 0;

    // A call into a global script function: beginGlobalCall (false when there is no such global,
    // and nothing was opened), the argument pushes, callGlobal, endGlobalCall.
    virtual bool beginGlobalCall(const char* functionName) = 0;
    virtual bool callGlobal(int32_t resultCount) = 0;
    virtual void endGlobalCall() = 0;

    // Argument pushes of a method or global call between its begin and its call; each counts one
    // argument. pushObject pushes the twin's table (nil for null).
    virtual void pushDouble(double value) = 0;
    // A temporary Vec3 holding a copy of the value.
    virtual void pushVec3(const Vector3& value) = 0;
    virtual void pushObject(const ScriptObject* object) = 0;

    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

protected:
    ScriptContext() = default;
    virtual ~ScriptContext() = default;
    // The implementation publishes itself when it is created and clears the pointer when destroyed.
    static void setInstance(ScriptContext* context) { instance_ = context; }

private:
    static inline ScriptContext* instance_ = nullptr;
};

}  // namespace vell
