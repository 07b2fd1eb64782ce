/*
 * Binds the World object to Lua: viewports, render targets, layers, settings, screen and device
 * data, sound, achievements, configuration, physics and input. Nearly every function starts with
 * begin, which checks the argument count and yields the world, then reaches the wanted subsystem
 * through the world or its engine context and finishes with endCall, whose value Lua takes as the
 * number of results. Bad input is met in two ways: a wrong type or an oversized list mostly raises
 * a script error, while an id that names nothing is reported with the calling script line and the
 * call does nothing. List arguments are copied into fixed arrays on the stack, so their lengths
 * are checked before the copy.
 */
#include "script/bindings/WorldApi.h"

#include "audio/AudioSystem.h"
#include "core/Clock.h"
#include "core/ConfigUtils.h"
#include "core/CoreContext.h"
#include "core/DataTree.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/ReportOnce.h"
#include "core/SystemDefaultDB.h"
#include "gpu/RenderLimits.h"
#include "physics/PhysicsWorld.h"
#include "render/LightManager.h"
#include "render/RenderTargetSet.h"
#include "scene/AchievementStore.h"
#include "scene/CameraComponent.h"
#include "scene/Entity.h"
#include "scene/InputManager.h"
#include "scene/KeyCodes.h"
#include "scene/LayerConfig.h"
#include "scene/LayerSystem.h"
#include "scene/SceneLimits.h"
#include "scene/SceneServices.h"
#include "scene/SystemInfo.h"
#include "scene/VellContext.h"
#include "scene/ViewportManager.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/ScriptErrors.h"
#include "script/ScriptLimits.h"
#include "script/bindings/EngineObjects.h"
#include "script/bindings/ScriptLineReport.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vell {

namespace {

const char* const kClass = "World";
// Names the class argument 1 must have; begin and getConfigString both look self up through it,
// and registration uses the same kClass.
ScriptClassSlot selfClass{kClass};
constexpr uint32_t kConfigStringSize = 256;
// Serves both as the size of the name array in setCollisionFilters and as the highest key a script
// may use there.
constexpr uint32_t kCollisionFilterCount = 16;

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// The expected count includes self, so a method without parameters passes 1. getConfigString does
// not come through here, because its number of arguments varies.
World* begin(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<World*>(c.getObject(1, selfClass));
}

// The world's engine context; a world without one (a bare test world) is a script error.
VellContext& engineOf(World* world) {
    VellContext* engine = world->getContext();
    // The dereference below relies on raiseError not returning. Callers can therefore use the
    // result without a null test.
    if (engine == nullptr) context().raiseError("World has no engine context");
    return *engine;
}

// Keeps the low eight bits of the number: 257 becomes 1 and -1 becomes 255. A value that is no
// number and cannot be converted to one raises a Lua error. layerSuits needs the full number and
// so does not use this.
uint8_t idArgument(lua_State* state, int index) {
    return static_cast<uint8_t>(luaL_checkinteger(state, index) & 0xff);
}

// Length of the list at index; -1 when the value is not a table.
int32_t listLength(lua_State* state, int index) {
    // The -1 lets a caller tell a wrong argument from an empty list. setViewportLayers treats both
    // as no layers, while setViewportRenderTargets and setViewportRenderingOrder ignore a
    // non-table and act on an empty list.
    if (!lua_istable(state, index)) return -1;
    return static_cast<int32_t>(lua_objlen(state, index));
}

SystemDefaultDB* settingsStore(World* world) {
    CoreContext* core = world->getCoreContext();
    // The service is found by the hash of its name, and the cast trusts that name to stand for
    // this type. The result can be null, so both readers and writeSetting test it before use.
    return core != nullptr ? static_cast<SystemDefaultDB*>(core->findService(hashName("SystemDefaultDB"))) : nullptr;
}

// --- Entities and components ---

int findEntity(lua_State* state) {
    World* world = begin(state, 2);
    const uint32_t id = hashName(context().getString(2));
    Entity* root = world->getRootEntity();
    // The name is matched by its hash, starting at the root entity. A world with no root hands a
    // null to pushEntityObject instead of searching.
    pushEntityObject(context(), root != nullptr ? root->findChildById(id) : nullptr);
    return context().endCall();
}

int findComponent(lua_State* state) {
    World* world = begin(state, 2);
    const uint32_t id = hashName(context().getString(2));
    Entity* root = world->getRootEntity();
    // Works as findEntity does, but searches the root for a component with the hashed name.
    pushComponentObject(context(), root != nullptr ? root->findComponentById(id) : nullptr);
    return context().endCall();
}

// --- Viewports ---

// Whether the viewport id suits the function (a made one; for createViewport one not made yet);
// else the calling line is named, once for it and the function, and the call does nothing.
bool viewportSuits(lua_State* state, World* world, uint8_t id, const char* function, bool toMake = false) {
    const bool made = world->getViewportManager()->isCreated(id);
    // One comparison serves both uses: with toMake false the viewport has to be made, with toMake
    // true it has to be not made. So createViewport passes for made = false, and the other
    // functions pass for made = true.
    if (id < kMaxViewports && made != toMake) return true;
    const SceneServices* services = world->getServices();
    ReportOnce* once = services != nullptr ? services->readerReports : nullptr;
    // The message is formatted through variadic arguments, where a uint8_t would arrive as an int;
    // the copy matches %u.
    const unsigned number = id;
    if (id >= kMaxViewports)
        reportAtScriptLine(state, once, "ViewportManager", LogError, function, nullptr,
                           "there is no viewport %u, the ids go from 0 to %u: nothing is done", number,
                           kMaxViewports - 1);
    else if (toMake)
        reportAtScriptLine(state, once, "ViewportManager", LogError, function, nullptr,
                           "viewport %u is made already: nothing is done", number);
    else
        reportAtScriptLine(state, once, "ViewportManager", LogError, function, nullptr,
                           "viewport %u is not made: nothing is done", number);
    return false;
}

int createViewport(lua_State* state) {
    World* world = begin(state, 2);
    const uint8_t id = idArgument(state, 2);
    // The only caller that passes toMake, which turns the test round: a second createViewport for
    // the same id is reported and leaves the existing viewport alone.
    if (viewportSuits(state, world, id, "createViewport", true)) world->getViewportManager()->createViewport(id);
    return context().endCall();
}

int removeViewport(lua_State* state) {
    World* world = begin(state, 2);
    const uint8_t id = idArgument(state, 2);
    if (viewportSuits(state, world, id, "removeViewport")) world->getViewportManager()->removeViewport(id);
    return context().endCall();
}

int setViewportSize(lua_State* state) {
    World* world = begin(state, 3);
    const uint8_t id = idArgument(state, 2);
    const Vector2 size = context().getVec2(3);
    if (viewportSuits(state, world, id, "setViewportSize")) world->getViewportManager()->setViewportSize(id, size);
    return context().endCall();
}

// A layer name that layers.json does not have, told once for the calling line whatever names it
// gives later.
void reportNoLayer(lua_State* state, World* world, const char* name, uint8_t viewport) {
    char where[kScriptErrorTextSize / 2] = "a script";
    // The position is needed before the record is asked, since it is part of the key that decides
    // whether this report was made before.
    innermostPosition(state, where, sizeof(where));
    const SceneServices* services = world->getServices();
    ReportOnce* once = services != nullptr ? services->readerReports : nullptr;
    // The key is the function and the script line, without the layer name. When the world has no
    // record to ask, the warning is logged on each call.
    if (once != nullptr && !once->first(ReportPlace("setViewportLayers").scriptLine(where))) return;
    log("ViewportManager", LogWarning,
        "%s: setViewportLayers: '%s' names no layer of layers.json: viewport %u does not draw it", where, name,
        static_cast<unsigned>(viewport));
}

int setViewportLayers(lua_State* state) {
    World* world = begin(state, 3);
    LuaScriptContext& c = context();
    const uint8_t id = idArgument(state, 2);
    ViewportManager* viewports = world->getViewportManager();
    const int32_t length = listLength(state, 3);
    // A value that is not a table gives -1 and counts as 0, so it ends in the same call as an
    // empty list: the manager is given no layers.
    const uint32_t count = length > 0 ? static_cast<uint32_t>(length) : 0;
    // The manager refuses an unknown viewport before it counts; the count is checked here, before
    // it is narrowed to the manager's 8 bits.
    if (!viewportSuits(state, world, id, "setViewportLayers")) return c.endCall();
    // Also keeps the loop below inside ids, which has room for exactly kMaxViewportLayers entries.
    // Unlike most bad input here this goes to fatal, not to a script error.
    if (count > kMaxViewportLayers) fatal("ViewportManager", "setViewportLayers: numLayers over max layers");
    const LayerConfig* layers = engineOf(world).getLayerConfig();
    uint8_t ids[kMaxViewportLayers];
    for (uint32_t i = 0; i < count; ++i) {
        lua_rawgeti(state, 3, static_cast<int>(i + 1));
        // The strict type test refuses numbers as well, which lua_tostring would otherwise convert
        // to text. The message counts from 1, as the script's list does.
        if (lua_type(state, -1) != LUA_TSTRING) c.raiseError("Layer name %u is not a string", i + 1);
        const char* name = lua_tostring(state, -1);
        // An unknown name comes back as kEndOfIdList. It is reported but still stored, so the
        // count handed to the manager remains the length of the script's list.
        ids[i] = layers->getLayerIdByName(name);
        if (ids[i] == kEndOfIdList) reportNoLayer(state, world, name, id);
        // Popped after the report, because name points into the string on the stack. One pop for
        // each lua_rawgeti also keeps the stack from growing with the list.
        lua_pop(state, 1);
    }
    viewports->setViewportLayers(id, ids, static_cast<uint8_t>(count));
    return c.endCall();
}

// Whether the number names a render target: 0, the screen, or one of the off-screen ones, which the
// game config describes (the targets are set up after the first scene's scripts start, so a
// number in range is taken as it is); else the calling line is named, once for it and the
// function, and the call does nothing.
bool targetSuits(lua_State* state, World* world, uint8_t target, const char* function) {
    if (target <= kMaxOffscreenTargets) return true;
    const SceneServices* services = world->getServices();
    const unsigned number = target;
    reportAtScriptLine(state, services != nullptr ? services->readerReports : nullptr, "ViewportManager", LogError,
                       function, nullptr,
                       "there is no render target %u (0 is the screen, 1 to %u those the game config describes): "
                       "nothing is done",
                       number, kMaxOffscreenTargets);
    return false;
}

int setViewportRenderTargets(lua_State* state) {
    World* world = begin(state, 3);
    LuaScriptContext& c = context();
    const uint8_t id = idArgument(state, 2);
    const int32_t length = listLength(state, 3);
    // A non-table is ignored without a report; an unsuitable viewport is reported by
    // viewportSuits. Both leave before the list's length is judged.
    if (length < 0 || !viewportSuits(state, world, id, "setViewportRenderTargets")) return c.endCall();
    // The end mark takes the last of the viewport's entries.
    if (static_cast<uint32_t>(length) >= kMaxViewportRenderTargets)
        c.raiseError("setViewportRenderTargets: %d targets, at most %u", length, kMaxViewportRenderTargets - 1);
    ViewportManager* viewports = world->getViewportManager();
    uint8_t targets[kMaxViewportRenderTargets];
    // The whole list is read and checked before anything is written, so a bad third entry does not
    // leave the viewport with the first two already changed.
    for (int32_t i = 0; i < length; ++i) {
        lua_rawgeti(state, 3, i + 1);
        if (lua_type(state, -1) != LUA_TNUMBER) c.raiseError("Render target %d is not a number", i + 1);
        // Low eight bits, as in idArgument; targetSuits then judges the narrowed number.
        targets[i] = static_cast<uint8_t>(lua_tointeger(state, -1) & 0xff);
        lua_pop(state, 1);
        if (!targetSuits(state, world, targets[i], "setViewportRenderTargets")) return c.endCall();
    }
    // Three targets fill entries 0 to 2 with face 0, and the end mark goes to entry 3. An empty
    // list puts the mark in entry 0.
    for (int32_t i = 0; i < length; ++i) viewports->setViewportRenderTarget(id, static_cast<uint8_t>(i), targets[i], 0);
    viewports->setViewportRenderTarget(id, static_cast<uint8_t>(length), kEndOfIdList, 0);
    return c.endCall();
}

int setViewportRenderTarget(lua_State* state) {
    World* world = begin(state, 4);
    const uint8_t id = idArgument(state, 2);
    const uint8_t target = idArgument(state, 3);
    const uint8_t face = idArgument(state, 4);
    // The viewport is judged first, and the || stops there, so a call with both numbers wrong gets
    // one report, about the viewport.
    if (!viewportSuits(state, world, id, "setViewportRenderTarget") ||
        !targetSuits(state, world, target, "setViewportRenderTarget"))
        return context().endCall();
    ViewportManager* viewports = world->getViewportManager();
    // The single target takes entry 0 with the face the script chose; setViewportRenderTargets has
    // no such choice and passes 0.
    viewports->setViewportRenderTarget(id, 0, target, face);
    // Ends the list after one entry, so that entries left by an earlier, longer list do not follow
    // the new target.
    viewports->setViewportRenderTarget(id, 1, kEndOfIdList, 0);
    return context().endCall();
}

int setViewportCamera(lua_State* state) {
    World* world = begin(state, 3);
    // The camera argument is fetched before the viewport is judged, but it is dereferenced only
    // once the viewport suits. What the manager receives is the component's inner camera, not the
    // component.
    auto* camera = static_cast<CameraComponent*>(context().getObject(3, "CameraComponent"));
    const uint8_t id = idArgument(state, 2);
    if (viewportSuits(state, world, id, "setViewportCamera"))
        world->getViewportManager()->setViewportCamera(id, camera->getCamera());
    return context().endCall();
}

int resetViewportCamera(lua_State* state) {
    World* world = begin(state, 2);
    const uint8_t id = idArgument(state, 2);
    if (viewportSuits(state, world, id, "resetViewportCamera"))
        world->getViewportManager()->setViewportCamera(id, nullptr);
    return context().endCall();
}

int setViewportRenderingOrder(lua_State* state) {
    World* world = begin(state, 2);
    LuaScriptContext& c = context();
    const int32_t length = listLength(state, 2);
    // A value that is not a table leaves the present order untouched, whereas an empty list is
    // passed on as an order with no viewports.
    if (length < 0) return c.endCall();
    if (static_cast<uint32_t>(length) > kMaxViewports)
        c.raiseError("setViewportRenderingOrder: %d ids, at most %u", length, kMaxViewports);
    // One entry more than there can be viewports, so that a full list still has room for the end
    // mark.
    uint8_t ids[kMaxViewports + 1];
    for (int32_t i = 0; i < length; ++i) {
        lua_rawgeti(state, 2, i + 1);
        if (lua_type(state, -1) != LUA_TNUMBER) c.raiseError("Viewport id %d is not a number", i + 1);
        // The number is cut to eight bits and passed on as it is; this function does not ask
        // whether such a viewport is made.
        ids[i] = static_cast<uint8_t>(lua_tointeger(state, -1) & 0xff);
        lua_pop(state, 1);
    }
    // The manager gets no count, so this mark is what tells it where the list stops. For two ids
    // it goes to ids[2].
    ids[length] = kEndOfIdList;
    world->getViewportManager()->setViewportRenderingOrder(ids);
    return c.endCall();
}

// --- Render targets ---

int doesRenderTargetExist(lua_State* state) {
    World* world = begin(state, 2);
    RenderTargetSet* targets = engineOf(world).getRenderTargets();
    const auto id = static_cast<uint32_t>(luaL_checkinteger(state, 2));
    // An engine without a render target set answers false rather than raising an error.
    context().pushBool(targets != nullptr && targets->hasTarget(id));
    return context().endCall();
}

int resizeRenderTarget(lua_State* state) {
    World* world = begin(state, 4);
    RenderTargetSet* targets = engineOf(world).getRenderTargets();
    // A negative number wraps to a large one, -1 becoming 4294967295, so the upper bound below
    // refuses it, and the report shows the wrapped value.
    const auto id = static_cast<uint32_t>(luaL_checkinteger(state, 2));
    const auto width = static_cast<uint32_t>(luaL_checkinteger(state, 3));
    const auto height = static_cast<uint32_t>(luaL_checkinteger(state, 4));
    // Placed after the arguments are read, so a wrong type raises its error even when there is no
    // target set to resize. The missing set itself is not reported.
    if (targets == nullptr) return context().endCall();
    // The screen, 0, takes the window's size.
    if (id < 1 || id > kMaxOffscreenTargets) {
        const SceneServices* services = world->getServices();
        reportAtScriptLine(state, services != nullptr ? services->readerReports : nullptr, "RenderTargetSet", LogError,
                           "resizeRenderTarget", nullptr, "there is no render target %u to resize (1 to %u)", id,
                           kMaxOffscreenTargets);
        return context().endCall();
    }
    targets->setTargetSize(id, width, height);
    return context().endCall();
}

// --- Layers ---

int getLayerIdByName(lua_State* state) {
    World* world = begin(state, 2);
    const char* name = context().getString(2);
    // For an unknown name the script receives the number of kEndOfIdList, not nil;
    // setViewportLayers tests for the same value.
    context().pushInt(engineOf(world).getLayerConfig()->getLayerIdByName(name));
    return context().endCall();
}

// Whether the layer id at the index names a made layer, for a function that works on one (its id
// in id); else the calling line is named, once for it and the function, and the call does nothing.
bool layerSuits(lua_State* state, World* world, int index, const char* function, uint8_t& id) {
    const lua_Integer number = luaL_checkinteger(state, index);
    id = static_cast<uint8_t>(number & 0xff);
    // The range is tested on the full number, since the narrowed id alone would mislead: 256
    // narrows to 0 and would pass for layer 0.
    if (number >= 0 && number <= 0xff && world->getLayerSystem()->hasLayer(id)) return true;
    const SceneServices* services = world->getServices();
    reportAtScriptLine(state, services != nullptr ? services->readerReports : nullptr, "LayerSystem", LogError,
                       function, nullptr, "there is no layer %lld (layers.json makes them, from 0): nothing is done",
                       static_cast<long long>(number));
    return false;
}

int cleanupLayer(lua_State* state) {
    World* world = begin(state, 2);
    // Filled in by layerSuits, which writes it even when it answers false; the value has a meaning
    // only after a true answer.
    uint8_t id = 0;
    if (layerSuits(state, world, 2, "cleanupLayer", id)) world->getLayerSystem()->cleanupLayer(id);
    return context().endCall();
}

int setLayerScissorsEnabled(lua_State* state) {
    World* world = begin(state, 3);
    const bool enabled = context().getBool(3);
    uint8_t id = 0;
    if (layerSuits(state, world, 2, "setLayerScissorsEnabled", id))
        world->getLayerSystem()->setLayerScissorsEnabled(id, enabled);
    return context().endCall();
}

int setLayerScissors(lua_State* state) {
    World* world = begin(state, 4);
    LuaScriptContext& c = context();
    // The script passes the scissor rectangle as two vectors, position then size, and both are
    // read before the layer is judged.
    const Vector2 position = c.getVec2(3);
    const Vector2 size = c.getVec2(4);
    uint8_t id = 0;
    if (layerSuits(state, world, 2, "setLayerScissors", id)) world->getLayerSystem()->setLayerScissors(id, position, size);
    return c.endCall();
}

// --- Loading and frames ---

int requestAssetCleanup(lua_State* state) {
    // begin runs first, so a wrong argument count or object is refused before the engine context
    // is looked up.
    engineOf(begin(state, 1)).requestAssetCleanup();
    return context().endCall();
}

int areAllEntitiesLoaded(lua_State* state) {
    context().pushBool(begin(state, 1)->areAllEntitiesLoaded());
    return context().endCall();
}

int getCurrentFrameNumber(lua_State* state) {
    context().pushUInt(begin(state, 1)->getCurrentFrameNumber());
    return context().endCall();
}

// The draws the world's layers made in the last frame drawn.
int getNumBatchesRendered(lua_State* state) {
    World* world = begin(state, 1);
    context().pushInt(static_cast<int32_t>(world->getLayerSystem()->lastFrameCounts().draws));
    return context().endCall();
}

// The renderer counts no triangles or vertices.
int getZeroStatistic(lua_State* state) {
    // The world is not needed, but begin still applies the usual checks. The function is bound
    // under two names, for triangles and for vertices.
    begin(state, 1);
    context().pushInt(0);
    return context().endCall();
}

// --- Settings ---

int readSettingsString(lua_State* state) {
    World* world = begin(state, 3);
    LuaScriptContext& c = context();
    const char* key = c.getString(2);
    SystemDefaultDB* store = settingsStore(world);
    const uint32_t size = store != nullptr ? store->getSize(key) : 0;
    // Covers a missing store as well as a size of 0. Argument 3 is then returned as it is,
    // whatever its type, so the default need not be a string. A stored value of no bytes also
    // reads as the default.
    if (size == 0) {
        lua_pushvalue(state, 3);
        // The value went onto the stack through the Lua API and not through one of the context's
        // push functions, so it is counted by hand; otherwise the script would not receive it.
        c.countResult();
        return c.endCall();
    }
    std::vector<char> bytes(size);
    const uint32_t read = store->read(key, bytes.data(), size);
    // Pushed with the length that was actually read, so bytes of zero inside the value survive and
    // no terminator is needed.
    lua_pushlstring(state, bytes.data(), read);
    c.countResult();
    return c.endCall();
}

// Stores the value, or raises the script error of a write past the store's bounds.
void writeSetting(World* world, const char* key, const char* value, size_t length) {
    SystemDefaultDB* store = settingsStore(world);
    // Without a store the write is dropped silently, in keeping with the readers, which then
    // return their defaults.
    if (store == nullptr) return;
    // A plain narrowing would wrap: 4294967297 bytes would look like 1. Held at the maximum, the
    // length still looks huge to refusal.
    const uint32_t n = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
    // A null answer means the write is accepted; otherwise the text is the reason. The key is cut
    // to 64 characters in the message.
    if (const char* why = store->refusal(key, n)) context().raiseError("Setting '%.64s' is not stored: %s", key, why);
    store->write(key, value, n);
}

int writeSettingsString(lua_State* state) {
    World* world = begin(state, 3);
    LuaScriptContext& c = context();
    const char* key = c.getString(2);
    size_t length = 0;
    // Taking the length along keeps zero bytes inside the string. A number is accepted too and
    // stored as its text.
    const char* value = luaL_checklstring(state, 3, &length);
    writeSetting(world, key, value, length);
    return c.endCall();
}

int readSettingsBool(lua_State* state) {
    World* world = begin(state, 3);
    LuaScriptContext& c = context();
    const char* key = c.getString(2);
    bool value = lua_toboolean(state, 3) != 0;  // the default's truth
    SystemDefaultDB* store = settingsStore(world);
    const uint32_t size = store != nullptr ? store->getSize(key) : 0;
    // The default counts only when there is nothing to read. Anything stored replaces it, and only
    // the four bytes "true" give true: a stored "1" has size 1 and reads as false even if the
    // default is true.
    if (size != 0) {
        char text[5] = {};
        value = size == 4 && store->read(key, text, 4) == 4 && text[0] == 't' && text[1] == 'r' && text[2] == 'u' &&
                text[3] == 'e';
    }
    c.pushBool(value);
    return c.endCall();
}

int writeSettingsBool(lua_State* state) {
    World* world = begin(state, 3);
    LuaScriptContext& c = context();
    const char* key = c.getString(2);
    const bool value = c.getBool(3);
    // The lengths leave out the terminator, which is what lets readSettingsBool recognise "true"
    // by a size of exactly 4.
    writeSetting(world, key, value ? "true" : "false", value ? 4u : 5u);
    return c.endCall();
}

// --- Device and screen ---

int getUniqueDeviceId(lua_State* state) {
    World* world = begin(state, 1);
    // A 32-bit number has at most 10 decimal digits, so 16 bytes hold it with its terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%u", engineOf(world).getSystemInfo().deviceId);
    context().pushString(text);
    return context().endCall();
}

int generateProfileId(lua_State* state) {
    World* world = begin(state, 1);
    char source[48];
    // The time in milliseconds and the device id are joined and hashed. The longest text is 20
    // digits, a dash and 10 digits, 31 characters, within the 48. Two calls in the same
    // millisecond on one device give the same id.
    std::snprintf(source, sizeof(source), "%llu-%u",
                  static_cast<unsigned long long>(ticksToMilliseconds(getTimeTicks())),
                  engineOf(world).getSystemInfo().deviceId);
    char text[16];
    // Hexadecimal, padded on the left with spaces and not zeros to eight places: a hash of 0x1a2b
    // gives four spaces and then 1a2b. Code that compares or stores the id has to keep the spaces.
    std::snprintf(text, sizeof(text), "%8x", hashName(source));
    context().pushString(text);
    return context().endCall();
}

int getSystemInfo(lua_State* state) {
    World* world = begin(state, 2);
    LuaScriptContext& c = context();
    // The key is compared by hash, and the type of the result depends on it: text for machine,
    // platform, extra-params and detail-level, a number for pixel-density and scale-factor. Any
    // other key gives nil.
    const uint32_t key = hashName(c.getString(2));
    const SystemInfo& info = engineOf(world).getSystemInfo();
    if (key == hashName("machine"))
        c.pushString(getMachineName(info.machine));
    else if (key == hashName("platform"))
        c.pushString(getPlatformName(info.platform));
    else if (key == hashName("extra-params"))
        c.pushString(info.extraParams);
    else if (key == hashName("pixel-density"))
        c.pushFloat(info.pixelDensity);
    else if (key == hashName("scale-factor"))
        c.pushFloat(getScaleFactor(info));
    else if (key == hashName("detail-level"))
        c.pushString(info.detailLevel);
    else
        c.pushNil();
    return c.endCall();
}

int getScreenPhysicalSize(lua_State* state) {
    context().pushVec2(engineOf(begin(state, 1)).getSystemInfo().physicalSize);
    return context().endCall();
}

int getScreenPointSize(lua_State* state) {
    context().pushVec2(engineOf(begin(state, 1)).getScreenPointSize());
    return context().endCall();
}

int getScreenPixelSize(lua_State* state) {
    context().pushVec2(engineOf(begin(state, 1)).getScreenPixelSize());
    return context().endCall();
}

int getRelativeSizeFromPointSize(lua_State* state) {
    World* world = begin(state, 2);
    const Vector2 size = context().getVec2(2);
    const Vector2 screen = engineOf(world).getScreenPointSize();
    // Measures the size in units where the whole screen is 2 wide and 2 high. On a screen of 400
    // by 800 points, a size of 100 by 200 gives 0.5 and 0.5.
    context().pushVec2(Vector2{2.0f * size.x / screen.x, 2.0f * size.y / screen.y});
    return context().endCall();
}

// --- Sound ---

int areSoundsEnabled(lua_State* state) {
    AudioSystem* audio = begin(state, 1)->getAudioSystem();
    // A world without an audio system reports sounds as off; enableSounds and disableSounds then
    // do nothing.
    context().pushBool(audio != nullptr && audio->areSoundsEnabled());
    return context().endCall();
}

int enableSounds(lua_State* state) {
    if (AudioSystem* audio = begin(state, 1)->getAudioSystem()) audio->enableSounds();
    return context().endCall();
}

int disableSounds(lua_State* state) {
    if (AudioSystem* audio = begin(state, 1)->getAudioSystem()) audio->disableSounds();
    return context().endCall();
}

int setAllowBackgroundMusic(lua_State* state) {
    // Called for its checks alone. The permission is set through a free function and does not
    // belong to the world that was passed.
    begin(state, 2);
    setBackgroundMusicAllowed(context().getBool(2));
    return context().endCall();
}

// --- Achievements ---

AchievementStore* achievementsOf(World* world) { return engineOf(world).getAchievementStore(); }

int isGameCenterAvailable(lua_State* state) {
    AchievementStore* store = achievementsOf(begin(state, 1));
    // A missing store and a service that is not ready look the same to the script: both give
    // false.
    context().pushBool(store != nullptr && store->isServiceReady());
    return context().endCall();
}

int isAchievementCompleted(lua_State* state) {
    World* world = begin(state, 2);
    const char* id = context().getString(2);
    AchievementStore* store = achievementsOf(world);
    context().pushBool(store != nullptr && store->isAchievementCompleted(id));
    return context().endCall();
}

int reportAchievement(lua_State* state) {
    World* world = begin(state, 2);
    const char* id = context().getString(2);
    // Without a store the report is dropped and the script is not told.
    if (AchievementStore* store = achievementsOf(world)) store->reportAchievement(id);
    return context().endCall();
}

int getReportedAchievement(lua_State* state) {
    World* world = begin(state, 1);
    LuaScriptContext& c = context();
    AchievementStore* store = achievementsOf(world);
    // A call hands over at most one record, so a script that wants them all has to call again
    // until it gets nil.
    const AchievementRecord* record = store != nullptr ? store->popConfirmedReport() : nullptr;
    if (record == nullptr) {
        c.pushNil();
        return c.endCall();
    }
    lua_createtable(state, 0, 2);
    lua_pushstring(state, record->id);
    // lua_setfield takes the value off the top, leaving the table there for the next field.
    lua_setfield(state, -2, "id");
    // The script gets the bare address of the title, which Lua neither copies nor frees. A null
    // title would arrive as a light userdata and not as nil. The const_cast is needed because the
    // Lua function takes a plain void pointer.
    lua_pushlightuserdata(state, const_cast<uint32_t*>(store->getTitle(record->key)));
    lua_setfield(state, -2, "title");
    // The table was built directly on the Lua stack, so it has to be counted as a result by hand.
    c.countResult();
    return c.endCall();
}

int showAchievements(lua_State* state) {
    if (AchievementStore* store = achievementsOf(begin(state, 1))) store->showAchievements();
    return context().endCall();
}

// --- Application and platform ---

int launchURL(lua_State* state) {
    begin(state, 2);
    // The address is read after begin has checked the count and goes to the platform function
    // unchanged.
    openURL(context().getString(2));
    return context().endCall();
}

int requestExit(lua_State* state) {
    engineOf(begin(state, 1)).requestExit();
    return context().endCall();
}

int enableTouchEmulation(lua_State* state) {
    engineOf(begin(state, 1)).enableTouchEmulation();
    return context().endCall();
}

int disableTouchEmulation(lua_State* state) {
    engineOf(begin(state, 1)).disableTouchEmulation();
    return context().endCall();
}

// The world has no light manager yet: the number is read and nothing changes.
int setLightIntensityMultiplier(lua_State* state) {
    World* world = begin(state, 2);
    const float multiplier = context().getFloat(2);
    if (LightManager* lights = world->getLightManager()) lights->setIntensityMultiplier(multiplier);
    return context().endCall();
}

int setFixedStepMultiplier(lua_State* state) {
    World* world = begin(state, 2);
    const auto multiplier = static_cast<int64_t>(luaL_checkinteger(state, 2));
    // A number out of range is moved to the nearest bound and still applied, not refused: -3 is
    // reported and then taken as 0.
    const int64_t taken = std::clamp<int64_t>(multiplier, 0, kMaxStepMultiplier);
    if (taken != multiplier) {
        const SceneServices* services = world->getServices();
        reportAtScriptLine(state, services != nullptr ? services->readerReports : nullptr, "World", LogError,
                           "setFixedStepMultiplier", nullptr, "a multiplier of %lld is taken as %lld (0 to %d)",
                           static_cast<long long>(multiplier), static_cast<long long>(taken), kMaxStepMultiplier);
    }
    world->setFixedStepMultiplier(taken);
    return context().endCall();
}

// Arguments after self: object names forming a path, then the attribute's name.
int getConfigString(bool engineConfig) {
    LuaScriptContext& c = context();
    // Self is fetched directly, since begin demands a fixed number of arguments and the path here
    // can have any length.
    auto* world = static_cast<World*>(c.getObject(1, selfClass));
    const int count = c.getArgumentCount();
    // The last argument is the attribute. With self alone, index 2 is asked for, so that the
    // missing name is handled by getString and self is not read as a name.
    const char* attribute = c.getString(count < 2 ? 2 : count);
    VellContext& engine = engineOf(world);
    DataTree* tree = engineConfig ? engine.getEngineConfig() : engine.getGameConfig();
    if (tree == nullptr) {
        // Nil stands for a configuration that is not there at all; a path that leads nowhere gives
        // a string instead.
        c.pushNil();
        return c.endCall();
    }
    ConfigNode node{tree->root(), tree};
    // Steps down one object per name and stops at the first that is not found. For self, "a", "b"
    // and "c" the count is 4: arguments 2 and 3 are the path, and argument 4 is the attribute.
    for (int i = 2; i < count && config_utils::isValid(node); ++i) node = config_utils::findObject(node, c.getString(i));
    char text[kConfigStringSize] = {};
    // An invalid node skips the read, and the zeroed buffer then goes to the script as an empty
    // string.
    if (config_utils::isValid(node)) config_utils::readString(node, attribute, text, sizeof(text), "");
    c.pushString(text);
    return c.endCall();
}

// The two bound functions differ only in the tree they read. The state is not needed, because
// getConfigString works through the context.
int getEngineConfigString(lua_State*) { return getConfigString(true); }
int getGameConfigString(lua_State*) { return getConfigString(false); }

// --- Physics ---

int pausePhysics(lua_State* state) {
    begin(state, 1)->pausePhysics();
    return context().endCall();
}

int resumePhysics(lua_State* state) {
    begin(state, 1)->resumePhysics();
    return context().endCall();
}

int isPhysicsPaused(lua_State* state) {
    context().pushBool(begin(state, 1)->isPhysicsPaused());
    return context().endCall();
}

int setCollisionFilters(lua_State* state) {
    World* world = begin(state, 2);
    LuaScriptContext& c = context();
    // Unlike the viewport lists, a value that is not a table raises a Lua error here.
    luaL_checktype(state, 2, LUA_TTABLE);
    // Positions the script leaves out keep a default HashId. Keys 1 and 3 alone are allowed, since
    // the table is walked with lua_next and not by its length.
    HashId names[kCollisionFilterCount];
    lua_pushnil(state);
    while (lua_next(state, 2) != 0) {
        // A key that is not a number becomes 0, which the range test below refuses. The type is
        // checked first because lua_tonumber would accept the string "3" as 3.
        const lua_Number key = lua_type(state, -2) == LUA_TNUMBER ? lua_tonumber(state, -2) : 0.0;
        const auto position = static_cast<int32_t>(key);
        // Converting back and comparing refuses fractions: 2.5 becomes 2, which differs from the
        // key.
        if (static_cast<lua_Number>(position) != key || position < 1 ||
            position > static_cast<int32_t>(kCollisionFilterCount) || lua_type(state, -1) != LUA_TSTRING)
            c.raiseError("setCollisionFilters: entries must be names under the keys 1 to %u", kCollisionFilterCount);
        // Script keys start at 1, so key 1 fills names[0] and key 16 fills names[15].
        names[position - 1].set(lua_tostring(state, -1));
        // Removes the value and leaves the key, which lua_next needs to find the following pair.
        lua_pop(state, 1);
    }
    // Reached once all entries have passed, so a bad one changes nothing. The whole array is
    // handed over, unnamed positions included, and so replaces the set rather than adding to it.
    if (PhysicsWorld* physics = world->getPhysicsWorld()) physics->setCollisionFilters(names, kCollisionFilterCount);
    return c.endCall();
}

// --- Input ---

InputManager& inputOf(World* world) { return *engineOf(world).getInput(); }

// Shared by the touch and click functions. It reads argument 2 itself, and callers run begin
// first, as it supplies the world. The reference leads to the input manager's own record, so
// callers take their values from it at once.
const TouchRecord& touchArgument(World* world, bool click) {
    LuaScriptContext& c = context();
    const InputManager& input = inputOf(world);
    const lua_Integer index = luaL_checkinteger(c.getState(), 2);
    const uint32_t count = click ? input.getNumClicks() : input.getNumTouches();
    // Indices start at 0, unlike the lists scripts pass elsewhere: with two touches, 0 and 1 are
    // valid. The test is made before narrowing, so 4294967296 cannot turn into 0. With no touches
    // any index is an error, so scripts should ask for the number first.
    if (index < 0 || index >= static_cast<lua_Integer>(count))
        c.raiseError("%s index %lld out of range (%u)", click ? "Click" : "Touch", static_cast<long long>(index), count);
    const uint32_t at = static_cast<uint32_t>(index);
    return *(click ? input.getClick(at) : input.getTouch(at));
}

int getNumTouches(lua_State* state) {
    context().pushUInt(inputOf(begin(state, 1)).getNumTouches());
    return context().endCall();
}

int getNumClicks(lua_State* state) {
    context().pushUInt(inputOf(begin(state, 1)).getNumClicks());
    return context().endCall();
}

// This helper and the three after it serve touches and clicks alike; click chooses the list the
// index refers to.
int pushFirstPosition(lua_State* state, bool click) {
    const TouchRecord& touch = touchArgument(begin(state, 2), click);
    context().pushVec2(Vector2{touch.first.x, touch.first.y});
    return context().endCall();
}

int pushCurrentPosition(lua_State* state, bool click) {
    const TouchRecord& touch = touchArgument(begin(state, 2), click);
    context().pushVec2(Vector2{touch.current.x, touch.current.y});
    return context().endCall();
}

int pushDuration(lua_State* state, bool click) {
    const TouchRecord& touch = touchArgument(begin(state, 2), click);
    // The times are subtracted before the conversion to float, which keeps small differences
    // between large times exact. The division by 1000 turns a difference of 1500 into 1.5.
    context().pushFloat(static_cast<float>(touch.current.time - touch.first.time) / 1000.0f);
    return context().endCall();
}

int pushTravelledDistance(lua_State* state, bool click) {
    const TouchRecord& touch = touchArgument(begin(state, 2), click);
    // Taken ready from the record and not computed from the two positions, unlike
    // getTouchDeltaPosition.
    context().pushFloat(touch.distance);
    return context().endCall();
}

int getTouchFirstPosition(lua_State* state) { return pushFirstPosition(state, false); }
int getTouchCurrentPosition(lua_State* state) { return pushCurrentPosition(state, false); }
int getTouchDuration(lua_State* state) { return pushDuration(state, false); }
int getTouchTravelledDistance(lua_State* state) { return pushTravelledDistance(state, false); }
int getClickFirstPosition(lua_State* state) { return pushFirstPosition(state, true); }
// Bound under the shorter name, yet it reads the current position of the click; the first one has
// its own function.
int getClickPosition(lua_State* state) { return pushCurrentPosition(state, true); }
int getClickDuration(lua_State* state) { return pushDuration(state, true); }
int getClickTravelledDistance(lua_State* state) { return pushTravelledDistance(state, true); }

int getTouchDeltaPosition(lua_State* state) {
    const TouchRecord& touch = touchArgument(begin(state, 2), false);
    // The offset from where the touch began to where it is now, not the movement since the last
    // frame. A touch that returns to its start gives zero.
    context().pushVec2(Vector2{touch.current.x - touch.first.x, touch.current.y - touch.first.y});
    return context().endCall();
}

int getMousePosition(lua_State* state) {
    context().pushVec2(inputOf(begin(state, 1)).getMousePosition());
    return context().endCall();
}

int getWheelDelta(lua_State* state) {
    context().pushVec3(inputOf(begin(state, 1)).getWheelDelta());
    return context().endCall();
}

// The key named by the second argument; a name that is no key is told with the calling line,
// which is looked up only then: scripts ask for keys every frame.
uint32_t keyArgument(lua_State* state, World* world) {
    const char* name = context().getString(2);
    const uint32_t code = findKeyCode(name);
    // The usual way out: a known name costs one lookup and no search for the script position.
    if (code != kKeyNone) return code;
    char where[kScriptErrorTextSize / 2] = "a script";
    innermostPosition(state, where, sizeof(where));
    // The name is looked up again with the position and the once-only record, and whatever code
    // comes back is used by isKeyDown and isKeyPressed like any other.
    return findScriptKeyCode(name, where, world->getServices()->readerReports);
}

int isKeyDown(lua_State* state) {
    World* world = begin(state, 2);
    // The name is resolved before the input manager is asked; isKeyPressed does the same and
    // differs only in the question it puts.
    const uint32_t code = keyArgument(state, world);
    context().pushBool(inputOf(world).isKeyDown(code));
    return context().endCall();
}

int isKeyPressed(lua_State* state) {
    World* world = begin(state, 2);
    const uint32_t code = keyArgument(state, world);
    context().pushBool(inputOf(world).isKeyPressed(code));
    return context().endCall();
}

// Scripts address joysticks 0 to 3; any other index is no joystick.
int updateJoyState(lua_State* state) {
    World* world = begin(state, 2);
    const lua_Integer index = luaL_checkinteger(state, 2);
    // Tested as a signed full-size number before the cast, so -1 cannot become a large index.
    // Other indices are ignored without a report.
    if (index >= 0 && index < static_cast<lua_Integer>(kJoystickCount))
        inputOf(world).updateJoyState(static_cast<uint32_t>(index));
    return context().endCall();
}

int getJoyState(lua_State* state) {
    World* world = begin(state, 2);
    LuaScriptContext& c = context();
    const lua_Integer index = luaL_checkinteger(state, 2);
    // Reads the state as it stands; refreshing it is left to updateJoyState, which this function
    // does not call.
    const JoystickState* joystick = index >= 0 && index < static_cast<lua_Integer>(kJoystickCount)
                                        ? inputOf(world).getJoyState(static_cast<uint32_t>(index))
                                        : nullptr;
    // An index out of range, no state and a joystick that is not connected all give nil, so a
    // script needs one test.
    if (joystick == nullptr || !joystick->connected) {
        c.pushNil();
        return c.endCall();
    }
    // The counts are held to the size of the arrays, which keeps the loops below inside them and
    // makes numButtons and numAxes agree with the lists returned.
    const uint32_t buttons = joystick->buttonCount < kJoystickMaxButtons ? joystick->buttonCount : kJoystickMaxButtons;
    const uint32_t axes = joystick->axisCount < kJoystickMaxAxes ? joystick->axisCount : kJoystickMaxAxes;
    lua_createtable(state, 0, 4);
    lua_pushinteger(state, buttons);
    lua_setfield(state, -2, "numButtons");
    lua_pushinteger(state, axes);
    lua_setfield(state, -2, "numAxes");
    lua_createtable(state, static_cast<int>(axes), 0);
    for (uint32_t i = 0; i < axes; ++i) {
        lua_pushnumber(state, joystick->axes[i]);
        // Lua lists start at 1, so axes[0] becomes entry 1. lua_rawseti takes the number off the
        // stack and leaves the list on top.
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    // Moves the finished list into the outer table and off the stack, so the outer table is on top
    // again for the buttons.
    lua_setfield(state, -2, "axes");
    lua_createtable(state, static_cast<int>(buttons), 0);
    for (uint32_t i = 0; i < buttons; ++i) {
        // Turned into a boolean because 0 counts as true in Lua; a script testing the raw number
        // would see every button as held.
        lua_pushboolean(state, joystick->buttons[i] != 0);
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    lua_setfield(state, -2, "buttons");
    // One result, the outer table, counted by hand because it was built with the Lua API directly.
    c.countResult();
    return c.endCall();
}

}  // namespace

void registerWorldApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"findEntity", findEntity},
        {"findComponent", findComponent},
        {"createViewport", createViewport},
        {"removeViewport", removeViewport},
        {"setViewportSize", setViewportSize},
        {"setViewportLayers", setViewportLayers},
        {"setViewportRenderTargets", setViewportRenderTargets},
        {"setViewportRenderTarget", setViewportRenderTarget},
        {"setViewportCamera", setViewportCamera},
        {"resetViewportCamera", resetViewportCamera},
        {"setViewportRenderingOrder", setViewportRenderingOrder},
        {"doesRenderTargetExist", doesRenderTargetExist},
        {"resizeRenderTarget", resizeRenderTarget},
        {"getLayerIdByName", getLayerIdByName},
        {"cleanupLayer", cleanupLayer},
        {"setLayerScissorsEnabled", setLayerScissorsEnabled},
        {"setLayerScissors", setLayerScissors},
        {"requestAssetCleanup", requestAssetCleanup},
        {"areAllEntitiesLoaded", areAllEntitiesLoaded},
        {"getCurrentFrameNumber", getCurrentFrameNumber},
        {"getNumBatchesRendered", getNumBatchesRendered},
        {"getNumTrianglesRendered", getZeroStatistic},
        {"getNumVerticesRendered", getZeroStatistic},
        {"readSettingsString", readSettingsString},
        {"writeSettingsString", writeSettingsString},
        {"readSettingsBool", readSettingsBool},
        {"writeSettingsBool", writeSettingsBool},
        {"getUniqueDeviceId", getUniqueDeviceId},
        {"generateProfileId", generateProfileId},
        {"getSystemInfo", getSystemInfo},
        {"getScreenPhysicalSize", getScreenPhysicalSize},
        {"getScreenPointSize", getScreenPointSize},
        {"getScreenPixelSize", getScreenPixelSize},
        {"getRelativeSizeFromPointSize", getRelativeSizeFromPointSize},
        {"areSoundsEnabled", areSoundsEnabled},
        {"enableSounds", enableSounds},
        {"disableSounds", disableSounds},
        {"setAllowBackgroundMusic", setAllowBackgroundMusic},
        {"isGameCenterAvailable", isGameCenterAvailable},
        {"isAchievementCompleted", isAchievementCompleted},
        {"reportAchievement", reportAchievement},
        {"getReportedAchievement", getReportedAchievement},
        {"showAchievements", showAchievements},
        {"launchURL", launchURL},
        {"requestExit", requestExit},
        {"enableTouchEmulation", enableTouchEmulation},
        {"disableTouchEmulation", disableTouchEmulation},
        {"setLightIntensityMultiplier", setLightIntensityMultiplier},
        {"setFixedStepMultiplier", setFixedStepMultiplier},
        {"getEngineConfigString", getEngineConfigString},
        {"getGameConfigString", getGameConfigString},
        {"pausePhysics", pausePhysics},
        {"resumePhysics", resumePhysics},
        {"isPhysicsPaused", isPhysicsPaused},
        {"setCollisionFilters", setCollisionFilters},
        {"getNumTouches", getNumTouches},
        {"getTouchFirstPosition", getTouchFirstPosition},
        {"getTouchCurrentPosition", getTouchCurrentPosition},
        {"getTouchDeltaPosition", getTouchDeltaPosition},
        {"getTouchDuration", getTouchDuration},
        {"getTouchTravelledDistance", getTouchTravelledDistance},
        {"getNumClicks", getNumClicks},
        {"getClickFirstPosition", getClickFirstPosition},
        {"getClickPosition", getClickPosition},
        {"getClickDuration", getClickDuration},
        {"getClickTravelledDistance", getClickTravelledDistance},
        {"getMousePosition", getMousePosition},
        {"getWheelDelta", getWheelDelta},
        {"isKeyDown", isKeyDown},
        {"isKeyPressed", isKeyPressed},
        {"updateJoyState", updateJoyState},
        {"getJoyState", getJoyState},
        {nullptr, nullptr},
    };
    // The array holds the 72 functions and the closing null row, 73 in all. Adding or removing a
    // binding fails to compile until both this number and the message are brought up to date.
    static_assert(sizeof(functions) / sizeof(functions[0]) == 73, "the World class binds 72 functions");
    context.registerClass(kClass, functions);
}

}  // namespace vell
