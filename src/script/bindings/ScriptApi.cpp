/*
 * Sets up scripting in two passes over one context. The first walks a fixed table and calls the
 * registration function of each row. The second asks the ComponentManager for its types and writes
 * their constants into global Lua tables with raw access, keeping the Lua stack balanced for each
 * type. It has to run after the first, because it asks the context which script classes exist when
 * it picks a class for the twins of a type.
 */
#include "script/bindings/ScriptApi.h"

#include "core/Log.h"
#include "scene/ComponentManager.h"
#include "script/LuaScriptContext.h"
#include "script/bindings/AnimationApi.h"
#include "script/bindings/BitfieldModule.h"
#include "script/bindings/BoxedValues.h"
#include "script/bindings/CameraApi.h"
#include "script/bindings/ContainerApi.h"
#include "script/bindings/ComponentApi.h"
#include "script/bindings/DrawableComponentApi.h"
#include "script/bindings/EntityApi.h"
#include "script/bindings/ImageApi.h"
#include "script/bindings/MaterialLightApi.h"
#include "script/bindings/MathModule.h"
#include "script/bindings/NavigationApi.h"
#include "script/bindings/PhysicsApi.h"
#include "script/bindings/RenderableApi.h"
#include "script/bindings/ScriptComponentApi.h"
#include "script/bindings/SoundApi.h"
#include "script/bindings/SpatialApi.h"
#include "script/bindings/TextDataApi.h"
#include "script/bindings/TimeInfoApi.h"
#include "script/bindings/UtilModule.h"
#include "script/bindings/VehicleApi.h"
#include "script/bindings/ValueTypes.h"
#include "script/bindings/WorldApi.h"

#include <lua.hpp>

#include <cstdint>

namespace vell {

namespace {

// One row of the script API: a class or module, or a group registered together.
struct ScriptApiRow {
    // A label for the row. registerScriptApi calls the function without looking at it, so changing
    // this text renames nothing for scripts.
    const char* name;
    void (*registerRow)(LuaScriptContext& context);
};

// Folds two registrations into the single function pointer that a row can hold.
void registerTimeInfoAndPackage(LuaScriptContext& context) {
    registerTimeInfoApi(context);
    registerPackageApi(context);
}

// Rows run from top to bottom. registerDerivedClass names its base by string, so the Component row
// has to stay above the rows whose classes derive from it.
const ScriptApiRow kScriptApi[] = {
    {"vell_math", registerMathModule},
    {"util", registerUtilModule},
    {"Bitfield", registerBitfieldModule},
    {"BoxedVec2, BoxedVec3, BoxedVec4, BoxedQuat, BoxedHashId", registerBoxedValues},
    {"Vec2, Vec3, Vec4, Quat, HashId", registerValueTypes},
    {"__GVecs", registerVectorOperators},
    {"RayTestFilter, RayTestRequest", registerRayTestApi},
    {"ContainerManager, Container", registerContainerApi},
    {"TimeInfo, Package", registerTimeInfoAndPackage},
    {"World", registerWorldApi},
    {"Entity", registerEntityApi},
    {"Component", registerComponentApi},
    {"RenderableComponent", registerRenderableApi},
    {"ScriptComponent", registerScriptComponentApi},
    {"SpatialComponent", registerSpatialApi},
    {"SoundComponent, ListenerComponent", registerSoundApi},
    {"ParticleEmitterComponent", registerParticleEmitterApi},
    {"SkeletalAnimationComponent", registerSkeletalAnimationApi},
    {"ChainComponent", registerChainApi},
    {"CameraComponent", registerCameraApi},
    {"MaterialComponent, RTMaterialComponent", registerMaterialApi},
    {"PathAnimationComponent", registerPathAnimationApi},
    {"LightEmitterComponent", registerLightEmitterApi},
    {"BillboardComponent", registerBillboardApi},
    {"TextDataComponent", registerTextDataApi},
    {"ImageComponent", registerImageApi},
    {"VehicleComponent", registerVehicleApi},
    {"CollisionComponent, PhysicsComponent", registerPhysicsComponentApi},
    {"CharacterComponent", registerCharacterControllerApi},
    {"LookAtComponent", registerLookAtApi},
    {"FileManager", registerFileManagerApi},
    {"NavigationComponent, NavTileComponent, NavigationManager", registerNavigationScriptTypes},
};

}  // namespace

// A row with a null function is skipped and the walk goes on with the next one.
void registerScriptApi(LuaScriptContext& context) {
    for (const ScriptApiRow& row : kScriptApi)
        if (row.registerRow != nullptr) row.registerRow(context);
}

// Takes at most kMaxComponentTypes types. For each one the class table stays on top of the Lua
// stack while it is filled.
void publishComponentConstants(LuaScriptContext& context, const ComponentManager& components) {
    lua_State* state = context.getState();
    const ComponentTypeInfo* types[kMaxComponentTypes];
    uint32_t count = components.getTypes(types, kMaxComponentTypes);
    for (uint32_t t = 0; t < count; ++t) {
        const ComponentTypeInfo& type = *types[t];
        // Raw: the class files ran before, and a metamethod of theirs on the globals would run
        // outside any protected call.
        LuaScriptContext::getGlobalRaw(state, type.className);
        if (lua_isnil(state, -1)) {
            lua_pop(state, 1);
            // The second reference to the new table is used up by the raw set on the globals, so
            // the table itself stays on top, just as when it already existed.
            lua_newtable(state);
            lua_pushstring(state, type.className);
            lua_pushvalue(state, -2);
            lua_rawset(state, LUA_GLOBALSINDEX);
        } else if (!lua_istable(state, -1)) {
            // Such a type is left out entirely: it gets no constants, no component type and no
            // twin class. The pop removes the foreign value before the next type.
            log("Lua", LogError, "Component constants: global %s is not a table", type.className);
            lua_pop(state, 1);
            continue;
        }
        uint32_t typeId = static_cast<uint32_t>(type.typeId);
        lua_pushliteral(state, "TYPE");
        // The pointer only carries the number and must not be dereferenced. Widening through
        // uintptr_t makes the 32-bit id fit the pointer size.
        lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(typeId)));
        // Key and value lie above the table, hence index -3; the raw set pops both.
        lua_rawset(state, -3);
        const PropertyDefinitions& own = type.ownDefinitions;
        for (uint32_t i = 0; i < own.count(); ++i) {
            // Room for the three characters of the prefix, kPropertyNameSize characters of the
            // name and the closing null. A longer name is cut there.
            char key[4 + kPropertyNameSize] = "ID_";
            const char* name = own.definition(i).name;
            uint32_t at = 3;
            for (; name[at - 3] != '\0' && at + 1 < sizeof(key); ++at) {
                char c = name[at - 3];
                // A property "cast-shadow" becomes "ID_CAST_SHADOW"; digits and other characters
                // are kept as they are.
                key[at] = c == '-' ? '_' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
            }
            key[at] = '\0';
            lua_pushstring(state, key);
            // Own properties are numbered after the inherited ones: with 5 inherited properties,
            // the third own one (i = 2) gets 7.
            lua_pushinteger(state, static_cast<lua_Integer>(i + type.inheritedPropertyCount));
            lua_rawset(state, -3);
        }
        lua_pop(state, 1);
        context.setComponentType(type.className, typeId);
        // A type without a script class of its own has twins of its nearest ancestor's class, at
        // the root "Component".
        if (context.findClass(type.className) == nullptr) {
            const char* nearest = "Component";
            // The first ancestor with a registered class wins, so the choice depends on the order
            // of the ancestors array.
            for (uint32_t a = 0; a < type.ancestorCount; ++a) {
                if (context.findClass(type.ancestors[a]->className) != nullptr) {
                    nearest = type.ancestors[a]->className;
                    break;
                }
            }
            context.setTwinClass(type.className, nearest);
        }
    }
}

}  // namespace vell
