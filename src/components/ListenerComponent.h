#pragma once
// The "listener" component: the ear of the world, following its entity or, with a "look-at"
// component, that component's view. Only the world's current listener is heard through.

#include "scene/Component.h"

#include <cstdint>

namespace vell {

class AudioListener;
class ComponentManager;
class LookAtComponent;

class ListenerComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        ActivateOnRegisterProperty = 0,
        UseOffsetFromTargetProperty = 1,
        OffsetProperty = 2,
    };

    ListenerComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "listener"; }
    const char* getClassName() const override { return "ListenerComponent"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Makes the listener (current with "activate-on-register") and follows the entity after every
    // world tick. With run flag RunFlagNoAudio, or without a sound-source manager, nothing more.
    void onRegister() override;
    void onUnregister() override;

    // Makes the listener the world's current one; nothing without a listener.
    void setCurrent();
    // False without a listener.
    bool isCurrent() const;
    AudioListener* getListener() const { return listener_; }

private:
    static void postTick(void* component, const TickEvent* event);
    void follow();

    AudioListener* listener_ = nullptr;
    LookAtComponent* lookAt_ = nullptr;
};

}  // namespace vell
