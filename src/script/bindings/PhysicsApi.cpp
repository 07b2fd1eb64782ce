/*
 * Binds rigid bodies, collision objects, character controllers and ray tests to Lua classes.
 * Component callbacks resolve self, forward to the component and push the result. Ray tests use
 * two script-built objects with heap records: a filter holding a 16-bit mask, and a request that
 * holds a ray, its hits and a completion flag. A queued test takes a request from the world's pool
 * and its callback copies the hits into the record later; a synchronous test fills the record
 * during the call. Scripts then read hits by index, so a record must outlive its pending request.
 */
#include "script/bindings/PhysicsApi.h"

#include "core/HashId.h"
#include "physics/PhysicsRayTestRequest.h"
#include "physics/PhysicsWorld.h"
#include "physics/bullet/CharacterControllerComponent.h"
#include "physics/bullet/CollisionComponent.h"
#include "physics/bullet/PhysicsComponent.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/bindings/EngineObjects.h"

#include <lua.hpp>

#include <cstddef>

namespace vell {

namespace {

const char* const kPhysicsComponent = "PhysicsComponent";
const char* const kCollisionComponent = "CollisionComponent";
// The script-side name is shorter than that of the C++ class, CharacterControllerComponent;
// scripts and the class slot use this one.
const char* const kCharacterController = "CharacterComponent";
ScriptClassSlot physicsClass{kPhysicsComponent};
ScriptClassSlot collisionClass{kCollisionComponent};
ScriptClassSlot characterClass{kCharacterController};
const char* const kRayTestFilter = "RayTestFilter";
const char* const kRayTestRequest = "RayTestRequest";
const char* const kInvalidRayTestArgs = "Invalid number of args, expected: 3 or 4";

// Names a filter list may hold; filter i stands for bit i.
constexpr uint32_t kMaxFilterBits = 16;

// Dereferenced without a test, so the context must exist before a callback runs.
LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// The physics world of the World object at the index; null for a world without physics.
PhysicsWorld* physicsOf(LuaScriptContext& c, int index) {
    return static_cast<World*>(c.getObject(index, "World"))->getPhysicsWorld();
}

// --- PhysicsComponent ---

PhysicsComponent* physicsSelf(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    // The cast goes by way of Component, so the compiler applies any offset between that base and
    // the derived class. The same holds for collisionSelf and characterSelf.
    return static_cast<PhysicsComponent*>(static_cast<Component*>(c.getObject(1, physicsClass)));
}

int getCenterOfMassPosition(lua_State* state) {
    context().pushVec3(physicsSelf(state, 1)->getCenterOfMassPosition());
    return context().endCall();
}

int getCenterOfMassRotation(lua_State* state) {
    context().pushQuat(physicsSelf(state, 1)->getCenterOfMassRotation());
    return context().endCall();
}

// The two vectors are passed on in script order. Both go through getFiniteVec3, as do the other
// vectors in this group that act on the body.
int applyImpulse(lua_State* state) {
    PhysicsComponent* self = physicsSelf(state, 3);
    self->applyImpulse(context().getFiniteVec3(2), context().getFiniteVec3(3));
    return context().endCall();
}

int applyForce(lua_State* state) {
    PhysicsComponent* self = physicsSelf(state, 3);
    self->applyForce(context().getFiniteVec3(2), context().getFiniteVec3(3));
    return context().endCall();
}

int applyTorque(lua_State* state) {
    physicsSelf(state, 2)->applyTorque(context().getFiniteVec3(2));
    return context().endCall();
}

int applyTorqueImpulse(lua_State* state) {
    physicsSelf(state, 2)->applyTorqueImpulse(context().getFiniteVec3(2));
    return context().endCall();
}

int setLinearVelocity(lua_State* state) {
    physicsSelf(state, 2)->setLinearVelocity(context().getFiniteVec3(2));
    return context().endCall();
}

int getLinearVelocity(lua_State* state) {
    context().pushVec3(physicsSelf(state, 1)->getLinearVelocity());
    return context().endCall();
}

int getAngularVelocity(lua_State* state) {
    context().pushVec3(physicsSelf(state, 1)->getAngularVelocity());
    return context().endCall();
}

// The point is a query argument and is read with getVec3; it changes nothing on the body.
int getVelocityInLocalPoint(lua_State* state) {
    PhysicsComponent* self = physicsSelf(state, 2);
    context().pushVec3(self->getVelocityInLocalPoint(context().getVec3(2)));
    return context().endCall();
}

int activate(lua_State* state) {
    physicsSelf(state, 1)->activate();
    return context().endCall();
}

// --- CollisionComponent ---

CollisionComponent* collisionSelf(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<CollisionComponent*>(static_cast<Component*>(c.getObject(1, collisionClass)));
}

// Self is resolved first, so the count of 3 is verified before the two numbers are read and passed
// on in order.
int enableCcd(lua_State* state) {
    CollisionComponent* self = collisionSelf(state, 3);
    self->enableCcd(context().getFloat(2), context().getFloat(3));
    return context().endCall();
}

int disableCcd(lua_State* state) {
    collisionSelf(state, 1)->disableCcd();
    return context().endCall();
}

// --- CharacterControllerComponent ---

CharacterControllerComponent* characterSelf(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<CharacterControllerComponent*>(static_cast<Component*>(c.getObject(1, characterClass)));
}

int characterRefresh(lua_State* state) {
    characterSelf(state, 1)->refresh();
    return context().endCall();
}

int setWalkDirection(lua_State* state) {
    characterSelf(state, 2)->setWalkDirection(context().getFiniteVec3(2));
    return context().endCall();
}

int jump(lua_State* state) {
    characterSelf(state, 1)->jump();
    return context().endCall();
}

int characterGetPosition(lua_State* state) {
    context().pushVec3(characterSelf(state, 1)->getPosition());
    return context().endCall();
}

// --- RayTestFilter ---

struct RayTestFilterRecord {
    // -1 has its 16 bits set, so a filter that was not configured equals the value rayTest uses
    // when no filter is given.
    int16_t mask = -1;
    ScriptInstance* instance = nullptr;
    // Borrowed, and null when the World has no physics; setFilterNames needs it to turn names into
    // bits.
    PhysicsWorld* world = nullptr;
};

// For userdata made by a script constructor, looked up by class name rather than through a class
// slot.
RayTestFilterRecord* filterSelf(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<RayTestFilterRecord*>(c.getUserdataObject(1, kRayTestFilter));
}

int newRayTestFilter(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 2);
    LuaScriptContext& c = context();
    // Looked up before the record is allocated, so an error raised for a wrong argument leaves
    // nothing to free.
    PhysicsWorld* world = physicsOf(c, 2);
    auto* record = new RayTestFilterRecord();
    record->world = world;
    record->instance = c.pushNewUserdata(kRayTestFilter, record);
    // Without an instance no finaliser would run for the record, so it is freed here.
    if (record->instance == nullptr) delete record;
    return c.endCall();
}

int finaliseRayTestFilter(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    // A script can call the finaliser by hand; this test keeps a second call from deleting the
    // record again.
    if (!LuaScriptContext::isFinalised(state)) {
        ScriptInstance* instance = c.getInstance(1, kRayTestFilter);
        // Fetched before releaseInstance, since the instance is not used after that call.
        auto* record = static_cast<RayTestFilterRecord*>(instance->nativeObject);
        c.releaseInstance(1, instance);
        delete record;
    }
    return c.endCall();
}

// The 16 bits of a mask as the signed value rays carry.
int16_t toFilter(uint32_t bits) { return static_cast<int16_t>(static_cast<uint16_t>(bits & 0xFFFFu)); }

// The names sit at their keys 1 to 16; any other key is refused, since the list holds 16 names.
int setFilterNames(lua_State* state) {
    RayTestFilterRecord* self = filterSelf(state, 2);
    LuaScriptContext& c = context();
    if (!lua_istable(state, 2)) c.raiseError("Invalid argument; not a table");
    // Keys the table skips leave their entry here as default-constructed.
    HashId names[kMaxFilterBits];
    uint32_t count = 0;
    // lua_next starts from a nil key, then replaces the key on the stack with the next key and its
    // value.
    lua_pushnil(state);
    while (lua_next(state, 2) != 0) {
        // A key that is not a number becomes 0.0, which the range test refuses. Testing the type
        // first also means a string key such as "1" is not accepted as 1.
        const lua_Number key = lua_type(state, -2) == LUA_TNUMBER ? lua_tonumber(state, -2) : 0.0;
        // The range test comes first, so the cast to uint32_t sees 1 to 16 alone. The comparison
        // after it refuses fractions: 2.5 is cut to 2 and differs.
        if (!(key >= 1.0 && key <= kMaxFilterBits) || key != static_cast<lua_Number>(static_cast<uint32_t>(key)))
            c.raiseError("Invalid filter name key; expected 1 to %u", kMaxFilterBits);
        // Numbers are allowed as names because lua_tostring converts them. It converts the stack
        // slot in place, which is harmless for the value but would upset lua_next if done to the
        // key.
        const int type = lua_type(state, -1);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) c.raiseError("Invalid filter name; not a string");
        const auto position = static_cast<uint32_t>(key) - 1;
        names[position].set(lua_tostring(state, -1));
        // count is the highest position used, not the number of names: keys 1 and 4 give 4. Lua
        // does not promise a traversal order, so the maximum is tracked.
        if (position + 1 > count) count = position + 1;
        // Drops the value but keeps the key, which lua_next needs to find the following entry.
        lua_pop(state, 1);
    }
    // A world without physics has no filter table: no name gives a bit.
    self->mask = toFilter(self->world != nullptr ? self->world->getCollisionFilterMask(names, count) : 0u);
    return c.endCall();
}

// Bits 16 and above do not reach the 16-bit mask and are ignored.
int setMaskBits(lua_State* state) {
    RayTestFilterRecord* self = filterSelf(state, 2);
    LuaScriptContext& c = context();
    if (!lua_istable(state, 2)) c.raiseError("Invalid argument; not a table");
    uint32_t bits = 0;
    lua_pushnil(state);
    while (lua_next(state, 2) != 0) {
        // A negative number wraps to a large unsigned one, so -1 is ignored like other bits above
        // 15.
        const auto bit = static_cast<uint32_t>(luaL_checkinteger(state, -1));
        // The test also keeps the shift within the width of the type.
        if (bit < kMaxFilterBits) bits |= 1u << bit;
        lua_pop(state, 1);
    }
    // Stored after the loop, so an error on a bad entry leaves the former mask in place.
    self->mask = toFilter(bits);
    return c.endCall();
}

// --- RayTestRequest ---

struct RayTestRecord {
    Vector3 from;
    Vector3 to;
    // Scripts poll this through isComplete; it is set by an answer, by cancel, and by a queued
    // test in a world without physics.
    bool complete = false;
    PhysicsWorld* world = nullptr;
    int16_t filter = -1;
    // Entries from hitCount on may hold leftovers, so readers go through hitAt, which checks the
    // count.
    PhysicsRayTestHit hits[kMaxRayTestHits];
    int32_t hitCount = 0;
    ScriptInstance* instance = nullptr;
    // Set while a pool request is out for this record. That request's user pointer is this record,
    // so it has to be withdrawn before the record is deleted.
    PhysicsRayTestRequest* pending = nullptr;
    // The hit entities' serials when the results arrived: an entity deleted since is not read.
    uint32_t hitSerials[kMaxRayTestHits] = {};
    // The context that judges whether a hit entity is still live. It is taken from the hit
    // entities themselves and keeps its former value when a test yields none.
    EntityContext* entities = nullptr;
};

// Must run as soon as the hits arrive, while their entity pointers can still be read; later reads
// compare against the serials saved here. A hit without an entity gets 0.
void rememberHitEntities(RayTestRecord& record) {
    for (int32_t i = 0; i < record.hitCount; ++i) {
        Entity* entity = record.hits[i].entity;
        record.hitSerials[i] = entity != nullptr ? entity->getSerial() : 0;
        if (entity != nullptr) record.entities = entity->getEntityContext();
    }
}

// Cancels before freeing, so the world no longer holds the request when it goes back to the pool.
// Clearing the pointer makes a repeated call do nothing. world needs no test, since pending is set
// just when there is one.
void withdrawPending(RayTestRecord& record) {
    if (record.pending == nullptr) return;
    record.world->cancelRayTestRequest(record.pending);
    record.world->freeRayTestRequest(record.pending);
    record.pending = nullptr;
}

// Runs when the world has answered a queued request; user is the record that rayTest stored in it.
void onRayTestDone(void* user, PhysicsWorld& world, PhysicsRayTestRequest& request) {
    auto& record = *static_cast<RayTestRecord*>(user);
    record.complete = true;
    for (uint32_t i = 0; i < kMaxRayTestHits; ++i) record.hits[i] = request.hits[i];
    record.hitCount = request.hitCount;
    rememberHitEntities(record);
    // Freed after the copy, because the hits live inside the request. pending is then cleared so
    // that withdrawPending does not free it a second time.
    world.freeRayTestRequest(&request);
    record.pending = nullptr;
}

RayTestRecord* requestSelf(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<RayTestRecord*>(c.getUserdataObject(1, kRayTestRequest));
}

// Binds the request to one world for its lifetime; ray tests take no world argument of their own.
int newRayTestRequest(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 2);
    LuaScriptContext& c = context();
    PhysicsWorld* world = physicsOf(c, 2);
    auto* record = new RayTestRecord();
    record->world = world;
    record->instance = c.pushNewUserdata(kRayTestRequest, record);
    if (record->instance == nullptr) delete record;
    return c.endCall();
}

int finaliseRayTestRequest(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    if (!LuaScriptContext::isFinalised(state)) {
        ScriptInstance* instance = c.getInstance(1, kRayTestRequest);
        auto* record = static_cast<RayTestRecord*>(instance->nativeObject);
        // Comes before the delete, since a request still queued would call back into freed memory.
        withdrawPending(*record);
        c.releaseInstance(1, instance);
        delete record;
    }
    return c.endCall();
}

// Queued forms return at once and answer through onRayTestDone; Sync forms have their hits ready
// on return.
enum RayTestForm { QueuedClosest, QueuedAll, SyncClosest, SyncAll };

// self, from, to, an optional RayTestFilter (nil: none) and an optional priority.
int rayTest(lua_State* state, RayTestForm form) {
    LuaScriptContext& c = context();
    // Counted by hand, because the trailing arguments are optional. To give a priority without a
    // filter, a script passes nil as the fourth argument.
    const int count = c.getArgumentCount();
    if (count < 3 || count > 5) c.raiseError("%s", kInvalidRayTestArgs);
    auto* self = static_cast<RayTestRecord*>(c.getUserdataObject(1, kRayTestRequest));
    const Vector3 from = c.getVec3(2);
    const Vector3 to = c.getVec3(3);
    int16_t filter = -1;
    if (count >= 4 && !lua_isnil(state, 4))
        filter = static_cast<RayTestFilterRecord*>(c.getUserdataObject(4, kRayTestFilter))->mask;
    // Matters to the queued forms; the synchronous ones read it and leave it unused.
    const int32_t priority = count == 5 ? c.getInt(5) : 0;
    // Written after the arguments have been read, so an error in one of them leaves the record's
    // former ray in place.
    self->from = from;
    self->to = to;
    self->filter = filter;

    PhysicsWorld* world = self->world;
    if (form == QueuedClosest || form == QueuedAll) {
        // A record has at most one queued test, and a new one drops the old. Withdrawing first
        // also returns the old request to the pool before another is taken.
        withdrawPending(*self);
        self->hitCount = 0;
        // Without physics nothing would ever answer: the test completes at once with no hits.
        if (world == nullptr) {
            self->complete = true;
            return c.endCall();
        }
        PhysicsRayTestRequest* request = world->allocRayTestRequest();
        // Relies on raiseError leaving the function, since the request is written to straight
        // after.
        if (request == nullptr) c.raiseError("No free ray test request (all %u in use)", kRayTestPoolSize);
        request->from = from;
        request->to = to;
        request->nearest = form == QueuedClosest;
        request->priority = priority;
        // The mask is copied as it is now; changing the RayTestFilter later does not affect a test
        // already queued.
        request->filter = filter;
        request->callback = &onRayTestDone;
        request->user = self;
        // pending and complete are set before the request is queued, so nothing the callback
        // writes can be overwritten here.
        self->pending = request;
        self->complete = false;
        world->queueRayTestRequest(request);
        return c.endCall();
    }
    // Emptied first, so a miss or a world without physics ends as a completed test with no hits.
    self->hitCount = 0;
    if (world != nullptr) {
        if (form == SyncClosest) {
            // The nearest form writes into the first slot and reports a hit by its return value,
            // so the count is 0 or 1.
            if (world->rayTestNearest(from, to, &filter, &self->hits[0])) self->hitCount = 1;
        } else {
            world->rayTestAll(from, to, &filter, self->hits, self->hitCount);
        }
    }
    rememberHitEntities(*self);
    self->complete = true;
    return c.endCall();
}

// Lua callbacks take just the state, so these four fix the form. The script names for the "all"
// forms are plain rayTest and rayTestSync.
int rayTestClosest(lua_State* state) { return rayTest(state, QueuedClosest); }
int rayTestAll(lua_State* state) { return rayTest(state, QueuedAll); }
int rayTestClosestSync(lua_State* state) { return rayTest(state, SyncClosest); }
int rayTestAllSync(lua_State* state) { return rayTest(state, SyncAll); }

// Leaves the record complete with no hits, so a script waiting on isComplete stops waiting. With
// nothing queued it still discards the hits held.
int cancel(lua_State* state) {
    RayTestRecord* self = requestSelf(state, 1);
    self->hitCount = 0;
    self->complete = true;
    withdrawPending(*self);
    return context().endCall();
}

int getRayOrigin(lua_State* state) {
    context().pushVec3(requestSelf(state, 1)->from);
    return context().endCall();
}

int getRayTarget(lua_State* state) {
    context().pushVec3(requestSelf(state, 1)->to);
    return context().endCall();
}

// A queued test sets this to 0 until its results arrive, so a script should check isComplete to
// tell waiting from a miss.
int getNumHits(lua_State* state) {
    context().pushInt(requestSelf(state, 1)->hitCount);
    return context().endCall();
}

int isComplete(lua_State* state) {
    context().pushBool(requestSelf(state, 1)->complete);
    return context().endCall();
}

// The hit of the index at argument 2; null (nil pushed) past the hit count.
const PhysicsRayTestHit* hitAt(lua_State* state, RayTestRecord** record = nullptr) {
    RayTestRecord* self = requestSelf(state, 2);
    const uint32_t index = context().getUInt(2);
    if (record != nullptr) *record = self;
    // Indices start at 0: with 2 hits, 0 and 1 are valid. Past the end nil is already pushed, so a
    // caller that gets null must push nothing more.
    if (index >= static_cast<uint32_t>(self->hitCount)) {
        context().pushNil();
        return nullptr;
    }
    return &self->hits[index];
}

int getHitWorldPosition(lua_State* state) {
    if (const PhysicsRayTestHit* hit = hitAt(state)) context().pushVec3(hit->hitPoint);
    return context().endCall();
}

int getHitWorldNormal(lua_State* state) {
    if (const PhysicsRayTestHit* hit = hitAt(state)) context().pushVec3(hit->hitNormal);
    return context().endCall();
}

int getHitLocalPosition(lua_State* state) {
    if (const PhysicsRayTestHit* hit = hitAt(state)) context().pushVec3(hit->localHitPoint);
    return context().endCall();
}

// Like the position and normal getters, it pushes its value just when hitAt found a hit; otherwise
// hitAt's nil is the result.
int getHitFraction(lua_State* state) {
    if (const PhysicsRayTestHit* hit = hitAt(state)) context().pushFloat(hit->fraction);
    return context().endCall();
}

// Nil for an entity that has gone back to the pool since the test (its slot may hold another).
int getHitEntity(lua_State* state) {
    RayTestRecord* self = nullptr;
    const PhysicsRayTestHit* hit = hitAt(state, &self);
    if (hit == nullptr) return context().endCall();
    // The distance from the start of the array recovers the index, which picks the matching
    // serial: a hit at hits + 2 gives 2.
    const auto index = static_cast<size_t>(hit - self->hits);
    Entity* entity = hit->entity;
    // The pointer goes to isLive with its saved serial before anything uses it as an entity,
    // because the slot may have been reused.
    if (entity == nullptr || self->entities == nullptr || !self->entities->isLive(entity, self->hitSerials[index]))
        context().pushNil();
    else
        pushEntityObject(context(), entity);
    return context().endCall();
}

}  // namespace

void registerRayTestApi(LuaScriptContext& context) {
    // The filter's script method is called just "set"; the null pair ends the list.
    static const ScriptFunctionEntry filterFunctions[] = {
        {"set", setFilterNames},
        {"setMaskBits", setMaskBits},
        {nullptr, nullptr},
    };
    // The constructor and finaliser are registered together, as the one allocates the record that
    // the other frees.
    context.registerConstructibleClass(kRayTestFilter, newRayTestFilter, finaliseRayTestFilter, filterFunctions);
    static const ScriptFunctionEntry requestFunctions[] = {
        {"rayTestClosest", rayTestClosest},
        {"rayTest", rayTestAll},
        {"rayTestClosestSync", rayTestClosestSync},
        {"rayTestSync", rayTestAllSync},
        {"cancel", cancel},
        {"getRayOrigin", getRayOrigin},
        {"getRayTarget", getRayTarget},
        {"getNumHits", getNumHits},
        {"getHitWorldPosition", getHitWorldPosition},
        {"getHitWorldNormal", getHitWorldNormal},
        {"getHitLocalPosition", getHitLocalPosition},
        {"getHitEntity", getHitEntity},
        {"getHitFraction", getHitFraction},
        {"isComplete", isComplete},
        {nullptr, nullptr},
    };
    context.registerConstructibleClass(kRayTestRequest, newRayTestRequest, finaliseRayTestRequest, requestFunctions);
}

void registerPhysicsComponentApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry collisionFunctions[] = {
        {"enableCcd", enableCcd},
        {"disableCcd", disableCcd},
        {nullptr, nullptr},
    };
    // Registered ahead of PhysicsComponent, which names this class as its base below.
    context.registerDerivedClass("Component", kCollisionComponent, collisionFunctions);
    static const ScriptFunctionEntry physicsFunctions[] = {
        {"getCenterOfMassPosition", getCenterOfMassPosition},
        {"getCenterOfMassRotation", getCenterOfMassRotation},
        {"applyImpulse", applyImpulse},
        {"applyForce", applyForce},
        {"applyTorque", applyTorque},
        {"applyTorqueImpulse", applyTorqueImpulse},
        {"setLinearVelocity", setLinearVelocity},
        {"getLinearVelocity", getLinearVelocity},
        {"getAngularVelocity", getAngularVelocity},
        {"getVelocityInLocalPoint", getVelocityInLocalPoint},
        {"activate", activate},
        {nullptr, nullptr},
    };
    context.registerDerivedClass(kCollisionComponent, kPhysicsComponent, physicsFunctions);
}

void registerCharacterControllerApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry characterFunctions[] = {
        {"refresh", characterRefresh},
        {"setWalkDirection", setWalkDirection},
        {"jump", jump},
        {"getPosition", characterGetPosition},
        {nullptr, nullptr},
    };
    // Derives from Component directly, so the collision and physics methods are not part of this
    // class.
    context.registerDerivedClass("Component", kCharacterController, characterFunctions);
}

}  // namespace vell
