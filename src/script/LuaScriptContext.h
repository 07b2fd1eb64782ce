#pragma once
// The script context over one LuaJIT state: the class registry, the script twins, the call frames
// that count bound functions' results and script methods' arguments, chunk loading, the error
// handler and the temporary-vector pool. It also carries the binding protocol: the readers and
// pushers every bound function uses, found through instance().
//
// One per process, used on one thread at a time (start-up, then the frame thread); nothing locks.

#include "scene/ScriptContext.h"
#include "script/ScriptClassInfo.h"
#include "script/ScriptInstance.h"
#include "script/ScriptLimits.h"
#include "script/ScriptVectorPool.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

struct lua_State;
struct luaL_Reg;

namespace vell {

class BoundCallScope;
class ComponentManager;
class CoreContext;
class LuaScriptObject;
class World;
enum class ScriptCallResult : uint8_t;

// A bound function's own reference to a class it reads objects of, kept in static storage: the
// class is looked up once per context, so a hot reader neither hashes nor compares the name.
struct ScriptClassSlot {
    const char* name;
    const ScriptClassInfo* info = nullptr;
    uint64_t context = 0;  // the serial of the context that looked it up
};

// Receives every script error after the handler has logged its message: the message and the
// traceback lines joined by line feeds. The default (null) ends the process through the fatal
// path, whose line is then the error's one report; a hook that returns lets the protected call
// report the failure to its caller.
using ScriptErrorHook = void (*)(void* user, const char* message, const char* traceback);

class LuaScriptContext final : public ScriptContext {
public:
    // Opens the script libraries (ScriptLibraries.h; the JIT stays off), tunes and stops the
    // collector, and publishes the context.
    static LuaScriptContext* create(CoreContext* core);
    static void destroy(LuaScriptContext* context);
    // The published context; bound functions reach it only through here.
    static LuaScriptContext* instance() { return static_cast<LuaScriptContext*>(ScriptContext::instance()); }

    // Installs the error hook for the process; returns the previous one.
    static ScriptErrorHook setErrorHook(ScriptErrorHook hook, void* user);

    // ScriptContext
    void gcStep() override;
    void recycleVectors() override;
    void registerClass(const char* name, const ScriptFunctionEntry* functions) override;
    void registerDerivedClass(const char* baseName, const char* name, const ScriptFunctionEntry* functions) override;
    void registerConstructibleClass(const char* name, ScriptFunction constructor, ScriptFunction finaliser,
                                    const ScriptFunctionEntry* functions) override;
    void registerValueType(const char* name, ScriptFunction constructor, const ScriptFunctionEntry* functions) override;
    bool defineScriptClass(const DataStream& stream, const char* className, const char* chunkName) override;
    bool runChunk(const DataStream& stream, const char* chunkName) override;
    ScriptObject* createObject(const char* className, void* nativeObject, const char* objectName) override;
    bool beginGlobalCall(const char* functionName) override;
    bool callGlobal(int32_t resultCount) override;
    void endGlobalCall() override {}

    // Live reload (LuaScriptReload.cpp), at the base of the main stack between frames. The new
    // version of a script class's file runs as its first version did; the class table keeps its
    // identity and takes the fields the new run made, so every twin keeps its own fields and runs
    // the new methods from its next call. A chunk that does not compile, or whose run raises an
    // error, is reported once (its file and line) and changes no class: no error of a reload ends
    // the process.
    bool reloadScriptClass(const DataStream& stream, const char* className, const char* chunkName);
    // A plain script's chunk run again, its errors reported as a reload's.
    bool reloadChunk(const DataStream& stream, const char* chunkName);

    // The registered class of that name, or null.
    const ScriptClassInfo* findClass(const char* name) const;
    // Whether the name is the engine's own, which no class script may take: a class or a component
    // type of that name that does not derive from the script component. Without the component
    // types, classes alone are asked.
    enum class EngineName : uint8_t { None, Class, ComponentType };
    EngineName findEngineName(const char* name, const ComponentManager* types = nullptr) const;
    // The class a component type's name designates learns the type, so readers can ask a
    // component whether it inherits from it.
    void setComponentType(const char* className, uint32_t typeId);
    // The twins of a component class that has no script class of its own are made of the
    // registered class baseName, its nearest registered ancestor. Nothing happens when baseName is
    // not registered: such a twin stays refused.
    void setTwinClass(const char* className, const char* baseName);
    // The script class whose file defineScriptClass is running ("" otherwise).
    const char* getCurrentClassName() const { return currentClassName_; }
    ScriptVectorPool* getVectorPool() const { return pool_; }
    uint32_t getFrameDepth() const { return static_cast<uint32_t>(frames_.size()); }

    // Binding protocol. Every bound function runs in a frame of its own on the thread it was called
    // on (a coroutine's, or the main one), opened before it starts: its readers, pushers and errors
    // all work on that thread. A bound function with a fixed count checks it first.
    static void checkArgumentCount(lua_State* state, int expected);
    // Closes the innermost frame; its count is the function's result count.
    int endCall() {
        int count = frames_.back().count;
        frames_.pop_back();
        return count;
    }
    void countResult() { ++frames_.back().count; }
    // count counted values became one list table.
    void foldResults(int count) { frames_.back().count += 1 - count; }
    int getArgumentCount() const;
    // The thread of the innermost frame; the main thread outside any.
    lua_State* getState() const { return frames_.empty() ? state_ : frames_.back().thread; }
    // The thread a script or bound function runs on when one runs on the calling thread; else null.
    lua_State* getRunningThread() const;
    // Registers the functions in the table on top of the stack, each behind the guard that
    // closes the frames it left open when it ends by an error.
    static void setFunctions(lua_State* state, const ScriptFunctionEntry* functions);
    static void setFunctions(lua_State* state, const luaL_Reg* functions);
    static void pushFunction(lua_State* state, ScriptFunction function);
    // Pushes the raw global of that name on state (no metamethod of the globals table runs).
    static void getGlobalRaw(lua_State* state, const char* name);
    // The global table name (made when missing) with the functions set; left on the stack.
    static void openModule(lua_State* state, const char* name, const luaL_Reg* functions);
    // Raises the formatted text (cut to kScriptErrorTextSize - 1 characters) as a script error, on
    // the thread of the innermost frame: the bound function's own.
    [[noreturn]] void raiseError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Raises message as a script error when condition is false.
    bool check(bool condition, const char* message);

    // Readers; index 1 is self.
    const char* getString(int index);
    // A boolean; any other kind is a script error (lua_toboolean reads a truth value).
    bool getBool(int index);
    int32_t getInt(int index);
    uint32_t getUInt(int index);
    float getFloat(int index);
    Vector2& getVec2(int index) { return pool_->readVec2(getState(), index); }
    Vector3& getVec3(int index) { return pool_->readVec3(getState(), index); }
    Vector4& getVec4(int index) { return pool_->readVec4(getState(), index); }
    Quaternion& getQuat(int index) { return pool_->readQuat(getState(), index); }
    HashId& getHashId(int index) { return pool_->readHashId(getState(), index); }
    // A vector or rotation that physics and placement may take: NaN or an infinite component is a script
    // error.
    const Vector3& getFiniteVec3(int index);
    const Quaternion& getFiniteQuat(int index);
    void* getLightUserdata(int index);
    // The native object of a script object of className or of a class derived from it (for
    // component classes, of a component that inherits the class's component type). A value that
    // is no script object, a destroyed twin or a twin of another class is a script error.
    void* getObject(int index, const char* className);
    void* getObject(int index, ScriptClassSlot& slot);
    // The same check; className null accepts any class.
    LuaScriptObject* getScriptObject(int index, const char* className);
    // The native object of an instance of exactly className; anything else is a script error.
    void* getUserdataObject(int index, const char* className);
    // The instance record itself (the finalisers free it).
    ScriptInstance* getInstance(int index, const char* className);
    // The core context of the engine object behind any script object: a world, an entity or a
    // component.
    CoreContext* getCoreContextOf(int index);

    // Pushers; each counts one value in the innermost frame.
    void pushString(const char* text);
    void pushBool(bool value);
    void pushInt(int32_t value);
    // Read as signed: 2^31 and above arrive negative.
    void pushUInt(uint32_t value);
    void pushFloat(float value);
    void pushDouble(double value) override;
    void pushVec2(const Vector2& value);
    void pushVec3(const Vector3& value) override;
    void pushVec4(const Vector4& value);
    void pushQuat(const Quaternion& value);
    void pushHashId(const HashId& value);
    void pushObject(const ScriptObject* object) override;
    void pushNil();
    void pushLightUserdata(const void* pointer);
    // Pushes the value the engine keeps under reference (nil for LUA_NOREF or LUA_REFNIL) on state.
    void pushAnchored(lua_State* state, int reference);
    // A new instance of a constructible class holding nativeObject; nil and null when the class is
    // not registered ("Class not registered: %s").
    ScriptInstance* pushNewUserdata(const char* className, void* nativeObject);
    // Frees an instance record and zeroes the instance's payload, so a later call through it is
    // refused. index is the instance's stack index.
    void releaseInstance(int index, ScriptInstance* instance);
    // Whether the finaliser already ran on the instance in slot 1, a finaliser's argument (a script
    // may call "__gc" itself).
    static bool isFinalised(lua_State* state);

private:
    friend class LuaScriptObject;

    LuaScriptContext() = default;
    ~LuaScriptContext() override = default;
    // The frame of the engine's own call into a script. It runs on the thread of the innermost
    // frame: a bound function called inside a coroutine that makes the engine call a script runs
    // that call on the coroutine, as a call from its own code would. The main thread's stack may
    // be in use below the coroutine (a script running on it resumed the coroutine).
    void beginEngineCall() { frames_.push_back({getState(), 0, true}); }
    // The frame of a bound function, on the thread it was called on; guardedCall opens it.
    void beginCall(lua_State* thread) { frames_.push_back({thread, 0, false}); }
    ScriptClassInfo* addClass(const char* name, ScriptClassInfo* base, int32_t kind);
    // findClass through a small cache by the name's address: the readers ask by the same constant
    // names on every call. A hit is checked against the text, so a reused buffer finds its own.
    const ScriptClassInfo* findClassFast(const char* name);
    // The twin in the script object at index; className names the class expected in the error.
    LuaScriptObject* readTwin(int index, const char* className);
    // Raises the error unless the object is of the class or a derived one, or a component
    // inheriting its type.
    void checkClass(const LuaScriptObject* object, const ScriptClassInfo* expected, int index);
    // A class table with the functions, stored as the global name; left on the stack.
    void newClassTable(const char* name, const ScriptFunctionEntry* functions);
    void setMetatableGlobal(const char* className);
    bool loadChunk(const DataStream& stream, const char* chunkName);
    // The strings kept in the anchor thread's slots, pushed without the collector's allocation check.
    enum AnchorKey : int { AnchorSelfKey = 2, AnchorIndexKey = 3 };
    void pushKey(lua_State* state, AnchorKey key);
    // Whether the engine works at the bottom of the main stack: no script and no bound function
    // runs (a finaliser the collector runs from the engine's own step is a script). The base slots
    // (the error handler, the outermost call's function, the reference table, the class table of
    // the last method lookup) are then the current frame's; anywhere else a slot index means the
    // running function's own slot. Every reader of a base slot asks this.
    bool atBase(lua_State* state) const { return state == state_ && callDepth_ == 0 && boundThread_ == nullptr; }
    // The anchored string of a name the engine asks by again (a method's), from a cache of anchored
    // strings by the name's address: pushing it then neither hashes it nor runs the collector's
    // allocation check. A hit is checked against the text. LUA_NOREF, with the string pushed on
    // state, for a name longer than the cache keeps.
    int nameReference(lua_State* state, const char* name);
    struct NameCacheEntry;
    // nameReference for a name whose text stays at its address for the process (a literal): a hit
    // is not compared with the text.
    int literalNameReference(const char* name);
    // nameReference's miss: the name is anchored into entry.
    int anchorName(lua_State* state, const char* name, NameCacheEntry& entry);
    // At the base of the main stack: pushes the field name of the class's own table, read raw
    // through the class slot; false, with nothing pushed, when it is nil.
    bool pushOwnFieldAtBase(const ScriptClassInfo& info, const char* name);
    // Its body, with the name's reference (inlined in its file).
    bool lookUpOwnFieldAtBase(const ScriptClassInfo& info, int nameKey);
    // Pushes the anchored value, then the string name (through nameReference), on state.
    void pushWithName(lua_State* state, int reference, const char* name);
    // Keeps the value on top of state's stack (popped) where no script reaches it: its reference,
    // LUA_REFNIL for nil. unanchor lets it go.
    int anchor(lua_State* state);
    void unanchor(int reference);
    // Zeroes the twin pointer in the "__self" userdata under the reference, so a script that
    // still holds it is refused.
    void clearTwinPayload(int selfReference);
    // Storage for one twin from the twins' blocks, and back.
    void* allocateTwin();
    void freeTwin(void* memory);
    // lua_pcall on the thread of the innermost frame under the error handler, with the frame stack
    // restored on failure (the error value popped); an outermost call outside a world tick
    // recycles the temporaries when it returns.
    bool protectedCall(int argumentCount, int resultCount);
    bool inWorldTick() const;
    // What an engine call into scripts knows of its error while the call runs: the handler marks
    // the innermost call's error reported before it reports it, so the call reports only an error
    // no handler saw (one the runtime passed on past it), also when the report's fatal path
    // unwound through the handler.
    class CallError {
    public:
        explicit CallError(LuaScriptContext& context) : context_(context), outer_(context.callError_) {
            context.callError_ = this;
        }
        ~CallError() { context_.callError_ = outer_; }
        CallError(const CallError&) = delete;
        CallError& operator=(const CallError&) = delete;
        // The failed call's error is on top of thread's stack.
        void reportUnlessReported(lua_State* thread) const;
        bool reported = false;

    private:
        LuaScriptContext& context_;
        CallError* outer_;
    };
    // LuaScriptObject::callMethodWithNumber. At the base of the main stack, a method of the class's
    // own table is called with the steps of pushOwnFieldAtBase and protectedCall that apply there,
    // with no frame; anywhere else, or for a method the own table lacks, the full path is taken,
    // which walks the "__index" chain.
    ScriptCallResult callMethodWithNumber(LuaScriptObject& object, const char* name, double number);
    // What follows a failed lua_pcall on thread: the report of an error no handler saw, the error
    // value popped and the frames the call left open closed.
    void afterFailedCall(lua_State* thread, int status, int callee, const CallError& error, size_t frameDepth);
    [[noreturn]] void raiseText(const char* text);
    static int onScriptError(lua_State* state);
    static int guardedCall(lua_State* state);
    static int raisePendingError(lua_State* state);
    // Whether an engine call's argument of that type finds its arena full: the call then fails
    // with the arena's error instead of raising it outside any protected call.
    bool engineArenaFull(VectorType type);
    static int onPanic(lua_State* state);
    // Every constructible class's "__gc" (its class record is the closure's third upvalue).
    static int finaliseInstance(lua_State* state);
    // Runs the finaliser of every instance that is still live: one whose metatable a script took
    // its "__gc" from is never finalised by the collector.
    void finaliseLeftInstances();
    static int collectAll(lua_State* state);
    static int stepCollector(lua_State* state);
    static int finaliseFirstLeft(lua_State* state);
    // Runs body(state, data) on the main thread as the engine's own script call, under the error
    // handler: whatever script code it runs (a finaliser at a collector step) fails as a script
    // error reported the usual way, once. False when it failed.
    bool callGuarded(ScriptFunction body, void* data);
    struct GuardedBody;
    static int runUnderHandler(lua_State* state);
    // Finalises an instance whose finaliser was called while a bound function might work on it,
    // once that one has ended (returned says it returned; else it keeps waiting).
    static bool finaliseHeldInstance(void* owner, bool returned);
    // Whether the held record is the context's; lets go of one whose context closes.
    static bool isOwnRecord(void* owner, void* context);
    static void dropHeldRecord(void* owner);
    // Frees what the level of a bound function that returned holds, inside one protected call on
    // state; false, with the error on top, when a script error ended it.
    static bool releaseReturned(lua_State* state, BoundCallScope& scope);
    static int releaseLevel(lua_State* state);

    CoreContext* core_ = nullptr;
    lua_State* state_ = nullptr;
    // Whatever the engine reads back from the Lua state (the twins' tables and "__self" userdata,
    // the class tables and metatables, the instance table, the "__self" key) is kept on this
    // thread's stack: the reference table in slot 1, then the keys. The thread itself sits in a
    // base slot of the main stack, below every frame the debug library lists, and is in no table,
    // so no script can reach or replace what it holds.
    lua_State* anchor_ = nullptr;
    uint64_t serial_ = 0;  // tells this context from earlier ones at the same address
    int errorHandlerIndex_ = 0;
    int calleeIndex_ = 0;     // the main stack's slot of the outermost call's function
    int referenceIndex_ = 0;  // the main stack's slot of the reference table (the anchor's slot 1)
    // The main stack's slot of the class table whose method was last looked up at the base, and
    // that class: consecutive calls on objects of one class (a tick's walk) push it once.
    int classIndex_ = 0;
    const ScriptClassInfo* baseClass_ = nullptr;
    std::map<uint32_t, ScriptClassInfo*> classes_;
    // setTwinClass's choices, by the hash of the component class's name.
    std::map<uint32_t, const ScriptClassInfo*> twinClasses_;
    struct ClassCacheEntry {
        const char* name;
        const ScriptClassInfo* info;
    };
    ClassCacheEntry classCache_[kScriptClassCacheSize] = {};
    struct NameCacheEntry {
        const char* name;
        int reference;
        char text[kScriptNameCacheTextSize];
    };
    NameCacheEntry nameCache_[kScriptNameCacheSize] = {};
    // The twins live in blocks in creation order, so a tick over a scene's script components walks
    // them in step; freed ones are reused first.
    union TwinSlot;
    std::vector<TwinSlot*> twinBlocks_;
    TwinSlot* freeTwins_ = nullptr;
    struct Frame {
        lua_State* thread;
        int32_t count;
        // The engine's own call into a script: a full vector arena while it pushes arguments
        // is that call's error, raised when the call is made.
        bool engineCall;
    };
    std::vector<Frame> frames_;
    char pendingError_[64] = {};
    char currentClassName_[kScriptClassNameSize] = {};
    ScriptVectorPool* pool_ = nullptr;
    uint32_t callDepth_ = 0;
    CallError* callError_ = nullptr;  // the innermost engine call's
    ScriptInstance* instances_ = nullptr;  // the live instances, newest first
    // The anchored reference of a table from each live instance's record (light userdata) to its
    // userdata, weak in its values.
    int instanceTableReference_ = -2;
    int stepReference_ = -2;  // the anchored function of the collector's step
    // The thread of the innermost bound function, null outside any: there the current frame is
    // that function's closure, whose second upvalue is the "__self" key.
    lua_State* boundThread_ = nullptr;
    // The thread of the latest outermost call into scripts: the one thread that may read the call
    // state above from the fatal path.
    std::atomic<std::thread::id> callThread_;
    const World* world_ = nullptr;  // the world whose twin exists: its tick phase tells a tick
    bool closing_ = false;          // destroy runs: no instance is held back any more
};

}  // namespace vell
