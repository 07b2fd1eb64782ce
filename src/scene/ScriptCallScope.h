#pragma once
// The one way engine code calls a script method on a component's twin. The engine operation that
// contains the calls (a tick, an event dispatch, a walk of collision observers, an animation step,
// an agent's move) makes one scope around all of them. The scope holds the entity of the component
// whose operation it is, and the entity of every component it calls into and of every object it
// passes, until the operation ends: a script that detaches or deconstructs any of them frees
// nothing the operation still reads. After each call it re-checks that the component is still
// registered; once it has left its systems, the caller touches none of the component's state again
// (the memory stays readable until the scope ends) and no further call runs.
//
// Frame thread only, like every call into scripts.

#include "core/math/Vector3.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vell {

class Component;
class Entity;
class EntityWorld;

// One argument of a script call after self. An entity or a component passes its twin (nil when it
// has none) and is held with the scope.
struct ScriptArgument {
    enum Kind : uint8_t { Number, Vector, EntityObject, ComponentObject };

    ScriptArgument(double value) : kind(Number), number(value) {}
    ScriptArgument(const Vector3& value) : kind(Vector), vector(value) {}
    ScriptArgument(Entity* value) : kind(EntityObject), entity(value) {}
    ScriptArgument(Component* value) : kind(ComponentObject), component(value) {}

    Kind kind;
    double number = 0.0;
    Vector3 vector;
    Entity* entity = nullptr;
    Component* component = nullptr;
};

enum class ScriptCallResult : uint8_t {
    Done,     // the method ran and the component is still registered
    Missing,  // the target has no twin or its class no such method: nothing ran
    Failed,   // the script failed; the error handler has reported it (naming the script)
    Gone,     // the component has left its systems: stop, and touch none of its state
};

class ScriptCallScope {
public:
    // owner: the component whose operation this is; its entity is held from here on, and so are
    // the objects among passed (what the operation hands to calls that other scopes make, such as
    // an event's argument to its receivers).
    explicit ScriptCallScope(Component* owner);
    ScriptCallScope(Component* owner, std::initializer_list<ScriptArgument> passed);
    ~ScriptCallScope();
    ScriptCallScope(const ScriptCallScope&) = delete;
    ScriptCallScope& operator=(const ScriptCallScope&) = delete;

    // Calls method on target's twin with the arguments and no results. target may be the owner or
    // another component (the script component that receives the owner's callbacks); it and the
    // object arguments are held first. Gone without a call once the owner has left its systems.
    ScriptCallResult call(Component* target, const char* method, std::initializer_list<ScriptArgument> arguments = {});

    // A scope around one call with one number on the owner itself (a tick's), made and ended in one
    // step: the same holds and checks. method is a literal (its text stays at its address for the
    // process). world is the owner's world when it began, for the caller's rule on a failure
    // (stopOnScriptError's world).
    static ScriptCallResult callOnce(Component* owner, const char* method, double number, EntityWorld*& world);

    // False once the owner, registered when the scope began, is no longer.
    bool isLive() const;
    // The world the owner was in when the scope began: a script that took the entity out of its
    // world still stops the world it failed in.
    void stopOnScriptError();
    bool hasFatalError() const;

private:
    // call with one number.
    ScriptCallResult callWithNumber(Component* target, const char* method, double number);
    // The usual case first: the entity held first (the owner's, a call on the owner).
    void holdEntity(Entity* entity) {
        if (inlineCount_ == 0 || inline_[0] != entity) hold(entity);
    }
    void hold(Entity* entity);
    void hold(const ScriptArgument& argument);

    Component* owner_;
    EntityWorld* world_;
    bool registered_;
    // The entities held: a few inline, more only for long walks.
    static constexpr uint32_t kInlineHolds = 4;
    Entity* inline_[kInlineHolds] = {};
    uint32_t inlineCount_ = 0;
    std::vector<Entity*> more_;
};

}  // namespace vell
