#pragma once
// The script class Entity: lookups by name, path and index, the entity's components, child
// entities from templates, construction and lifetime, the transform of its spatial component and
// showing, hiding and pausing whole subtrees.

namespace vell {

class LuaScriptContext;

void registerEntityApi(LuaScriptContext& context);

}  // namespace vell
