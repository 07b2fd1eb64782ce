#pragma once
// The script twin of one engine object (the world, an entity or a component). Its owner keeps the
// pointer and gives it back with destroy(). Implemented by the script subsystem.

#include <cstdint>

namespace vell {

class ScriptContext;
struct ScriptArgument;
enum class ScriptCallResult : uint8_t;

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
    // Calls the method of the object's class (or a base class) with self and the arguments, and no
    // results, under the script error handler: Missing when the class has no such method (nothing
    // ran), Failed when the script failed (the handler has reported it), else Done. Engine code
    // calls through ScriptCallScope, which holds what the script may free; only it calls this.
    virtual ScriptCallResult callMethod(const char* name, const ScriptArgument* arguments, uint32_t count) = 0;
    // callMethod with one number argument (a tick's), under the same rules; name is a literal (its
    // text stays at its address for the process).
    virtual ScriptCallResult callMethodWithNumber(const char* name, double number);

protected:
    ScriptObject() = default;
    virtual ~ScriptObject() = default;
};

}  // namespace vell
