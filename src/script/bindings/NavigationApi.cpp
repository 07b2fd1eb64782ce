/*
 * Binds three script classes to the navigation code: agents that hold paths, nav tiles that can be
 * moved, and the navigation manager. For the two component classes a callback resolves its self
 * argument through agent or tile, which also check the argument count, then calls the component
 * and pushes the outcome. A manager object is instead built by the script from a World, and a
 * small heap box, freed by the finaliser, carries the manager pointer. Callbacks reach the script
 * context through its single instance, which must exist before they run.
 */
#include "script/bindings/NavigationApi.h"

#include "core/Bitfield.h"
#include "core/CoreContext.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "navigation/NavTileComponent.h"
#include "navigation/NavigationComponent.h"
#include "navigation/NavigationManager.h"
#include "scene/Entity.h"
#include "scene/SceneServices.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/bindings/EngineObjects.h"
#include "script/bindings/ScriptLineReport.h"

#include <lua.hpp>

namespace vell {

namespace {

// These names serve both the class slots or userdata lookups and the registration at the end, so
// the two sides cannot drift apart.
const char* const kAgentClass = "NavigationComponent";
const char* const kTileClass = "NavTileComponent";
const char* const kManagerClass = "NavigationManager";

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// --- NavigationComponent ---

ScriptClassSlot agentClass{kAgentClass};

// Resolves argument 1 to the component. The expected count includes self, so a script method with
// one parameter passes 2. Callbacks with further arguments call this first, which puts the count
// check ahead of reading them.
NavigationComponent* agent(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<NavigationComponent*>(c.getObject(1, agentClass));
}

int hasPath(lua_State* state) {
    context().pushBool(agent(state, 1)->hasPath());
    return context().endCall();
}

int isPartialPath(lua_State* state) {
    context().pushBool(agent(state, 1)->isPartialPath());
    return context().endCall();
}

// The point goes through getFiniteVec3 because it becomes the agent's position; the path and tile
// queries read theirs with getVec3.
int resetPosition(lua_State* state) {
    NavigationComponent* self = agent(state, 2);
    self->resetPosition(context().getFiniteVec3(2));
    return context().endCall();
}

int agentPosition(lua_State* state) {
    context().pushVec3(agent(state, 1)->getPosition());
    return context().endCall();
}

// The boolean is the component's own answer to the request; the path itself is read back through
// the point getters.
int calculatePath(lua_State* state) {
    NavigationComponent* self = agent(state, 2);
    context().pushBool(self->calculatePath(context().getVec3(2)));
    return context().endCall();
}

// A tile entity without a nav-tile component (on it or above it) is named at the calling line, once
// for the line, and no path is asked for.
int calculatePathToTile(lua_State* state) {
    NavigationComponent* self = agent(state, 3);
    LuaScriptContext& c = context();
    auto* tileEntity = static_cast<Entity*>(c.getObject(2, "Entity"));
    // Read before the tile check, so the third argument is fetched whether or not a path is asked
    // for.
    const Vector3 point = c.getVec3(3);
    if (findTileComponent(tileEntity) == nullptr) {
        // The component may have no context and the context no scene services; the report is then
        // made with a null sink instead of being skipped.
        VellContext* engine = self->getContext();
        const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
        reportAtScriptLine(state, services != nullptr ? services->readerReports : nullptr, "NavigationComponent",
                           LogError, "calculatePathToTile", nullptr,
                           "neither the entity '%s' nor one above it has a nav-tile component: no path is asked for",
                           tileEntity->getName());
        // The script gets false, not an error, so it can go on and handle the missing path like a
        // refused one.
        c.pushBool(false);
        return c.endCall();
    }
    c.pushBool(self->calculatePathToTile(tileEntity, point));
    return c.endCall();
}

int getNumPathPoints(lua_State* state) {
    context().pushUInt(agent(state, 1)->getNumPathPoints());
    return context().endCall();
}

// Indices start at 0, unlike Lua's own lists: with 3 points, 0 to 2 are valid and 3 raises an
// error.
int getPathPoint(lua_State* state) {
    NavigationComponent* self = agent(state, 2);
    LuaScriptContext& c = context();
    const uint32_t index = c.getUInt(2);
    // The read below has no guard of its own, so it relies on raiseError leaving the function.
    if (index >= self->getNumPathPoints()) c.raiseError("Index out of range");
    c.pushVec3(self->getPathPoint(index));
    return c.endCall();
}

int getNumCoarsePathPoints(lua_State* state) {
    context().pushUInt(agent(state, 1)->getNumCoarsePathPoints());
    return context().endCall();
}

// Same index rule as getPathPoint, but against the coarse path, whose count is separate.
int getCoarsePathPoint(lua_State* state) {
    NavigationComponent* self = agent(state, 2);
    LuaScriptContext& c = context();
    const uint32_t index = c.getUInt(2);
    if (index >= self->getNumCoarsePathPoints()) c.raiseError("Index out of range");
    c.pushVec3(self->getCoarsePathPoint(index));
    return c.endCall();
}

// Shares its index range with getPathPoint, not with the coarse path. The script receives the
// tile's entity, where getTileAt and getCurrentTile hand out the component.
int getPathTile(lua_State* state) {
    NavigationComponent* self = agent(state, 2);
    LuaScriptContext& c = context();
    const uint32_t index = c.getUInt(2);
    if (index >= self->getNumPathPoints()) c.raiseError("Index out of range");
    pushEntityObject(c, self->getPathTileEntity(index));
    return c.endCall();
}

// Takes a number and returns a boolean, while the tile class's method of the same script name
// takes a vector and returns one.
int agentMove(lua_State* state) {
    NavigationComponent* self = agent(state, 2);
    context().pushBool(self->move(context().getFloat(2)));
    return context().endCall();
}

int agentStop(lua_State* state) {
    agent(state, 1)->stop();
    return context().endCall();
}

int getCurrentTargetPoint(lua_State* state) {
    context().pushVec3(agent(state, 1)->getCurrentTargetPoint());
    return context().endCall();
}

int cancelPath(lua_State* state) {
    agent(state, 1)->cancelPath();
    return context().endCall();
}

int removeFromTile(lua_State* state) {
    agent(state, 1)->removeFromTile();
    return context().endCall();
}

// The found tile is pushed as a component object, so the script can call tile methods on it
// directly.
int getTileAt(lua_State* state) {
    NavigationComponent* self = agent(state, 2);
    pushComponentObject(context(), self->getTileAt(context().getVec3(2)));
    return context().endCall();
}

int getCurrentTile(lua_State* state) {
    pushComponentObject(context(), agent(state, 1)->getCurrentTile());
    return context().endCall();
}

// --- NavTileComponent ---

ScriptClassSlot tileClass{kTileClass};

// The counterpart of agent for tiles: same count rule, but checked against the tile class slot.
NavTileComponent* tile(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<NavTileComponent*>(c.getObject(1, tileClass));
}

// The binding keeps no state between moveBegin, move and moveEnd; whatever links the three calls
// is held by the tile component.
int moveBegin(lua_State* state) {
    tile(state, 1)->moveBegin();
    return context().endCall();
}

// The vector pushed is the one the component's move returns, which need not be the vector passed
// in.
int tileMove(lua_State* state) {
    NavTileComponent* self = tile(state, 2);
    context().pushVec3(self->move(context().getFiniteVec3(2)));
    return context().endCall();
}

int moveEnd(lua_State* state) {
    tile(state, 1)->moveEnd();
    return context().endCall();
}

int getTileId(lua_State* state) {
    context().pushInt(tile(state, 1)->getTileId());
    return context().endCall();
}

int tilePosition(lua_State* state) {
    context().pushVec3(tile(state, 1)->getPosition());
    return context().endCall();
}

int setTilePosition(lua_State* state) {
    NavTileComponent* self = tile(state, 2);
    self->setPosition(context().getFiniteVec3(2));
    return context().endCall();
}

int isConnected(lua_State* state) {
    context().pushBool(tile(state, 1)->isConnected());
    return context().endCall();
}

int canMoveToDirection(lua_State* state) {
    NavTileComponent* self = tile(state, 2);
    context().pushBool(self->canMoveToDirection(context().getVec3(2)));
    return context().endCall();
}

int resetToSpatial(lua_State* state) {
    tile(state, 1)->resetToSpatial();
    return context().endCall();
}

int setCostMultiplier(lua_State* state) {
    NavTileComponent* self = tile(state, 2);
    self->setCostMultiplier(context().getFloat(2));
    return context().endCall();
}

int getNumNeighbourTiles(lua_State* state) {
    context().pushUInt(tile(state, 1)->getNumNeighbourTiles());
    return context().endCall();
}

// A neighbour removed since the list was made, or whose component went, reads as nil.
int getNeighbourTile(lua_State* state) {
    NavTileComponent* self = tile(state, 2);
    LuaScriptContext& c = context();
    // Checked against the count at this moment, so an index based on a count the script kept from
    // earlier may be refused.
    const uint32_t index = c.getUInt(2);
    // An index beyond the list is a script error, whereas a listed neighbour that has gone is an
    // ordinary nil.
    if (index >= self->getNumNeighbourTiles()) c.raiseError("Index out of range");
    pushEntityObject(c, self->getNeighbourTileEntity(index));
    return c.endCall();
}

int updateNeighbourTiles(lua_State* state) {
    tile(state, 1)->updateNeighbourTiles();
    return context().endCall();
}

// The number of results depends on the outcome: true, point and distance when a point is found,
// otherwise a lone false. In "local ok, p, d = ..." a miss leaves p and d nil.
int getNearestPointOnTile(lua_State* state) {
    NavTileComponent* self = tile(state, 3);
    LuaScriptContext& c = context();
    const Vector3 point = c.getVec3(2);
    const float maxDistance = c.getFloat(3);
    Vector3 cellPoint;
    float distance = 0.0f;
    if (self->getNearestPointOnTile(point, maxDistance, cellPoint, distance)) {
        c.pushBool(true);
        c.pushVec3(cellPoint);
        c.pushFloat(distance);
    } else {
        c.pushBool(false);
    }
    return c.endCall();
}

// Flags cross to Lua as text, built in a local buffer of the size the formatter's header defines;
// setFilterFlags parses text back into bits.
int getFilterFlags(lua_State* state) {
    char text[kBitfieldTextSize];
    bitfieldToString(text, tile(state, 1)->getFilterFlags());
    context().pushString(text);
    return context().endCall();
}

int setFilterFlags(lua_State* state) {
    NavTileComponent* self = tile(state, 2);
    self->setFilterFlags(parseBitfield(context().getString(2)));
    return context().endCall();
}

// --- NavigationManager ---

struct ManagerBox {
    // Borrowed from the core context's services and not freed with the box. It stays null when the
    // world has no core context or the service is not found.
    NavigationManager* manager = nullptr;
    // The script-side handle of this box; null after construction means that the userdata could
    // not be made.
    ScriptInstance* instance = nullptr;
};

// The result may be null even for a valid script object, so a caller must test it before use.
NavigationManager* manager(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<ManagerBox*>(c.getUserdataObject(1, kManagerClass))->manager;
}

// The World is argument 2; argument 1 is counted but not read. The lookup comes before the
// allocation, so an error raised there leaves no box behind.
int newManager(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 2);
    LuaScriptContext& c = context();
    auto* world = static_cast<World*>(c.getObject(2, "World"));
    CoreContext* core = world->getCoreContext();
    auto* box = new ManagerBox();
    if (core != nullptr)
        box->manager = static_cast<NavigationManager*>(core->findService(hashName(NavigationManager::serviceName())));
    box->instance = c.pushNewUserdata(kManagerClass, box);
    // With no instance there is no finaliser to free the box, so it is deleted here. Otherwise
    // finaliseManager frees it.
    if (box->instance == nullptr) delete box;
    return c.endCall();
}

int finaliseManager(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    // A script may call "__gc" itself: the second call finds the payload cleared.
    const bool finalised = lua_type(state, 1) == LUA_TUSERDATA && lua_objlen(state, 1) == sizeof(ScriptInstance*) &&
                           *static_cast<ScriptInstance**>(lua_touserdata(state, 1)) == nullptr;
    if (!finalised) {
        ScriptInstance* instance = c.getInstance(1, kManagerClass);
        // The box is taken from the instance before releaseInstance, after which the instance is
        // not touched again.
        auto* box = static_cast<ManagerBox*>(instance->nativeObject);
        c.releaseInstance(1, instance);
        delete box;
    }
    return c.endCall();
}

// Without a manager this does nothing and raises no error.
int cleanup(lua_State* state) {
    NavigationManager* self = manager(state, 1);
    if (self != nullptr) self->cleanup();
    return context().endCall();
}

int isLoading(lua_State* state) {
    // Called for its argument checks alone; the pointer is dropped because the loading state comes
    // from a free function, so a null manager does not matter here.
    manager(state, 1);
    context().pushBool(isNavMeshLoading());
    return context().endCall();
}

}  // namespace

void registerNavigationScriptTypes(LuaScriptContext& context) {
    // Script names need not match the C++ names: getPosition maps to agentPosition here and to
    // tilePosition below, since the callbacks share one namespace. The null pair ends the list.
    static const ScriptFunctionEntry agentFunctions[] = {
        {"hasPath", hasPath},
        {"isPartialPath", isPartialPath},
        {"resetPosition", resetPosition},
        {"getPosition", agentPosition},
        {"calculatePath", calculatePath},
        {"calculatePathToTile", calculatePathToTile},
        {"getNumPathPoints", getNumPathPoints},
        {"getPathPoint", getPathPoint},
        {"getNumCoarsePathPoints", getNumCoarsePathPoints},
        {"getCoarsePathPoint", getCoarsePathPoint},
        {"getPathTile", getPathTile},
        {"move", agentMove},
        {"stop", agentStop},
        {"getCurrentTargetPoint", getCurrentTargetPoint},
        {"cancelPath", cancelPath},
        {"removeFromTile", removeFromTile},
        {"getTileAt", getTileAt},
        {"getCurrentTile", getCurrentTile},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", kAgentClass, agentFunctions);
    static const ScriptFunctionEntry tileFunctions[] = {
        {"moveBegin", moveBegin},
        {"move", tileMove},
        {"moveEnd", moveEnd},
        {"getTileId", getTileId},
        {"getPosition", tilePosition},
        {"setPosition", setTilePosition},
        {"isConnected", isConnected},
        {"canMoveToDirection", canMoveToDirection},
        {"resetToSpatial", resetToSpatial},
        {"setCostMultiplier", setCostMultiplier},
        {"getNumNeighbourTiles", getNumNeighbourTiles},
        {"getNeighbourTile", getNeighbourTile},
        {"updateNeighbourTiles", updateNeighbourTiles},
        {"getNearestPointOnTile", getNearestPointOnTile},
        {"getFilterFlags", getFilterFlags},
        {"setFilterFlags", setFilterFlags},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", kTileClass, tileFunctions);
    static const ScriptFunctionEntry managerFunctions[] = {
        {"cleanup", cleanup},
        {"isLoading", isLoading},
        {nullptr, nullptr},
    };
    // Unlike the two component classes, this one has a constructor and a finaliser, which together
    // own the box.
    context.registerConstructibleClass(kManagerClass, newManager, finaliseManager, managerFunctions);
}

}  // namespace vell
