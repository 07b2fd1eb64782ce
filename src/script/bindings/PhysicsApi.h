#pragma once
// The script classes of the physics: PhysicsComponent (forces, impulses and velocities of a rigid
// body), CollisionComponent (continuous collision detection), and the constructible RayTestFilter
// (which collision groups a ray may hit) and RayTestRequest (one ray test, run at once or queued on
// the physics world and answered in a later fixed step), and CharacterComponent (the walking
// character: walk velocity, jump, position).

namespace vell {

class LuaScriptContext;

// RayTestFilter, then RayTestRequest.
void registerRayTestApi(LuaScriptContext& context);
// CollisionComponent, then PhysicsComponent, both derived from Component.
void registerPhysicsComponentApi(LuaScriptContext& context);
// CharacterComponent (the "character" component), derived from Component.
void registerCharacterControllerApi(LuaScriptContext& context);

}  // namespace vell
