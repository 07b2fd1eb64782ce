#include "script/LuaScriptContext.h"

#include "core/CString.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "scene/Component.h"
#include "scene/ComponentManager.h"
#include "scene/ScriptCallScope.h"
#include "scene/BoundCallScope.h"
#include "scene/Entity.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/BoundFunctionTable.h"
#include "script/LuaScriptObject.h"
#include "script/ScriptErrors.h"
#include "script/ScriptLibraries.h"

#include <lua.hpp>

#include <algorithm>
#include <cassert>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace vell {

namespace {

// Zero bytes after a chunk's data: the bytecode reader is not verified and reads past the end of
// a truncated chunk.
constexpr uint32_t kChunkPadding = 64;

// "<class>_mt", cut to the buffer like snprintf would; every object creation formats it.
void formatMetatableName(char (&buffer)[kScriptMetatableNameSize], const char* className) {
    static constexpr char kSuffix[] = "_mt";
    const size_t length = std::min(std::strlen(className), sizeof(buffer) - 1);
    std::memcpy(buffer, className, length);
    const size_t suffix = std::min(sizeof(kSuffix) - 1, sizeof(buffer) - 1 - length);
    std::memcpy(buffer + length, kSuffix, suffix);
    buffer[length + suffix] = '\0';
}

// The "__self" userdata of a script twin. The mark's address is known only to the engine: no
// userdata a script makes or gets elsewhere has this size with it.
struct TwinPayload {
    LuaScriptObject* object;
    const void* mark;
};
const char kTwinMark = 0;

// A bound closure's upvalues: its entry in the bound functions' table, the "__self" key its
// readers look objects up by, and, for a class's finaliser, the class record.
constexpr int kEntryUpvalue = 1;
constexpr int kSelfKeyUpvalue = 2;
constexpr int kClassRecordUpvalue = 3;

void pushSelfKey(lua_State* state) { lua_pushliteral(state, "__self"); }

// Whether two names are the same text. The caches below are hit on every engine call with names
// of a few letters, for which this loop is cheaper than a call to strcmp.
inline bool sameName(const char* a, const char* b) {
    for (; *a == *b; ++a, ++b)
        if (*a == '\0') return true;
    return false;
}

int32_t rootNativeKind(const char* name) {
    if (std::strcmp(name, "World") == 0) return ScriptNativeWorld;
    if (std::strcmp(name, "Entity") == 0) return ScriptNativeEntity;
    if (std::strcmp(name, "Component") == 0) return ScriptNativeComponent;
    return ScriptNativeOther;
}

int absoluteIndex(lua_State* state, int index) {
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(state) + index + 1 : index;
}

// The anchor thread's slot of the reference table; the keys follow it.
constexpr int kAnchorTableSlot = 1;

void pushBoundEntry(lua_State* state, ScriptFunction function) {
    lua_pushlightuserdata(state, const_cast<ScriptFunction*>(boundFunctionEntry(function)));
}

}  // namespace

LuaScriptContext* LuaScriptContext::create(CoreContext* core) {
    void* memory = allocateFrom(*core->heapAllocator(), sizeof(LuaScriptContext));
    if (memory == nullptr) fatal("Lua", "Out of memory for the script context");
    auto* context = new (memory) LuaScriptContext();
    context->core_ = core;
    static std::atomic<uint64_t> contexts{0};
    context->serial_ = ++contexts;

    lua_State* state = luaL_newstate();
    if (state == nullptr) fatal("Lua", "Cannot create the script state");
    context->state_ = state;
    lua_atpanic(state, onPanic);
    openScriptLibraries(state);
    lua_gc(state, LUA_GCSETPAUSE, 0);
    lua_gc(state, LUA_GCSETSTEPMUL, 200);
    lua_gc(state, LUA_GCSTOP, 0);
    context->anchor_ = lua_newthread(state);
    lua_newtable(context->anchor_);
    pushSelfKey(context->anchor_);
    lua_pushliteral(context->anchor_, "__index");
    lua_newtable(state);
    lua_createtable(state, 0, 1);
    lua_pushliteral(state, "v");
    lua_setfield(state, -2, "__mode");
    lua_setmetatable(state, -2);
    context->instanceTableReference_ = context->anchor(state);
    lua_pushcfunction(state, stepCollector);
    context->stepReference_ = context->anchor(state);
    lua_pushcfunction(state, onScriptError);
    context->errorHandlerIndex_ = lua_gettop(state);
    lua_pushnil(state);
    context->calleeIndex_ = lua_gettop(state);
    lua_pushvalue(context->anchor_, kAnchorTableSlot);
    lua_xmove(context->anchor_, state, 1);
    context->referenceIndex_ = lua_gettop(state);
    lua_pushnil(state);
    context->classIndex_ = lua_gettop(state);
    context->pool_ = ScriptVectorPool::create();
    setInstance(context);
    installScriptFatalContext();
    return context;
}

void LuaScriptContext::destroy(LuaScriptContext* context) {
    // The bound classes' finalisers run while the state closes and find their context through the
    // instance, which another context made and destroyed since may have cleared.
    setInstance(context);
    // Nothing of this context may wait for the end of a level still in flight, which outlives it;
    // and nothing is held back from here on.
    context->closing_ = true;
    {
        ScriptsClosingScope closing;
        BoundCallScope::withdraw(finaliseHeldInstance, isOwnRecord, dropHeldRecord, context);
        context->finaliseLeftInstances();
        lua_close(context->state_);
    }
    context->state_ = nullptr;
    context->anchor_ = nullptr;
    setInstance(nullptr);
    ScriptVectorPool::destroy(context->pool_);
    context->pool_ = nullptr;
    for (auto& entry : context->classes_) delete entry.second;
    for (void* block : context->twinBlocks_) ::operator delete(block);
    CoreContext* core = context->core_;
    context->~LuaScriptContext();
    freeTo(*core->heapAllocator(), context, sizeof(LuaScriptContext));
}

// Every bound function runs behind this guard, in its own frame on the thread it was called on:
// however it ends, by returning or by an error a script's pcall catches, that frame and the ones
// it opened are closed (the error unwinds as a C++ exception).
int LuaScriptContext::guardedCall(lua_State* state) {
    ScriptFunction function = boundFunctionAt(lua_touserdata(state, lua_upvalueindex(kEntryUpvalue)));
    if (function == nullptr) return luaL_error(state, "Bound function's upvalue was replaced");
    LuaScriptContext* context = instance();
    struct FrameGuard {
        std::vector<Frame>& frames;
        size_t depth;
        ~FrameGuard() {
            if (frames.size() > depth) frames.resize(depth);
        }
    } guard{context->frames_, context->frames_.size()};
    context->beginCall(state);
    // The scope ends first: what it frees runs on this thread while it is still the bound one.
    struct BoundThread {
        LuaScriptContext* context;
        lua_State* outer;
        ~BoundThread() { context->boundThread_ = outer; }
    } bound{context, context->boundThread_};
    context->boundThread_ = state;
    int results;
    bool released = true;
    {
        BoundCallScope scope;
        results = function(state);
        if (scope.holdsBack()) released = releaseReturned(state, scope);
    }
    // A script error that ended the release is the call's, raised where no engine frame is left open.
    if (!released) return lua_error(state);
    return results;
}

// Above the function's results; a stack that cannot grow leaves what is held waiting.
bool LuaScriptContext::releaseReturned(lua_State* state, BoundCallScope& scope) {
    constexpr int kReleaseSlots = 8;
    if (!lua_checkstack(state, kReleaseSlots)) return true;
    return lua_cpcall(state, releaseLevel, &scope) == 0;
}

int LuaScriptContext::releaseLevel(lua_State* state) {
    static_cast<BoundCallScope*>(lua_touserdata(state, 1))->releaseReturned();
    return 0;
}

void LuaScriptContext::pushFunction(lua_State* state, ScriptFunction function) {
    pushBoundEntry(state, function);
    pushSelfKey(state);
    lua_pushcclosure(state, guardedCall, kSelfKeyUpvalue);
}

void LuaScriptContext::setFunctions(lua_State* state, const ScriptFunctionEntry* functions) {
    for (; functions->name != nullptr; ++functions) {
        pushFunction(state, functions->function);
        lua_setfield(state, -2, functions->name);
    }
}

void LuaScriptContext::setFunctions(lua_State* state, const luaL_Reg* functions) {
    for (; functions->name != nullptr; ++functions) {
        pushFunction(state, functions->func);
        lua_setfield(state, -2, functions->name);
    }
}

void LuaScriptContext::getGlobalRaw(lua_State* state, const char* name) {
    lua_pushstring(state, name);
    lua_rawget(state, LUA_GLOBALSINDEX);
}

int LuaScriptContext::anchor(lua_State* state) {
    lua_xmove(state, anchor_, 1);
    return luaL_ref(anchor_, kAnchorTableSlot);
}

void LuaScriptContext::unanchor(int reference) { luaL_unref(anchor_, kAnchorTableSlot, reference); }

// Values reach the running thread by lua_xmove, which grows the receiving stack as it needs and
// raises "stack overflow" on it at the runtime's limit: no lua_checkstack before it.
void LuaScriptContext::pushKey(lua_State* state, AnchorKey key) {
    lua_pushvalue(anchor_, key);
    lua_xmove(anchor_, state, 1);
}

inline int LuaScriptContext::nameReference(lua_State* state, const char* name) {
    NameCacheEntry& entry = nameCache_[(reinterpret_cast<uintptr_t>(name) >> 3) % kScriptNameCacheSize];
    if (entry.name == name && sameName(entry.text, name)) return entry.reference;
    return anchorName(state, name, entry);
}

int LuaScriptContext::anchorName(lua_State* state, const char* name, NameCacheEntry& entry) {
    // Made before anything else is pushed: the collector may run here.
    lua_pushstring(state, name);
    if (entry.name != nullptr) unanchor(entry.reference);
    entry.name = nullptr;
    if (!copyBounded(entry.text, name, sizeof(entry.text)).complete) return LUA_NOREF;
    entry.reference = anchor(state);
    entry.name = name;
    return entry.reference;
}

void LuaScriptContext::pushWithName(lua_State* state, int reference, const char* name) {
    const int nameKey = nameReference(state, name);
    if (nameKey == LUA_NOREF) {
        pushAnchored(state, reference);
        lua_insert(state, -2);
        return;
    }
    if (atBase(state)) {
        lua_rawgeti(state, referenceIndex_, reference);
        lua_rawgeti(state, referenceIndex_, nameKey);
        return;
    }
    lua_rawgeti(anchor_, kAnchorTableSlot, reference);
    lua_rawgeti(anchor_, kAnchorTableSlot, nameKey);
    lua_xmove(anchor_, state, 2);
}

inline int LuaScriptContext::literalNameReference(const char* name) {
    NameCacheEntry& entry = nameCache_[(reinterpret_cast<uintptr_t>(name) >> 3) % kScriptNameCacheSize];
    if (entry.name == name) {
        // No other text is ever at a literal's address.
        assert(sameName(entry.text, name));
        return entry.reference;
    }
    return anchorName(state_, name, entry);
}

inline bool LuaScriptContext::lookUpOwnFieldAtBase(const ScriptClassInfo& info, int nameKey) {
    if (baseClass_ != &info) {
        lua_rawgeti(state_, referenceIndex_, info.classReference);
        lua_replace(state_, classIndex_);
        baseClass_ = &info;
    }
    if (nameKey != LUA_NOREF) lua_rawgeti(state_, referenceIndex_, nameKey);
    lua_rawget(state_, classIndex_);
    if (!lua_isnil(state_, -1)) return true;
    lua_pop(state_, 1);
    return false;
}

bool LuaScriptContext::pushOwnFieldAtBase(const ScriptClassInfo& info, const char* name) {
    return lookUpOwnFieldAtBase(info, nameReference(state_, name));
}

lua_State* LuaScriptContext::getRunningThread() const {
    // Only the thread that runs scripts reads their call state; any other learns no more than that.
    if (std::this_thread::get_id() != callThread_.load(std::memory_order_relaxed)) return nullptr;
    if (callDepth_ == 0 && boundThread_ == nullptr) return nullptr;
    return getState();
}

void LuaScriptContext::pushAnchored(lua_State* state, int reference) {
    if (atBase(state)) {
        lua_rawgeti(state, referenceIndex_, reference);
        return;
    }
    lua_rawgeti(anchor_, kAnchorTableSlot, reference);
    lua_xmove(anchor_, state, 1);
}

void LuaScriptContext::openModule(lua_State* state, const char* name, const luaL_Reg* functions) {
    lua_getglobal(state, name);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        lua_newtable(state);
        lua_pushvalue(state, -1);
        lua_setglobal(state, name);
    }
    setFunctions(state, functions);
}

int LuaScriptContext::raisePendingError(lua_State* state) {
    return luaL_error(state, "%s", lua_tostring(state, lua_upvalueindex(1)));
}

bool LuaScriptContext::engineArenaFull(VectorType type) {
    if (frames_.empty() || !frames_.back().engineCall || !pool_->isFull(type)) return false;
    std::snprintf(pendingError_, sizeof(pendingError_), "Too many temporary %s values",
                  ScriptVectorPool::typeName(type));
    lua_pushnil(getState());
    countResult();
    return true;
}

int LuaScriptContext::onPanic(lua_State* state) {
    const char* message = lua_tolstring(state, -1, nullptr);
    fatal("Lua", "Unprotected script error: %s", message != nullptr ? message : "?");
}

// A script may dress an instance in another metatable (debug.setmetatable) whose "__gc" the
// collector then calls: another class's, or its own table holding a class's "__gc". The record
// says what the instance is: its own class's finaliser frees it, given the instance in its class's
// metatable again. Anything else (a value that is no instance, one finalised already) goes to this
// class's finaliser, which refuses or skips it.
int LuaScriptContext::finaliseInstance(lua_State* state) {
    if (lua_gettop(state) == 1 && lua_type(state, 1) == LUA_TUSERDATA &&
        lua_objlen(state, 1) == sizeof(ScriptInstance*)) {
        ScriptInstance* record = *static_cast<ScriptInstance* const*>(lua_touserdata(state, 1));
        // Another bound function in flight may be working on the instance: it waits, anchored
        // (not while its context closes, which outlives no level).
        if (record != nullptr && !record->context->closing_) {
            if (record->heldBack.isHeld()) {
                BoundCallScope::holdBack(record->heldBack, record, finaliseHeldInstance, 1);
                return 0;
            }
            if (BoundCallScope::holdBack(record->heldBack, record, finaliseHeldInstance, 1)) {
                lua_pushvalue(state, 1);
                record->heldReference = record->context->anchor(state);
                return 0;
            }
        }
        if (record != nullptr) {
            const ScriptClassInfo* actual = record->classInfo;
            record->context->pushAnchored(state, actual->metatableReference);
            lua_setmetatable(state, 1);
            return actual->finaliser(state);
        }
    }
    // The class record is the closure's upvalue, which debug.setupvalue can replace: it is used
    // only when it is one of the context's records.
    const void* upvalue = lua_touserdata(state, lua_upvalueindex(kClassRecordUpvalue));
    for (const auto& entry : instance()->classes_)
        if (entry.second == upvalue && entry.second->finaliser != nullptr) return entry.second->finaliser(state);
    return luaL_error(state, "Finaliser's upvalue was replaced");
}

void LuaScriptContext::finaliseLeftInstances() {
    // What the collector can still finalise, it does first: a script's own finaliser may fail, and
    // the collection goes on after it. Finalisers that keep failing leave the rest to the state's
    // closing.
    constexpr int kCollections = 1000;
    int failures = 0;
    while (!callGuarded(collectAll, nullptr))
        if (++failures == kCollections) return;
    while (instances_ != nullptr) {
        ScriptInstance* instance = instances_;
        callGuarded(finaliseFirstLeft, this);
        if (instances_ == instance) {
            // The finaliser failed: the record goes, whatever it held.
            log("Lua", LogError, "The %s instance could not be finalised", instance->classInfo->name);
            instances_ = instance->next;
            if (instances_ != nullptr) instances_->previous = nullptr;
            delete instance;
        }
    }
}

int LuaScriptContext::finaliseFirstLeft(lua_State* state) {
    auto* context = static_cast<LuaScriptContext*>(lua_touserdata(state, 1));
    ScriptInstance* instance = context->instances_;
    const ScriptClassInfo* info = instance->classInfo;
    pushFunction(state, info->finaliser);
    // The instance's own userdata while a script still holds it, else one made for the call.
    context->pushAnchored(state, context->instanceTableReference_);
    lua_pushlightuserdata(state, instance);
    lua_rawget(state, -2);
    lua_remove(state, -2);
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        *static_cast<ScriptInstance**>(lua_newuserdata(state, sizeof(ScriptInstance*))) = instance;
    }
    context->pushAnchored(state, info->metatableReference);
    lua_setmetatable(state, -2);
    lua_call(state, 1, 0);
    return 0;
}

bool LuaScriptContext::finaliseHeldInstance(void* owner, bool returned) {
    auto* record = static_cast<ScriptInstance*>(owner);
    LuaScriptContext* context = record->context;
    if (record->released) {
        record->heldBack.letGo();
        context->unanchor(record->heldReference);
        delete record;
        return true;
    }
    // Inside a script error's unwinding no script code runs.
    if (!returned) return false;
    // On the thread whose bound function ends, above what it returns.
    lua_State* thread = context->boundThread_ != nullptr ? context->boundThread_ : context->getState();
    if (!lua_checkstack(thread, 4)) return false;
    // What allocates comes first: a script error the collector raises there leaves the instance
    // held, as it was.
    const ScriptClassInfo* info = record->classInfo;
    pushFunction(thread, info->finaliser);
    context->pushAnchored(thread, record->heldReference);
    context->pushAnchored(thread, info->metatableReference);
    lua_setmetatable(thread, -2);
    context->unanchor(record->heldReference);
    record->heldBack.letGo();
    // A script error there, from a finaliser the collector ran, is reported here unless the
    // handler did: the release goes on.
    const CallError error(*context);
    if (lua_pcall(thread, 1, 0, 0) != 0) {
        error.reportUnlessReported(thread);
        lua_pop(thread, 1);
    }
    return true;
}

bool LuaScriptContext::isOwnRecord(void* owner, void* context) {
    return static_cast<ScriptInstance*>(owner)->context == context;
}

void LuaScriptContext::dropHeldRecord(void* owner) {
    auto* record = static_cast<ScriptInstance*>(owner);
    record->context->unanchor(record->heldReference);
    // One that was not released is still live: the context's closing finalises it.
    if (record->released) delete record;
}

int LuaScriptContext::collectAll(lua_State* state) {
    lua_gc(state, LUA_GCCOLLECT, 0);
    return 0;
}

int LuaScriptContext::stepCollector(lua_State* state) {
    lua_gc(state, LUA_GCSTEP, 0);
    return 0;
}

void LuaScriptContext::gcStep() {
    if (!atBase(state_)) {
        callGuarded(stepCollector, nullptr);
        return;
    }
    // At the base, where the world's tick steps, the step allocates nothing: its function and the
    // handler are kept there. An allocation would move the collector on its own.
    lua_rawgeti(state_, referenceIndex_, stepReference_);
    callThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++callDepth_;
    const CallError error(*this);
    const int status = lua_pcall(state_, 0, 0, errorHandlerIndex_);
    --callDepth_;
    if (status != 0) {
        error.reportUnlessReported(state_);
        lua_pop(state_, 1);
    }
}

struct LuaScriptContext::GuardedBody {
    ScriptFunction body;
    void* data;
    const CallError& error;
    bool failed;
};

// Inside lua_cpcall, which makes what it calls without the collector stepping outside it: the
// handler and the body are pushed there, and the body runs under the handler. A script error the
// handler did not see (one a finaliser's protected call passed on) is reported from its value.
int LuaScriptContext::runUnderHandler(lua_State* state) {
    auto* guarded = static_cast<GuardedBody*>(lua_touserdata(state, 1));
    lua_pushcfunction(state, onScriptError);
    lua_pushcfunction(state, guarded->body);
    lua_pushlightuserdata(state, guarded->data);
    if (lua_pcall(state, 1, 0, 2) != 0) {
        guarded->failed = true;
        guarded->error.reportUnlessReported(state);
    }
    return 0;
}

bool LuaScriptContext::callGuarded(ScriptFunction body, void* data) {
    const CallError error(*this);
    GuardedBody guarded{body, data, error, false};
    // A script call of the engine's own: no base slot is the current frame's while it runs.
    if (callDepth_ == 0) callThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++callDepth_;
    const int status = lua_cpcall(state_, runUnderHandler, &guarded);
    --callDepth_;
    if (status != 0) {
        // A finaliser the collector ran before the body did.
        error.reportUnlessReported(state_);
        lua_pop(state_, 1);
        return false;
    }
    return !guarded.failed;
}

void LuaScriptContext::recycleVectors() { pool_->reset(); }

const ScriptClassInfo* LuaScriptContext::findClass(const char* name) const {
    auto found = classes_.find(hashName(name));
    return found != classes_.end() ? found->second : nullptr;
}

const ScriptClassInfo* LuaScriptContext::findClassFast(const char* name) {
    ClassCacheEntry& entry = classCache_[(reinterpret_cast<uintptr_t>(name) >> 3) % kScriptClassCacheSize];
    if (entry.name == name && sameName(entry.info->name, name)) return entry.info;
    const ScriptClassInfo* info = findClass(name);
    if (info != nullptr) entry = {name, info};
    return info;
}

ScriptClassInfo* LuaScriptContext::addClass(const char* name, ScriptClassInfo* base, int32_t kind) {
    uint32_t id = hashName(name);
    if (classes_.count(id) != 0) fatal("Lua", "Class registered twice: %s", name);
    auto* info = new ScriptClassInfo();
    info->context = this;
    copyBounded(info->name, name, sizeof(info->name));
    info->base = base;
    info->kind = kind;
    info->nativeKind = base != nullptr ? base->nativeKind : rootNativeKind(name);
    classes_[id] = info;
    return info;
}

void LuaScriptContext::setComponentType(const char* className, uint32_t typeId) {
    auto found = classes_.find(hashName(className));
    if (found != classes_.end()) found->second->componentTypeId = typeId;
}

void LuaScriptContext::setTwinClass(const char* className, const char* baseName) {
    const ScriptClassInfo* base = findClass(baseName);
    if (base != nullptr) twinClasses_[hashName(className)] = base;
}

void LuaScriptContext::newClassTable(const char* name, const ScriptFunctionEntry* functions) {
    // The class record keeps the name: a cut one would find no metatable "<name>_mt" for the
    // class's twins.
    char kept[kScriptClassNameSize];
    if (!copyBounded(kept, name, sizeof(kept)).complete) fatal("Lua", "Class name maximum length exceeded: %s", name);
    lua_newtable(state_);
    if (functions != nullptr) setFunctions(state_, functions);
    lua_pushvalue(state_, -1);
    lua_setglobal(state_, name);
}

void LuaScriptContext::setMetatableGlobal(const char* className) {
    char metatableName[kScriptMetatableNameSize];
    formatMetatableName(metatableName, className);
    lua_setglobal(state_, metatableName);
}

void LuaScriptContext::registerClass(const char* name, const ScriptFunctionEntry* functions) {
    newClassTable(name, functions);
    lua_newtable(state_);
    lua_pushvalue(state_, -2);
    lua_setfield(state_, -2, "__index");
    lua_pushvalue(state_, -1);
    int metatable = anchor(state_);
    setMetatableGlobal(name);
    ScriptClassInfo* info = addClass(name, nullptr, ScriptClassTable);
    info->metatableReference = metatable;
    info->classIsTable = true;
    info->classReference = anchor(state_);
}

void LuaScriptContext::registerDerivedClass(const char* baseName, const char* name,
                                            const ScriptFunctionEntry* functions) {
    auto found = classes_.find(hashName(baseName));
    if (found == classes_.end()) fatal("Lua", "Base class not registered: %s", baseName);
    newClassTable(name, functions);
    lua_newtable(state_);
    lua_pushvalue(state_, -2);
    lua_setfield(state_, -2, "__index");
    lua_pushvalue(state_, -1);
    int metatable = anchor(state_);
    setMetatableGlobal(name);
    // Fields missing from the class table are looked up in the base's.
    lua_newtable(state_);
    pushAnchored(state_, found->second->classReference);
    lua_setfield(state_, -2, "__index");
    lua_setmetatable(state_, -2);
    ScriptClassInfo* info = addClass(name, found->second, ScriptClassTable);
    info->metatableReference = metatable;
    info->classIsTable = true;
    info->classReference = anchor(state_);
}

void LuaScriptContext::registerConstructibleClass(const char* name, ScriptFunction constructor,
                                                  ScriptFunction finaliser, const ScriptFunctionEntry* functions) {
    newClassTable(name, functions);
    ScriptClassInfo* info = addClass(name, nullptr, ScriptClassConstructible);
    info->finaliser = finaliser;
    lua_newtable(state_);
    pushBoundEntry(state_, &LuaScriptContext::finaliseInstance);
    pushSelfKey(state_);
    lua_pushlightuserdata(state_, info);
    lua_pushcclosure(state_, guardedCall, kClassRecordUpvalue);
    lua_setfield(state_, -2, "__gc");
    pushFunction(state_, constructor);
    lua_setfield(state_, -2, "__call");
    lua_pushvalue(state_, -2);
    lua_setfield(state_, -2, "__index");
    info->instanceMetatable = lua_topointer(state_, -1);
    lua_pushvalue(state_, -1);
    info->metatableReference = anchor(state_);
    setMetatableGlobal(name);
    // The class table's own metatable holds only the constructor: a missing field of the class
    // is nil rather than a lookup that loops through "__index".
    lua_newtable(state_);
    pushFunction(state_, constructor);
    lua_setfield(state_, -2, "__call");
    lua_setmetatable(state_, -2);
    lua_pop(state_, 1);
}

void LuaScriptContext::registerValueType(const char* name, ScriptFunction constructor,
                                         const ScriptFunctionEntry* functions) {
    newClassTable(name, functions);
    lua_newtable(state_);
    pushFunction(state_, constructor);
    lua_setfield(state_, -2, "__call");
    lua_setmetatable(state_, -2);
    lua_pop(state_, 1);
    addClass(name, nullptr, ScriptClassConstructible);
}

bool LuaScriptContext::loadChunk(const DataStream& stream, const char* chunkName) {
    std::string buffer(stream.size() + kChunkPadding, '\0');
    if (stream.size() != 0) std::memcpy(buffer.data(), stream.data(), stream.size());
    if (luaL_loadbuffer(state_, buffer.data(), stream.size(), chunkName) != 0) {
        const char* message = lua_tostring(state_, -1);
        log("Lua", LogError, "%s", message != nullptr ? message : "?");
        lua_pop(state_, 1);
        return false;
    }
    return true;
}

bool LuaScriptContext::defineScriptClass(const DataStream& stream, const char* className, const char* chunkName) {
    ScriptClassInfo* base = nullptr;
    auto scriptComponent = classes_.find(hashName("ScriptComponent"));
    if (scriptComponent != classes_.end()) base = scriptComponent->second;
    if (findEngineName(className) != EngineName::None) {
        log("Lua", LogError, "%s is the name of an engine class", className);
        return false;
    }
    if (classes_.count(hashName(className)) != 0) {
        log("Lua", LogWarning, "Class already registered: %s", className);
        return true;
    }
    if (!copyBounded(currentClassName_, className, sizeof(currentClassName_)).complete) {
        currentClassName_[0] = '\0';
        log("Lua", LogError, "Class name maximum length exceeded: %s", className);
        return false;
    }
    bool defined = loadChunk(stream, chunkName) && protectedCall(0, 0);
    currentClassName_[0] = '\0';
    if (!defined) return false;
    ScriptClassInfo* info = addClass(className, base, ScriptClassTable);
    info->twinRecords = kScriptTwinRecords;
    getGlobalRaw(state_, className);
    info->classIsTable = lua_istable(state_, -1);
    info->classReference = anchor(state_);
    // The twins' metatable is the one the class file made; what scripts later store under the
    // global name changes nothing.
    char metatableName[kScriptMetatableNameSize];
    formatMetatableName(metatableName, className);
    getGlobalRaw(state_, metatableName);
    if (lua_istable(state_, -1)) {
        info->metatableReference = anchor(state_);
    } else {
        if (!lua_isnil(state_, -1)) log("Lua", LogError, "%s is not a table", metatableName);
        lua_pop(state_, 1);
    }
    return true;
}

LuaScriptContext::EngineName LuaScriptContext::findEngineName(const char* name, const ComponentManager* types) const {
    // Class scripts, and only they, derive from the script component: their classes from its
    // class, their component types from its type. The script component itself is the engine's.
    const ScriptClassInfo* info = findClass(name);
    if (info != nullptr && info->base != findClass("ScriptComponent")) return EngineName::Class;
    const ComponentTypeInfo* type = types != nullptr ? types->getType(hashName(name)) : nullptr;
    if (type == nullptr) return EngineName::None;
    const uint32_t scriptTypeId = hashName("script");
    for (uint32_t a = 0; a < type->ancestorCount; ++a)
        if (static_cast<uint32_t>(type->ancestors[a]->typeId) == scriptTypeId) return EngineName::None;
    return EngineName::ComponentType;
}

bool LuaScriptContext::runChunk(const DataStream& stream, const char* chunkName) {
    return loadChunk(stream, chunkName) && protectedCall(0, 0);
}

bool LuaScriptContext::inWorldTick() const { return world_ != nullptr && world_->getTickPhase() != TickPhaseIdle; }

bool LuaScriptContext::protectedCall(int argumentCount, int resultCount) {
    size_t frameDepth = frames_.size();
    lua_State* thread = getState();
    int function = lua_gettop(thread) - argumentCount;
    if (pendingError_[0] != '\0') {
        // An argument could not be pushed: the call raises that error instead.
        lua_settop(thread, function - 1);
        lua_pushstring(thread, pendingError_);
        lua_pushcclosure(thread, raisePendingError, 1);
        pendingError_[0] = '\0';
        argumentCount = 0;
    }
    if (callDepth_ >= kMaxScriptCallDepth) {
        // A call nested this deep raises an error at the script line whose call led to it.
        char where[kScriptErrorTextSize / 2];
        char text[kScriptErrorTextSize];
        if (innermostPosition(thread, where, sizeof(where)))
            std::snprintf(text, sizeof(text), "%s: Engine calls into scripts nested more than %u deep", where,
                          kMaxScriptCallDepth);
        else
            std::snprintf(text, sizeof(text), "Engine calls into scripts nested more than %u deep",
                          kMaxScriptCallDepth);
        lua_settop(thread, function - 1);
        lua_pushstring(thread, text);
        lua_pushcclosure(thread, raisePendingError, 1);
        argumentCount = 0;
    }
    // A copy of the function called is kept: a memory error, which no handler sees, names its
    // script. Inside a running call the stack is the bound function's (a coroutine's, or the main
    // thread's): the handler and the copy's slot at the bottom of the main stack are out of reach,
    // so the nested call gets its own below the function.
    int handler = errorHandlerIndex_;
    int callee = calleeIndex_;
    const bool ownHandler = !atBase(thread);
    if (ownHandler) {
        lua_pushvalue(thread, function);
        lua_insert(thread, function);
        callee = function++;
        lua_pushcfunction(thread, onScriptError);
        lua_insert(thread, function);
        handler = function;
    } else {
        lua_copy(thread, function, callee);
    }
    if (callDepth_ == 0) callThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++callDepth_;
    BoundCallScope::scriptCallBegins();
    const CallError error(*this);
    int status = lua_pcall(thread, argumentCount, resultCount, handler);
    BoundCallScope::scriptCallEnds();
    --callDepth_;
    if (status != 0) afterFailedCall(thread, status, callee, error, frameDepth);
    if (ownHandler) {
        lua_remove(thread, handler);
        lua_remove(thread, callee);
    }
    // Temporaries made outside the world's tick would otherwise wait for the next tick's reset.
    if (resultCount == 0 && atBase(state_) && !inWorldTick()) pool_->reset();
    return status == 0;
}

void LuaScriptContext::afterFailedCall(lua_State* thread, int status, int callee, const CallError& error,
                                       size_t frameDepth) {
    if (status == LUA_ERRMEM || status == LUA_ERRERR)
        reportUnhandledError(thread, callee);
    else
        error.reportUnlessReported(thread);  // one the runtime passed on past the handler
    lua_pop(thread, 1);
    frames_.resize(frameDepth);
}

ScriptCallResult LuaScriptContext::callMethodWithNumber(LuaScriptObject& object, const char* name, double number) {
    // At the base no call runs, so the nesting limit is not near; an argument that could not be
    // pushed is still to be raised by the full path.
    const ScriptClassInfo& info = *object.classInfo_;
    if (!info.classIsTable || !atBase(getState()) || pendingError_[0] != '\0' ||
        !lookUpOwnFieldAtBase(info, literalNameReference(name))) {
        const ScriptArgument argument(number);
        return object.callMethod(name, &argument, 1);
    }
    lua_rawgeti(state_, referenceIndex_, object.tableReference_);
    lua_pushnumber(state_, number);
    lua_copy(state_, -3, calleeIndex_);
    const size_t frameDepth = frames_.size();
    callThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++callDepth_;
    BoundCallScope::scriptCallBegins();
    const CallError error(*this);
    const int status = lua_pcall(state_, 2, 0, errorHandlerIndex_);
    BoundCallScope::scriptCallEnds();
    --callDepth_;
    if (status != 0) afterFailedCall(state_, status, calleeIndex_, error, frameDepth);
    if (atBase(state_) && !inWorldTick()) pool_->reset();
    return status == 0 ? ScriptCallResult::Done : ScriptCallResult::Failed;
}

union LuaScriptContext::TwinSlot {
    TwinSlot* next;
    alignas(LuaScriptObject) unsigned char storage[sizeof(LuaScriptObject)];
};

void LuaScriptContext::clearTwinPayload(int selfReference) {
    lua_rawgeti(anchor_, kAnchorTableSlot, selfReference);
    auto* payload = static_cast<TwinPayload*>(lua_touserdata(anchor_, -1));
    if (payload != nullptr) payload->object = nullptr;
    lua_pop(anchor_, 1);
}

void* LuaScriptContext::allocateTwin() {
    if (freeTwins_ == nullptr) {
        auto* block = static_cast<TwinSlot*>(::operator new(sizeof(TwinSlot) * kScriptTwinBlockSize));
        twinBlocks_.push_back(block);
        for (uint32_t i = kScriptTwinBlockSize; i-- > 0;) {
            block[i].next = freeTwins_;
            freeTwins_ = &block[i];
        }
    }
    TwinSlot* slot = freeTwins_;
    freeTwins_ = slot->next;
    return slot;
}

void LuaScriptContext::freeTwin(void* memory) {
    auto* slot = static_cast<TwinSlot*>(memory);
    slot->next = freeTwins_;
    freeTwins_ = slot;
}

ScriptObject* LuaScriptContext::createObject(const char* className, void* nativeObject, const char* objectName) {
    const ScriptClassInfo* info = findClassFast(className);
    if (info == nullptr) {
        auto twin = twinClasses_.find(hashName(className));
        if (twin != twinClasses_.end()) info = twin->second;
    }
    if (info == nullptr) {
        log("Lua", LogError, "Class not registered: %s", className);
        return nullptr;
    }
    (void)objectName;
    auto* object = new (allocateTwin()) LuaScriptObject(info, nativeObject);
    // On the calling thread: a bound function inside a coroutine may make the object.
    lua_State* state = getState();
    // Each new value moves to the anchor thread as soon as it is made, before the next allocation,
    // where the collector may run a script's finaliser that could rewrite this function's stack
    // slots (debug.setlocal). The table is put together there: nothing that runs the collector
    // happens on that thread.
    auto* self = static_cast<TwinPayload*>(lua_newuserdata(state, sizeof(TwinPayload)));
    self->object = object;
    self->mark = &kTwinMark;
    lua_xmove(state, anchor_, 1);
    lua_pushvalue(anchor_, -1);
    object->selfReference_ = luaL_ref(anchor_, kAnchorTableSlot);
    lua_createtable(state, 0, info->twinRecords);
    lua_xmove(state, anchor_, 1);
    // userdata, table: the table has no metatable yet, so a raw set is what setting the field would do.
    lua_pushvalue(anchor_, AnchorSelfKey);
    lua_pushvalue(anchor_, -3);
    lua_rawset(anchor_, -3);
    if (info->metatableReference != LUA_NOREF) {
        lua_rawgeti(anchor_, kAnchorTableSlot, info->metatableReference);
        lua_setmetatable(anchor_, -2);
    }
    object->tableReference_ = luaL_ref(anchor_, kAnchorTableSlot);
    lua_pop(anchor_, 1);
    if (info->nativeKind == ScriptNativeWorld) world_ = static_cast<const World*>(nativeObject);
    return object;
}

bool LuaScriptContext::beginGlobalCall(const char* functionName) {
    lua_State* thread = getState();
    getGlobalRaw(thread, functionName);
    if (lua_isnil(thread, -1)) {
        lua_pop(thread, 1);
        return false;
    }
    beginEngineCall();
    return true;
}

bool LuaScriptContext::callGlobal(int32_t resultCount) {
    int argumentCount = endCall();
    return protectedCall(argumentCount, resultCount);
}

// --- binding protocol ---

void LuaScriptContext::checkArgumentCount(lua_State* state, int expected) {
    int count = lua_gettop(state);
    if (count != expected) luaL_error(state, "Got %d arguments expected %d", count, expected);
}

int LuaScriptContext::getArgumentCount() const { return lua_gettop(getState()); }

void LuaScriptContext::raiseText(const char* text) {
    luaL_error(getState(), "%s", text);
    fatal("Lua", "A script error returned");  // luaL_error does not return
}

void LuaScriptContext::raiseError(const char* format, ...) {
    char text[kScriptErrorTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    raiseText(text);
}

bool LuaScriptContext::check(bool condition, const char* message) {
    if (!condition) raiseText(message);
    return condition;
}

const char* LuaScriptContext::getString(int index) { return luaL_checklstring(getState(), index, nullptr); }

bool LuaScriptContext::getBool(int index) {
    lua_State* state = getState();
    luaL_checktype(state, index, LUA_TBOOLEAN);
    return lua_toboolean(state, index) != 0;
}

int32_t LuaScriptContext::getInt(int index) {
    return static_cast<int32_t>(static_cast<uint32_t>(luaL_checkinteger(getState(), index)));
}

uint32_t LuaScriptContext::getUInt(int index) { return static_cast<uint32_t>(luaL_checkinteger(getState(), index)); }

float LuaScriptContext::getFloat(int index) { return static_cast<float>(luaL_checknumber(getState(), index)); }

void* LuaScriptContext::getLightUserdata(int index) {
    lua_State* state = getState();
    if (lua_type(state, index) != LUA_TLIGHTUSERDATA) raiseError("expected light user data %d", index);
    return lua_touserdata(state, index);
}

const Vector3& LuaScriptContext::getFiniteVec3(int index) {
    const Vector3& v = getVec3(index);
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        raiseError("Non-finite vector as arg %d", index);
    return v;
}

const Quaternion& LuaScriptContext::getFiniteQuat(int index) {
    const Quaternion& q = getQuat(index);
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        raiseError("Non-finite rotation as arg %d", index);
    return q;
}

inline LuaScriptObject* LuaScriptContext::readTwin(int index, const char* className) {
    lua_State* state = getState();
    index = absoluteIndex(state, index);
    LuaScriptObject* const* self = nullptr;
    if (lua_type(state, index) == LUA_TTABLE) {
        // The key's string from the bound function's closure, or else from the anchor: pushing
        // the literal would hash it and run the collector's allocation check on every bound call.
        // A script can replace the upvalue (debug.setupvalue); what the key then finds is checked
        // below like anything else.
        if (state == boundThread_)
            lua_pushvalue(state, lua_upvalueindex(kSelfKeyUpvalue));
        else
            pushKey(state, AnchorSelfKey);
        lua_rawget(state, index);
        // A twin's "__self" is a bare userdata of the twins' own size and mark, which only
        // createObject makes; an instance of a constructible class, with or without its
        // metatable, is refused. Only a full userdata has both an address and a length.
        auto* payload = static_cast<const TwinPayload*>(lua_touserdata(state, -1));
        if (payload != nullptr && lua_objlen(state, -1) == sizeof(TwinPayload)) {
            if (lua_getmetatable(state, -1) != 0)
                lua_pop(state, 1);
            else if (payload->mark == &kTwinMark)
                self = &payload->object;
        }
        lua_pop(state, 1);
    }
    if (self == nullptr) raiseError("Expected %s object as arg %d", className != nullptr ? className : "script", index);
    LuaScriptObject* object = *self;
    if (object == nullptr) raiseError("Destroyed object as arg %d", index);
    return object;
}

void LuaScriptContext::checkClass(const LuaScriptObject* object, const ScriptClassInfo* expected, int index) {
    const ScriptClassInfo* actual = object->getClassInfo();
    if (actual->isA(expected)) return;
    if (actual->nativeKind == ScriptNativeComponent && expected->nativeKind == ScriptNativeComponent &&
        expected->componentTypeId != 0 &&
        static_cast<const Component*>(object->getNativeObject())->isInheritedFrom(expected->componentTypeId))
        return;
    raiseError("Expected %s as arg %d, got %s", expected->name, absoluteIndex(getState(), index), actual->name);
}

LuaScriptObject* LuaScriptContext::getScriptObject(int index, const char* className) {
    LuaScriptObject* object = readTwin(index, className);
    if (className == nullptr) return object;
    const ScriptClassInfo* expected = findClassFast(className);
    if (expected == nullptr) raiseError("Class not registered: %s", className);
    if (object->getClassInfo() != expected) checkClass(object, expected, index);
    return object;
}

void* LuaScriptContext::getObject(int index, const char* className) {
    return getScriptObject(index, className)->getNativeObject();
}

void* LuaScriptContext::getObject(int index, ScriptClassSlot& slot) {
    LuaScriptObject* object = readTwin(index, slot.name);
    if (slot.context != serial_) {
        const ScriptClassInfo* info = findClass(slot.name);
        if (info == nullptr) raiseError("Class not registered: %s", slot.name);
        slot.info = info;
        slot.context = serial_;
    }
    if (object->getClassInfo() != slot.info) checkClass(object, slot.info, index);
    return object->getNativeObject();
}

ScriptInstance* LuaScriptContext::getInstance(int index, const char* className) {
    lua_State* state = getState();
    index = absoluteIndex(state, index);
    const ScriptClassInfo* expected = findClassFast(className);
    if (expected == nullptr) raiseError("Class not registered: %s", className);
    if (lua_type(state, index) != LUA_TUSERDATA || lua_objlen(state, index) != sizeof(ScriptInstance*))
        raiseError("Expected %s as arg %d", className, index);
    const void* metatable = nullptr;
    if (lua_getmetatable(state, index) != 0) {
        metatable = lua_topointer(state, -1);
        lua_pop(state, 1);
    }
    if (metatable != expected->instanceMetatable) {
        const char* actual = "another object";
        for (const auto& entry : classes_)
            if (metatable != nullptr && entry.second->instanceMetatable == metatable) actual = entry.second->name;
        raiseError("Expected %s as arg %d, got %s", className, index, actual);
    }
    auto* instance = *static_cast<ScriptInstance**>(lua_touserdata(state, index));
    if (instance == nullptr) raiseError("Destroyed %s as arg %d", className, index);
    // The metatable is the script's to change (debug.setmetatable): the record says what the
    // instance really is.
    if (instance->classInfo != expected)
        raiseError("Expected %s as arg %d, got %s", className, index, instance->classInfo->name);
    return instance;
}

void* LuaScriptContext::getUserdataObject(int index, const char* className) {
    return getInstance(index, className)->nativeObject;
}

CoreContext* LuaScriptContext::getCoreContextOf(int index) {
    LuaScriptObject* object = getScriptObject(index, nullptr);
    void* native = object->getNativeObject();
    VellContext* engine = nullptr;
    CoreContext* core = nullptr;
    switch (object->getClassInfo()->nativeKind) {
        case ScriptNativeWorld:
            core = static_cast<World*>(native)->getCoreContext();
            break;
        case ScriptNativeEntity:
            engine = static_cast<Entity*>(native)->getContext();
            break;
        case ScriptNativeComponent:
            engine = static_cast<Component*>(native)->getContext();
            break;
        default:
            break;
    }
    if (engine != nullptr) core = engine->getCoreContext();
    if (core == nullptr) raiseError("No engine context behind arg %d", index);
    return core;
}

void LuaScriptContext::pushString(const char* text) {
    lua_pushstring(getState(), text);
    countResult();
}

void LuaScriptContext::pushBool(bool value) {
    lua_pushboolean(getState(), value ? 1 : 0);
    countResult();
}

void LuaScriptContext::pushInt(int32_t value) {
    lua_pushinteger(getState(), value);
    countResult();
}

void LuaScriptContext::pushUInt(uint32_t value) {
    lua_pushinteger(getState(), static_cast<int32_t>(value));
    countResult();
}

void LuaScriptContext::pushFloat(float value) {
    lua_pushnumber(getState(), value);
    countResult();
}

void LuaScriptContext::pushDouble(double value) {
    lua_pushnumber(getState(), value);
    countResult();
}

void LuaScriptContext::pushVec2(const Vector2& value) {
    if (engineArenaFull(VectorTypeVec2)) return;
    pool_->pushVec2(getState(), value);
    countResult();
}

void LuaScriptContext::pushVec3(const Vector3& value) {
    if (engineArenaFull(VectorTypeVec3)) return;
    pool_->pushVec3(getState(), value);
    countResult();
}

void LuaScriptContext::pushVec4(const Vector4& value) {
    if (engineArenaFull(VectorTypeVec4)) return;
    pool_->pushVec4(getState(), value);
    countResult();
}

void LuaScriptContext::pushQuat(const Quaternion& value) {
    if (engineArenaFull(VectorTypeQuat)) return;
    pool_->pushQuat(getState(), value);
    countResult();
}

void LuaScriptContext::pushHashId(const HashId& value) {
    if (engineArenaFull(VectorTypeHashId)) return;
    pool_->pushHashId(getState(), value);
    countResult();
}

void LuaScriptContext::pushObject(const ScriptObject* object) {
    if (object == nullptr)
        lua_pushnil(getState());
    else
        static_cast<const LuaScriptObject*>(object)->pushTable(getState());
    countResult();
}

void LuaScriptContext::pushNil() {
    lua_pushnil(getState());
    countResult();
}

void LuaScriptContext::pushLightUserdata(const void* pointer) {
    lua_pushlightuserdata(getState(), const_cast<void*>(pointer));
    countResult();
}

ScriptInstance* LuaScriptContext::pushNewUserdata(const char* className, void* nativeObject) {
    const ScriptClassInfo* info = findClass(className);
    if (info == nullptr || info->kind != ScriptClassConstructible || info->metatableReference == LUA_NOREF) {
        log("Lua", LogError, "Class not registered: %s", className);
        pushNil();
        return nullptr;
    }
    lua_State* state = getState();
    auto* instance = new ScriptInstance();
    instance->context = this;
    copyBounded(instance->className, className, sizeof(instance->className));
    instance->nativeObject = nativeObject;
    instance->classInfo = info;
    auto* payload = static_cast<ScriptInstance**>(lua_newuserdata(state, sizeof(ScriptInstance*)));
    *payload = instance;
    pushAnchored(state, info->metatableReference);
    lua_setmetatable(state, -2);
    instance->next = instances_;
    if (instances_ != nullptr) instances_->previous = instance;
    instances_ = instance;
    pushAnchored(state, instanceTableReference_);
    lua_pushlightuserdata(state, instance);
    lua_pushvalue(state, -3);
    lua_rawset(state, -3);
    lua_pop(state, 1);
    countResult();
    return instance;
}

void LuaScriptContext::releaseInstance(int index, ScriptInstance* instance) {
    lua_State* state = getState();
    auto* payload = static_cast<ScriptInstance**>(lua_touserdata(state, index));
    if (payload != nullptr && *payload == instance) *payload = nullptr;
    pushAnchored(state, instanceTableReference_);
    lua_pushlightuserdata(state, instance);
    lua_pushnil(state);
    lua_rawset(state, -3);
    lua_pop(state, 1);
    if (instance->previous != nullptr) instance->previous->next = instance->next;
    if (instance->next != nullptr) instance->next->previous = instance->previous;
    if (instances_ == instance) instances_ = instance->next;
    // One that waits to be finalised goes when its wait ends.
    if (instance->heldBack.isHeld())
        instance->released = true;
    else
        delete instance;
}

bool LuaScriptContext::isFinalised(lua_State* state) {
    return lua_type(state, 1) == LUA_TUSERDATA && lua_objlen(state, 1) == sizeof(ScriptInstance*) &&
           *static_cast<ScriptInstance**>(lua_touserdata(state, 1)) == nullptr;
}

}  // namespace vell
