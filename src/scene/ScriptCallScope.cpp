/*
 * Holds entities around calls into scripts and tells the caller whether the owner is still
 * registered afterwards. The constructor holds the owner's entity, each call holds its target's
 * entity before the script runs, and the destructor gives the holds back. World and registration
 * are read once at the start, so later answers are measured against the state the operation began
 * in.
 */
#include "scene/ScriptCallScope.h"

#include "scene/Component.h"
#include "scene/Entity.h"
#include "scene/EntityWorld.h"
#include "scene/ScriptObject.h"

namespace vell {

// The owner must have an entity, since the world is read through it unchecked.
ScriptCallScope::ScriptCallScope(Component* owner)
    : owner_(owner), world_(owner->getEntity()->getWorld()), registered_(owner->isRegistered()) {
    // The owner's entity is the first held, unless nobody holds it (holding it would free it).
    Entity* entity = owner->getEntity();
    if (entity->getReferenceCount() > 0) {
        entity->retain();
        inline_[inlineCount_++] = entity;
    }
}

ScriptCallScope::ScriptCallScope(Component* owner, std::initializer_list<ScriptArgument> passed)
    : ScriptCallScope(owner) {
    for (const ScriptArgument& argument : passed) hold(argument);
}

ScriptCallScope::~ScriptCallScope() {
    // The last release may free the owner: nothing of it is read from here on.
    for (size_t i = more_.size(); i-- > 0;) more_[i]->release();
    // Runs backwards to end with inline_[0], normally the owner's entity, so the other entities go
    // while it is still held.
    for (uint32_t i = inlineCount_; i-- > 0;) inline_[i]->release();
}

void ScriptCallScope::hold(Entity* entity) {
    // An entity that nobody holds is left alone: holding it would free it.
    if (entity == nullptr || entity->getReferenceCount() <= 0) return;
    // One hold per entity is enough, however often it is passed, and the destructor releases each
    // entry once. The fifth distinct entity is the first to go into more_.
    for (uint32_t i = 0; i < inlineCount_; ++i)
        if (inline_[i] == entity) return;
    for (Entity* held : more_)
        if (held == entity) return;
    entity->retain();
    if (inlineCount_ < kInlineHolds)
        inline_[inlineCount_++] = entity;
    else
        more_.push_back(entity);
}

// A component is kept through its entity; numbers and vectors need no hold.
void ScriptCallScope::hold(const ScriptArgument& argument) {
    if (argument.kind == ScriptArgument::EntityObject) hold(argument.entity);
    if (argument.kind == ScriptArgument::ComponentObject && argument.component != nullptr)
        hold(argument.component->getEntity());
}

// An owner that was not registered when the scope began never counts as gone, so calls on it are
// not cut short.
bool ScriptCallScope::isLive() const { return !registered_ || owner_->isRegistered(); }

ScriptCallResult ScriptCallScope::call(Component* target, const char* method,
                                       std::initializer_list<ScriptArgument> arguments) {
    if (!isLive()) return ScriptCallResult::Gone;
    holdEntity(target->getEntity());
    for (const ScriptArgument& argument : arguments)
        if (argument.kind != ScriptArgument::Number) hold(argument);
    ScriptObject* object = target->getScriptObject();
    if (object == nullptr) return ScriptCallResult::Missing;
    const ScriptCallResult result =
        object->callMethod(method, arguments.begin(), static_cast<uint32_t>(arguments.size()));
    // A failure is returned before the second check: a script that detaches the owner and then
    // fails gives Failed, not Gone, and the caller can still stop the world.
    if (result != ScriptCallResult::Done) return result;
    return isLive() ? ScriptCallResult::Done : ScriptCallResult::Gone;
}

ScriptCallResult ScriptCallScope::callWithNumber(Component* target, const char* method, double number) {
    if (!isLive()) return ScriptCallResult::Gone;
    holdEntity(target->getEntity());
    ScriptObject* object = target->getScriptObject();
    if (object == nullptr) return ScriptCallResult::Missing;
    const ScriptCallResult result = object->callMethodWithNumber(method, number);
    if (result != ScriptCallResult::Done) return result;
    return isLive() ? ScriptCallResult::Done : ScriptCallResult::Gone;
}

// The scope ends on return and may free the owner with it, so world is handed out for use in its
// place.
ScriptCallResult ScriptCallScope::callOnce(Component* owner, const char* method, double number, EntityWorld*& world) {
    ScriptCallScope scope(owner);
    world = scope.world_;
    return scope.callWithNumber(owner, method, number);
}

void ScriptCallScope::stopOnScriptError() {
    if (world_ != nullptr) world_->stopOnFatalError();
}

bool ScriptCallScope::hasFatalError() const { return world_ != nullptr && world_->hasFatalError(); }

}  // namespace vell
