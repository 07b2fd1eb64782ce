/*
 * Hands engine objects to scripts as their twins and ties the transform setters to the fixed
 * steps. Both push functions leave one value on every path, the twin or nil, so a binding can
 * count on a result.
 */
#include "script/bindings/EngineObjects.h"

#include "scene/Component.h"
#include "scene/Entity.h"
#include "scene/EntityWorld.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"

namespace vell {

void pushEntityObject(LuaScriptContext& context, Entity* entity) {
    if (entity == nullptr || !entity->createScriptObject(&context)) {
        context.pushNil();
        return;
    }
    context.pushObject(entity->getScriptObject());
}

void pushComponentObject(LuaScriptContext& context, Component* component) {
    if (component == nullptr) {
        context.pushNil();
        return;
    }
    // A failure stops the world; the script receives nil.
    if (!component->createScriptObject()) {
        context.pushNil();
        return;
    }
    context.pushObject(component->getScriptObject());
}

void checkFixedStep(LuaScriptContext& context, const Entity* entity) {
    const EntityWorld* world = entity->getWorld();
    // The null test comes first, so a detached entity fails the check before any phase is read.
    context.check(world != nullptr && world->getTickPhase() == TickPhaseFixedSteps, "Set allowed only from fixedTick.");
}

}  // namespace vell
