/*
 * Ties the life of one character controller in the dynamics world to the component's registration.
 * Registering builds it from the entity's local position, the radius and the jump force;
 * unregistering drops it again, and in between walk, jump and position calls are passed straight
 * to it. The physics world is looked up only on registration, so it has to exist by then. A
 * property listener carries later changes of the jump force to the live controller, while the
 * radius is read only when registering.
 */
#include "physics/bullet/BulletCharacterControllerComponent.h"

#include "core/CString.h"
#include "core/Log.h"
#include "core/TextForms.h"
#include "core/properties/PropertyDefinitions.h"
#include "physics/bullet/BulletCharacterController.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "scene/ComponentManager.h"
#include "scene/ComponentReport.h"
#include "scene/SceneLimits.h"
#include "scene/SpatialComponent.h"

namespace vell {

BulletCharacterControllerComponent::BulletCharacterControllerComponent(Entity* entity, uint32_t id, const char* name)
    : CharacterControllerComponent(entity, id, name) {
    // Listening starts before there is a controller, so the callback has to cope with having none.
    getMutableProperties().addListener(this, &BulletCharacterControllerComponent::onPropertiesChanged);
}

BulletCharacterControllerComponent::~BulletCharacterControllerComponent() = default;

void BulletCharacterControllerComponent::registerType(ComponentManager& manager) {
    manager.beginType("BulletCharacterControllerComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&BulletCharacterControllerComponent::create);
    declareProperties(*manager.getCurrentTypeProperties());
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* BulletCharacterControllerComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new BulletCharacterControllerComponent(entity, instanceId, instanceName);
}

void BulletCharacterControllerComponent::onRegister() {
    setRegistered();
    const float radius = getProperties().value(RadiusProperty).floatValue;
    // The negated test also catches NaN, for which "radius <= 0" would be false.
    if (!(radius > 0.0f))
        reportAtComponent(*this, "radius", "CharacterControllerComponent", LogWarning,
                          "%s is no radius: a character's radius is greater than 0", NumberText(radius).c_str());
    auto* world = static_cast<BulletPhysicsWorld*>(getPhysicsWorld());
    if (world == nullptr) {
        logError("BulletPhysicsWorld not initialized");
        return;
    }
    const SpatialComponent* spatial = getSpatialConst();
    const Vector3 position = spatial != nullptr ? spatial->getLocalPosition() : Vector3{};
    const PropertyContainer& p = getProperties();
    controller_ = std::make_shared<BulletCharacterController>(*world, position, radius, getEntity());
    // The world gives gravity as a strength, the controller takes a vector with z up: 9.8 becomes
    // (0, 0, -9.8).
    controller_->setGravity(Vector3{0.0f, 0.0f, -world->getGravity()});
    controller_->setJumpSpeed(p.value(JumpForceProperty).floatValue);
}

void BulletCharacterControllerComponent::onUnregister() {
    // The controller's destructor takes its ghost and action out of the dynamics world, so that
    // world must still be alive here. Pointers got from getController end with it.
    controller_.reset();
    unregisterTicks();
}

void BulletCharacterControllerComponent::setWalkDirection(const Vector3& direction) {
    if (controller_ != nullptr) controller_->setWalkDirection(direction);
}

void BulletCharacterControllerComponent::jump() {
    if (controller_ != nullptr) controller_->jump();
}

Vector3 BulletCharacterControllerComponent::getPosition() const {
    return controller_ != nullptr ? controller_->getPosition() : Vector3{};
}

void BulletCharacterControllerComponent::onPropertiesChanged(void* component, const uint8_t* indices, uint32_t count) {
    auto* self = static_cast<BulletCharacterControllerComponent*>(component);
    // Nothing is lost by returning: onRegister reads the jump force afresh.
    if (self->controller_ == nullptr) return;
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] == JumpForceProperty)
            self->controller_->setJumpSpeed(self->getProperties().value(JumpForceProperty).floatValue);
}

}  // namespace vell
