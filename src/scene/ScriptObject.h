#pragma once
// The script twin of one engine object (the world, an entity or a component). Its owner keeps the
// pointer and gives it back with destroy(). Implemented by the script subsystem.

#include <cstdint>

namespace vell {

class ScriptContext;

class ScriptObject {
public:
    // Drops the twin's script reference and deletes it.
    virtual void destroy() = 0;
    virtual ScriptContext* getContext() const = 0;
    // The engine object this twin stands for.
    virtual void* getNativeObject() const = 0;

    // Whether the object's class (or a base class) defines the method; fields of the object's own
    // table are not seen. Changes nothing.
    virtual bool hasMethod(const char* name) = 0;
    // A call into a script method: beginMethodCall, then the argument pushes, then callMethod and,
    // when that succeeded, endMethodCall. False from beginMethodCall means the class has no such
    // method: nothing was opened and callMethod must not follow. Engine code calls through
    // ScriptCallScope, which holds what the script may free; only it uses these directly.
    virtual bool beginMethodCall(const char* name) = 0;
    // Calls the prepared method under the script error handler; false on a script failure.
    virtual bool callMethod(int32_t resultCount) = 0;
    virtual void endMethodCall() = 0;

protected:
    ScriptObject() = default;
    virtual ~ScriptObject() = default;
};

}  // namespace vell
