#pragma once
// What the entity, component and spatial bindings share: twins of engine objects made on first
// need, and the fixed-step rule of the transform setters.

#include <cstdint>

namespace vell {

class Component;
class Entity;
class LuaScriptContext;

// Pushes the entity's twin, made when it has none; nil for null.
void pushEntityObject(LuaScriptContext& context, Entity* entity);
// Pushes the component's twin, made when it has none; nil for null or when the twin cannot be
// made (the component then stops the world).
void pushComponentObject(LuaScriptContext& context, Component* component);
// Raises "Set allowed only from fixedTick." unless the entity's world runs its fixed steps. A
// detached entity has no world and is refused too.
void checkFixedStep(LuaScriptContext& context, const Entity* entity);

}  // namespace vell
