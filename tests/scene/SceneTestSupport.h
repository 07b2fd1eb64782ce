/*
 * Lets entity and component code run against a world whose effects a test can steer and read back.
 * SceneFixture registers the component types, creates the root entity in a FakeWorld and offers
 * helpers that build entities and components on top of it. Tests then set the public switches of
 * the world, the script context or a probe, drive the code, and compare the logs, lists and
 * counters left behind. The probes reach the fixture's journal through a static pointer, which is
 * set only while a fixture exists. A FakeScriptContext is not part of the fixture: a test makes
 * one and assigns it to the world's scriptContext.
 */
#pragma once
// Shared fixtures of the entity tests: a small world with the update list, render queue, destroy
// list and dispatcher that entities use; a recording script context; and test components whose
// registration group, deletion readiness and data announcements the test chooses.

#include "TestSupport.h"

#include "core/CoreContext.h"
#include "core/Hash.h"
#include "scene/Component.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityDestroyList.h"
#include "scene/EntityWorld.h"
#include "scene/ScriptCallScope.h"
#include "scene/ScriptContext.h"
#include "scene/ScriptObject.h"
#include "scene/SpatialComponent.h"
#include "scene/UpdateDispatcher.h"
#include "scene/ViewportManager.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vell::test {

// Records the calls of every script object it made into one shared log.
class FakeScriptContext : public ScriptContext {
public:
    // Created with new by createObject and freed by its own destroy(). It writes its log entries
    // and the live count into the context, so the context must outlive it.
    struct Object : ScriptObject {
        FakeScriptContext* context;
        std::string className;
        void* native;
        Object(FakeScriptContext* c, std::string n, void* o) : context(c), className(std::move(n)), native(o) {}
        void destroy() override {
            context->events.push_back("destroy " + className);
            --context->liveObjects;
            // Nothing may touch the object after this, so the log entry and the count come first.
            delete this;
        }
        ScriptContext* getContext() const override { return context; }
        void* getNativeObject() const override { return native; }
        bool hasMethod(const char* name) override { return context->hasMethod(name); }
        // Logs "begin <method>", each argument's push, "call" and, when the call succeeded, "end".
        ScriptCallResult callMethod(const char* name, const ScriptArgument* arguments, uint32_t count) override {
            // A missing method returns before anything is logged, so a test can tell it from a
            // failed call, which leaves "begin", the pushes and "call" but no "end". A successful
            // call of "update" with the number 0.5 logs "begin update", "push 0.500000", "call",
            // "end".
            if (!context->hasMethod(name)) return ScriptCallResult::Missing;
            context->events.push_back(std::string("begin ") + name);
            for (uint32_t i = 0; i < count; ++i) {
                const ScriptArgument& argument = arguments[i];
                switch (argument.kind) {
                    case ScriptArgument::Number: context->pushDouble(argument.number); break;
                    case ScriptArgument::Vector: context->pushVec3(argument.vector); break;
                    case ScriptArgument::EntityObject:
                    // The log shows that an object was passed but not which one.
                    case ScriptArgument::ComponentObject: context->pushObject(nullptr); break;
                }
            }
            context->events.push_back("call");
            if (context->failCalls) return ScriptCallResult::Failed;
            context->events.push_back("end");
            return ScriptCallResult::Done;
        }
    };

    // The context makes itself the current instance for as long as it lives, and clears it on
    // destruction so that no pointer to a dead context stays behind.
    FakeScriptContext() { setInstance(this); }
    ~FakeScriptContext() override { setInstance(nullptr); }

    bool hasMethod(const std::string& name) const {
        return std::find(methods.begin(), methods.end(), name) != methods.end();
    }

    void gcStep() override {}
    void recycleVectors() override {}
    void registerClass(const char*, const ScriptFunctionEntry*) override {}
    void registerDerivedClass(const char*, const char*, const ScriptFunctionEntry*) override {}
    void registerConstructibleClass(const char*, ScriptFunction, ScriptFunction, const ScriptFunctionEntry*) override {}
    void registerValueType(const char*, ScriptFunction, const ScriptFunctionEntry*) override {}
    // Loading script code reports success without reading the data; what the classes define comes
    // from the methods list instead.
    bool defineScriptClass(const DataStream&, const char*, const char*) override { return true; }
    bool runChunk(const DataStream&, const char*) override { return true; }
    ScriptObject* createObject(const char* className, void* native, const char* objectName) override {
        // Logged before the refusal check, so a refused creation still shows in the events but
        // does not raise liveObjects. Both names are appended to a std::string and must not be
        // null.
        events.push_back(std::string("create ") + className + " " + objectName);
        if (refuseObjects) return nullptr;
        ++liveObjects;
        return new Object(this, className, native);
    }
    bool beginGlobalCall(const char*) override { return false; }
    bool callGlobal(int32_t) override { return true; }
    void endGlobalCall() override {}
    // std::to_string writes six decimals, so expected entries must read "push 1.500000" and not
    // "push 1.5".
    void pushDouble(double value) override { events.push_back("push " + std::to_string(value)); }
    void pushObject(const ScriptObject*) override { events.push_back("push object"); }
    void pushVec3(const Vector3& v) override {
        events.push_back("push vec3 " + std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z));
    }

    std::vector<std::string> methods;  // defined by every class
    std::vector<std::string> events;
    // Makes createObject return null, to test entities and components that get no script object.
    bool refuseObjects = false;
    bool failCalls = false;
    // Objects created and not yet destroyed; 0 at the end of a test means that none was leaked.
    int liveObjects = 0;
};

// The world as entities see it, with the frame's render pass of the real one: the update list is
// walked parent first, changes made during the walk apply after it, then the render callbacks run.
class FakeWorld : public EntityWorld {
public:
    FakeWorld() : dispatcher_(UpdateDispatcher::create()) {}
    ~FakeWorld() override { UpdateDispatcher::destroy(dispatcher_); }

    UpdateDispatcher* getUpdateDispatcher() override { return dispatcher_; }
    EntityDestroyList* getDestroyList() override { return &destroyList; }
    ScriptContext* getScriptContext() override { return scriptContext; }
    VellContext* getContext() override { return nullptr; }
    // A counter rather than a flag, so loads may nest; it is back at 0 once each begin has had its
    // end.
    void beginEntityLoad() override { ++loading; }
    void endEntityLoad() override { --loading; }
    void addToUpdateList(Entity* entity) override {
        // The walk reads the list's size anew at each step, so an entity appended directly would
        // already be visited in the same pass.
        if (walking_)
            pendingAdds_.push_back(entity);
        else
            updateList.push_back(entity);
    }
    void removeFromUpdateList(Entity* entity) override {
        // Taking an entry out now would put the last entity into a slot the walk may have passed,
        // and that entity would miss its update. The removed entity stays listed until the walk
        // ends and can still be visited, so it must stay alive until then.
        if (walking_) {
            pendingRemoves_.push_back(entity);
            return;
        }
        auto it = std::find(updateList.begin(), updateList.end(), entity);
        // Removing an entity that is not listed does nothing. Otherwise the last entry fills the
        // gap, so the order is not kept: taking B out of A, B, C, D leaves A, D, C.
        if (it == updateList.end()) return;
        *it = updateList.back();
        updateList.pop_back();
    }
    void queueRenderCallback(void* user, RenderCallback callback) override { renderQueue.push_back({user, callback}); }
    void stopOnFatalError() override {
        fatalError = true;
        dispatcher_->stop();
    }
    bool hasFatalError() const override { return fatalError; }
    uint32_t getRunFlags() const override { return runFlags; }
    uint64_t getFixedTickCount() const override { return 0; }
    void forgetViewportCamera(const ViewportCamera* camera) override {
        // Without a viewport manager there is no camera record to clear, so tests that use no
        // viewports can leave the pointer null.
        if (viewports != nullptr) viewports->forgetCamera(camera);
    }
    ScreenMetrics getScreenMetrics() const override { return screen; }

    // One frame's render-transform pass.
    void renderPass(float alpha) {
        walking_ = true;
        for (size_t i = 0; i < updateList.size(); ++i) updateList[i]->updateRenderTransforms(alpha);
        // Must be cleared before the pending removals are applied, or removeFromUpdateList would
        // queue them again into the very list being read.
        walking_ = false;
        // Removals go before additions, so a listed entity that left and came back during the walk
        // ends up listed once, at the end.
        for (Entity* e : pendingRemoves_) removeFromUpdateList(e);
        pendingRemoves_.clear();
        for (Entity* e : pendingAdds_) updateList.push_back(e);
        pendingAdds_.clear();
        // The callbacks run in the order they were queued, after the list changes have been
        // applied, and the queue is then emptied so that none runs again in the next frame.
        for (const QueuedCallback& q : renderQueue) q.callback(q.user);
        renderQueue.clear();
    }

    bool isListed(const Entity* entity) const {
        return std::find(updateList.begin(), updateList.end(), entity) != updateList.end();
    }

    struct QueuedCallback {
        void* user;
        RenderCallback callback;
    };
    EntityDestroyList destroyList;
    std::vector<Entity*> updateList;
    std::vector<QueuedCallback> renderQueue;
    ScriptContext* scriptContext = nullptr;
    int loading = 0;
    bool fatalError = false;
    uint32_t runFlags = 0;
    ViewportManager* viewports = nullptr;  // not owned
    ScreenMetrics screen{{800.0f, 600.0f}, 1.0f, 1};

private:
    UpdateDispatcher* dispatcher_;
    bool walking_ = false;
    // Filled only during the walk of renderPass and emptied before its callbacks run.
    std::vector<Entity*> pendingAdds_;
    std::vector<Entity*> pendingRemoves_;
};

// A component whose group the test picks. It writes "+name" when it registers and "-name" when
// it unregisters into a shared log; a provider may announce its data inside onRegister.
class ProbeComponent : public Component {
public:
    // Static because probes are made by the component manager's factories, which have no way to
    // hand them a log. Null means no logging, so each write checks it first.
    static inline std::string* journal = nullptr;
    // Counts the probes of the whole test program and is not reset by the fixture, so a probe
    // leaked by one test still shows in the next.
    static inline int liveCount = 0;

    ProbeComponent(Entity* entity, uint32_t id, const char* name, int32_t group)
        : Component(entity, id, name), group_(group) {
        ++liveCount;
    }
    ~ProbeComponent() override { --liveCount; }

    // Derived from the group's type name, so it equals the id under which the fixture registers
    // that group.
    uint32_t getTypeId() const override { return hashName(typeName()); }
    const char* getTypeName() const override { return typeName(); }
    int32_t getRegistrationGroup() const override { return group_; }
    void onRegister() override {
        // The order matters to the journal: "+name" is written before the announcement, so
        // whatever listeners log in answer to the data comes after it.
        setRegistered();
        if (journal != nullptr) *journal += std::string("+") + getName();
        // The refusal is reported through logError alone; the steps below still run.
        if (failRegistration) logError("refused");
        if (ticks != 0) registerTicks(0, ticks, &ProbeComponent::tick);
        if (announceOnRegister) announce();
        if (group_ == RegistrationScripted) createScriptObject();
    }
    void onUnregister() override {
        if (journal != nullptr) *journal += std::string("-") + getName();
        // Called whether or not ticks were registered, so a probe with ticks at 0 takes this path
        // too.
        unregisterTicks();
    }
    bool isReadyForDeletion() const override { return readyForDeletion; }
    void setPaused(bool paused) override {
        // Adds "p" or "r" and the name. A probe "a" that is registered, paused, resumed and
        // unregistered leaves "+apara-a".
        if (journal != nullptr) *journal += std::string(paused ? "p" : "r") + getName();
        Component::setPaused(paused);
    }
    const char* getClassName() const override { return "ProbeComponent"; }

    // Public so that a test can also send the announcement itself, long after registration, as a
    // provider whose data arrives late.
    void announce() { notifyListeners(componentDataLoadedId().id, componentDataLoadedId().name.text); }
    // Static so that it can be registered as a plain function pointer; the component arrives as
    // the untyped first argument.
    static void tick(void* component, const TickEvent*) { ++static_cast<ProbeComponent*>(component)->tickCount; }

    const char* typeName() const {
        // These strings must match the ones the fixture passes to registerProbe, since types are
        // looked up by their hash. A group without a case of its own counts as "probe".
        switch (group_) {
            case RegistrationDataProvider: return "probe-provider";
            case RegistrationDataUser: return "probe-user";
            case RegistrationScripted: return "probe-script";
            default: return "probe";
        }
    }

    // This switch, failRegistration and ticks are read inside onRegister, so setting them on a
    // probe that is already registered changes nothing until it registers again. readyForDeletion
    // is read at each query and can be flipped at any time.
    bool announceOnRegister = false;
    bool failRegistration = false;
    bool readyForDeletion = true;
    uint32_t ticks = 0;
    int tickCount = 0;

private:
    int32_t group_;
};

// The group is a template argument because a factory is a plain function pointer with a fixed
// signature and has no other place to carry it.
template <int32_t Group>
Component* makeProbe(Entity* entity, uint32_t id, const char* name) {
    return new ProbeComponent(entity, id, name, Group);
}

// A core context, a component manager with the spatial and the four probe types, an entity pool
// and a world; the journal collects the probes' registrations.
class SceneFixture : public ::testing::Test {
protected:
    SceneFixture() {
        core = CoreContext::create(CoreContextDesc{}, 0);
        components = ComponentManager::create(core);
        SpatialComponent::registerType(*components);
        registerProbe<RegistrationIndependent>("ProbeComponent", "probe");
        registerProbe<RegistrationDataProvider>("ProbeProvider", "probe-provider");
        registerProbe<RegistrationDataUser>("ProbeUser", "probe-user");
        registerProbe<RegistrationScripted>("ProbeScript", "probe-script");
        entities = EntityContext::create(core, nullptr, components);
        root = entities->createRootEntity(&world);
        // The fixture's own reference keeps the root alive through the test, whatever is attached
        // to it or detached from it; the destructor gives it back.
        root->retain();
        // Set last, so the journal starts empty for the test.
        ProbeComponent::journal = &journal;
    }
    ~SceneFixture() override {
        // Cleared first, so probes unregistered during teardown write nothing and the static
        // pointer does not outlive the string. After that the entities go before the managers they
        // came from, in the reverse order of creation. The world is a member and is destroyed
        // after this body, so it is still there while the entities leave it.
        ProbeComponent::journal = nullptr;
        world.destroyList.clear();
        root->release();
        EntityContext::destroy(entities);
        ComponentManager::destroy(components);
        CoreContext::destroy(core);
    }

    template <int32_t Group>
    void registerProbe(const char* className, const char* typeName) {
        // The id is the hash of the type name, not of the class name, and must be the same in
        // beginType and endType. The factory and the "weight" property take no id; they belong to
        // the type opened here, so they have to stay between the two calls.
        components->beginType(className, static_cast<int32_t>(hashName(typeName)), 0);
        components->setFactory(&makeProbe<Group>);
        components->getCurrentTypeProperties()->addFloat("weight", 1.0f);
        components->endType(static_cast<int32_t>(hashName(typeName)));
    }

    // A new entity that the caller owns one reference of.
    Entity* make(const char* name) {
        Entity* e = entities->createEntity(name);
        e->retain();
        return e;
    }
    // An entity attached under parent; the parent link is its only reference.
    Entity* child(Entity* parent, const char* name) {
        // No reference is taken for the caller, so a test that detaches the entity and still needs
        // it must retain it first.
        Entity* e = entities->createEntity(name);
        e->attachTo(parent);
        return e;
    }
    ProbeComponent* probe(Entity* e, const char* type, const char* name) {
        // The type is a registered type name such as "probe-user". The cast is unchecked, so it
        // must name one of the four probe types. The probe is added to the entity before it is
        // returned, so switches set on the result come after addComponent.
        auto* c = static_cast<ProbeComponent*>(components->createComponent(e, hashName(type), name));
        e->addComponent(c);
        return c;
    }
    SpatialComponent* spatial(Entity* e) {
        auto* s = static_cast<SpatialComponent*>(components->createComponent(e, SpatialComponent::typeId(), nullptr));
        e->addComponent(s);
        return s;
    }

    CoreContext* core = nullptr;
    ComponentManager* components = nullptr;
    EntityContext* entities = nullptr;
    // Constructed before the fixture's constructor body runs, which is why createRootEntity can
    // already be given its address.
    FakeWorld world;
    Entity* root = nullptr;
    std::string journal;
};

}  // namespace vell::test
