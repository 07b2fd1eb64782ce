/*
 * Ties an AudioListener to an entity. Registration asks the world's audio system for a listener,
 * placed at the entity's spatial transform, and books a post-tick callback; from then on that
 * callback writes a new position and orientation into the listener, until unregistration destroys
 * it. The methods share one signal, the listener pointer: with audio switched off by the run
 * flags, or with no audio system, it stays null and the other methods have nothing to act on.
 */
#include "components/ListenerComponent.h"

#include "audio/AudioListener.h"
#include "audio/AudioSystem.h"
#include "core/HashId.h"
#include "core/math/Matrix33.h"
#include "core/math/Rotation.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityWorld.h"
#include "scene/LookAtComponent.h"
#include "scene/SpatialComponent.h"

namespace vell {

namespace {

const NamedId kListenerType("listener");

}  // namespace

ListenerComponent::ListenerComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}

uint32_t ListenerComponent::typeId() {
    return kListenerType;
}

void ListenerComponent::registerType(ComponentManager& manager) {
    manager.beginType("ListenerComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&ListenerComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The order matches PropertyIndex, by which the values are read: "activate-on-register" is 0
    // and "offset" is 2.
    properties->addBool("activate-on-register", false);
    properties->addBool("use-offset-from-target", false);
    properties->addFloat("offset", 0.0f);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* ListenerComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new ListenerComponent(entity, instanceId, instanceName);
}

void ListenerComponent::onRegister() {
    // Done before the early returns, so a component that gets no audio still counts as registered.
    setRegistered();
    if ((getRunFlags() & RunFlagNoAudio) != 0) return;
    const EntityWorld* world = getWorld();
    AudioSystem* audio = world != nullptr ? world->getAudioSystem() : nullptr;
    if (audio == nullptr) return;
    Vector3 position;
    Quaternion rotation = kQuaternionIdentity;
    if (const SpatialComponent* spatial = getSpatialConst()) {
        position = spatial->getWorldPosition();
        rotation = spatial->getWorldRotation();
    }
    listener_ = audio->createListener(position, Vector3{}, rotation);
    if (getProperties().value(ActivateOnRegisterProperty).boolValue) listener_->makeCurrent();
    registerTicks(0, TickPostTick, &ListenerComponent::postTick);
    // Looked up once per registration: a look-at component that joins the entity later is not
    // followed until the next one.
    lookAt_ = static_cast<LookAtComponent*>(getEntity()->getComponentByType(LookAtComponent::typeId()));
}

void ListenerComponent::onUnregister() {
    if (listener_ != nullptr) listener_->destroy();
    listener_ = nullptr;
    lookAt_ = nullptr;
    unregisterTicks();
}

void ListenerComponent::setCurrent() {
    if (listener_ != nullptr) listener_->makeCurrent();
}

bool ListenerComponent::isCurrent() const {
    return listener_ != nullptr && listener_->isCurrent();
}

void ListenerComponent::postTick(void* component, const TickEvent*) {
    static_cast<ListenerComponent*>(component)->follow();
}

void ListenerComponent::follow() {
    if (listener_ == nullptr) return;
    // Without a look-at component the listener faces +y whatever the entity's rotation.
    Quaternion orientation = kQuaternionIdentity;
    Vector3 position;
    if (const SpatialComponent* spatial = getSpatialConst()) position = spatial->getWorldPosition();
    if (lookAt_ != nullptr) {
        orientation = lookAt_->computeWorldRotation();
        if (getProperties().value(UseOffsetFromTargetProperty).boolValue) {
            const Vector3 forward = quaternionToMatrix33(orientation) * Vector3{0.0f, 1.0f, 0.0f};
            // Steps back from the target along the view direction, replacing the entity's own
            // position. With an offset of 5, an identity rotation and a target at (0, 10, 0),
            // forward is (0, 1, 0) and the listener goes to (0, 5, 0).
            position = lookAt_->getTargetPosition() - forward * getProperties().value(OffsetProperty).floatValue;
        }
    }
    listener_->setTransform(position, Vector3{}, orientation);
}

}  // namespace vell
