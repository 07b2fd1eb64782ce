#pragma once
// The "script" component: its behaviour is a script class. Every script class is a component type
// derived from it. When it registers it makes its script twin (an instance of its class), finds
// which engine callbacks the class defines, and registers for those tick kinds, the application
// events and the events its class's meta file lists.
//
// Every call into the script goes through a ScriptCallScope, so a script that detaches (or lets go
// of) its own entity or an ancestor frees the component only after the call.

#include "core/HashId.h"
#include "scene/Component.h"
#include "scene/MessageReceiver.h"

#include <cstdint>

namespace vell {

class ComponentManager;

class ScriptComponent : public Component, public MessageReceiver {
public:
    enum PropertyIndex : uint8_t {
        ClassProperty = 0,
        FilePathProperty = 1,
        TickerPriorityProperty = 2,
        SleepingProperty = 3,
    };
    // Which callbacks the class defines, decided at registration.
    enum MethodFlags : uint8_t {
        HasPreTick = 1,
        HasTick = 2,
        HasPostTick = 4,
        HasPreRenderTick = 8,
        HasEnterBackground = 16,
        HasEnterForeground = 32,
    };

    ScriptComponent(Entity* entity, uint32_t id, const char* name);
    ~ScriptComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "script"; }
    // Its own type, its class, and the script classes its class derives from.
    bool isInheritedFrom(uint32_t typeId) const override;
    int32_t getRegistrationGroup() const override { return RegistrationScripted; }
    void onRegister() override;
    void onUnregister() override;
    void copyTo(Component* other) const override;
    uint32_t getClassId() const override { return classHash_; }
    // The text of "class": the script class of the twin.
    const char* getClassName() const override;
    void importComponentTree(DataTree& tree, DataNode* element, const PropertyImportPlace* place = nullptr) override;

    // Calls the method named by the event on the twin, with the argument's twin when there is one
    // (argument is the Component that sendEvent passed).
    void receiveMessage(const ShortHashId* message, void* argument) override;

    uint8_t getMethodFlags() const { return methodFlags_; }
    // The class's methods were replaced while the game runs: the object is ticked for the tick
    // methods its class has now, registering those it gained and removing those it lost. Only a
    // registered object with a script twin; frame thread, outside the world's tick.
    void refreshTicks();
    bool isSleeping() const;
    // Writes "sleeping" and tells the property listeners, so the ticks stop or resume at once.
    void setSleeping(bool sleeping);
    // Sends the event through the world's message dispatcher: every receiver of its id is called
    // now, in registration order. argument is the component whose twin the receivers get (may be
    // null); it and the sender are held until the last receiver has returned.
    void sendEvent(const ShortHashId& event, Component* argument);

private:
    static void onTick(void* component, const TickEvent* event);
    void onOwnPropertiesChanged(const uint8_t* indices, uint32_t count) override;
    static void onApplicationEvent(void* component, int32_t event);
    void setClassFromProperty();
    // An event the class's meta file lists and the class has no method for, told once for the
    // file and the event.
    void reportUnhandledEvent(const char* event) const;

    uint32_t classHash_ = 0;  // the hash of "class", as HashId makes it
    uint8_t methodFlags_ = 0;
    uint8_t eventsAdded_ = 0;  // the events this component subscribed to at registration
};

// The script component that receives a component's callbacks: for instance id 0 the entity's own
// first script component; otherwise the first component of that instance id on the entity or one of
// its ancestors (an entity without a parent is not searched). A component found that is not a
// script component is given in notScript, with null returned; without notScript it is fatal.
ScriptComponent* findScriptComponentInParents(Entity* entity, uint32_t instanceId, Component** notScript = nullptr);

}  // namespace vell
