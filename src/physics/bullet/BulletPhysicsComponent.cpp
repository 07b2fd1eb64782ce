/*
 * Gives an entity a rigid body in the Bullet world and keeps the two in step. onRegister builds
 * the body data, shape, motion state and body in that order, adds the body to the world and then
 * tells the waiting constraints; destroyBody releases those constraints before the body. After
 * each step the motion state writes a moving body's transform to the entity, while updateTransform
 * carries a static one the other way. The force and query methods go through getRigidBody and do
 * nothing, or return a neutral value, while there is no body.
 */
#include "physics/bullet/BulletPhysicsComponent.h"

#include "core/HashId.h"
#include "core/Log.h"
#include "core/properties/PropertyDefinitions.h"
#include "physics/bullet/BulletBodyData.h"
#include "physics/bullet/BulletCollisionShapeManager.h"
#include "physics/bullet/BulletConstraintUser.h"
#include "physics/bullet/BulletConversions.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "scene/ComponentManager.h"
#include "scene/ComponentReport.h"
#include "scene/Entity.h"
#include "scene/SpatialComponent.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace vell {

namespace {

// Built on the first call, so typeId() works whatever order static objects are initialised in.
const NamedId& physicsId() {
    static const NamedId id("physics");
    return id;
}

// Carries a dynamic body's transform to its entity after every step.
class MyMotionState : public btMotionState {
public:
    MyMotionState(SpatialComponent* spatial, const btTransform& transform) : spatial_(spatial), transform_(transform) {}

    // The library reads this when the body is constructed, which is how the body gets its starting
    // transform.
    void getWorldTransform(btTransform& transform) const override { transform = transform_; }
    void setWorldTransform(const btTransform& transform) override {
        transform_ = transform;
        // An entity without a spatial component still has a simulated body; its transform is then
        // kept here alone.
        if (spatial_ != nullptr)
            spatial_->setWorldPositionRotation(toVector3(transform.getOrigin()), toQuaternion(transform.getRotation()));
    }

private:
    SpatialComponent* spatial_;
    btTransform transform_;
};

}  // namespace

uint32_t PhysicsComponent::typeId() { return physicsId().id; }

void PhysicsComponent::declareOwnProperties(PropertyDefinitions& properties) {
    // This default also replaces a refused mass in onRegister, so it must itself be finite and
    // greater than 0.
    properties.addFloat("mass", 1.0f);
    properties.addFloat("linear-damping", 0.05f);
    properties.addFloat("angular-damping", 0.05f);
    properties.addVector3("initial-impulse", Vector3{});
    properties.addVector3("linear-factor", Vector3{1.0f, 1.0f, 1.0f});
    properties.addVector3("angular-factor", Vector3{1.0f, 1.0f, 1.0f});
    properties.addFloat("friction", 2.0f);
    properties.addFloat("real-friction", 1.0f);
    properties.addFloat("rr-coeff", 0.001f);
    properties.addFloat("restitution", 0.0f);
    properties.addBool("disable-deactivation", false);
}

BulletPhysicsComponent::BulletPhysicsComponent(Entity* entity, uint32_t id, const char* name)
    : PhysicsComponent(entity, id, name) {}

BulletPhysicsComponent::~BulletPhysicsComponent() {
    destroyBody();
    // The body is gone by now; this makes the constraints drop their pointers to the component.
    // They do not remove themselves from the list during the walk.
    for (size_t i = 0; i < constraintUsers_.size(); ++i) constraintUsers_[i]->onPhysicsComponentDestroyed(this);
}

void BulletPhysicsComponent::destroyBody() {
    // The constraints go first: they hold references to the body.
    if (getRigidBody() != nullptr)
        for (size_t i = 0; i < constraintUsers_.size(); ++i) constraintUsers_[i]->onBodyDestroyed();
    // body_ may be null here, for example when the destructor runs after onUnregister, so this
    // call has to accept null.
    destroyBulletBodyData(body_);
    body_ = nullptr;
}

void BulletPhysicsComponent::addConstraintUser(BulletConstraintUser* user) { constraintUsers_.push_back(user); }

void BulletPhysicsComponent::removeConstraintUser(BulletConstraintUser* user) {
    // Takes out one entry per call, which matches a constraint listed twice because both of its
    // paths name this component.
    auto it = std::find(constraintUsers_.begin(), constraintUsers_.end(), user);
    if (it != constraintUsers_.end()) constraintUsers_.erase(it);
}

void BulletPhysicsComponent::registerType(ComponentManager& manager) {
    manager.beginType("PhysicsComponent", static_cast<int32_t>(typeId()), static_cast<int32_t>(CollisionComponent::typeId()));
    declareOwnProperties(*manager.getCurrentTypeProperties());
    manager.setFactory(&BulletPhysicsComponent::create);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* BulletPhysicsComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new BulletPhysicsComponent(entity, instanceId, instanceName);
}

void BulletPhysicsComponent::onRegister() {
    setRegistered();
    registerTrigger();
    body_ = createBulletBodyData(*this, BulletRigidBody);
    if (body_ == nullptr) return;
    createBulletBodyShape(*body_);
    // A compound's part has its shape made but gets no rigid body of its own, so getRigidBody
    // stays null and its constraints are not told of a body.
    if (isPartOfCompound()) return;
    auto* world = static_cast<BulletPhysicsWorld*>(body_->world);

    const PropertyContainer& p = getProperties();
    btCollisionShape* shape = body_->shape.shape;
    // Mass 0 with zero inertia is how the library marks a body that does not move, so the mass
    // property is ignored unless isMoving().
    btScalar mass = 0.0f;
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    if (isMoving()) {
        mass = p.value(MassProperty).floatValue;
        // Of mass 0 a moving body would hang in the air, below 0 it jams its joints.
        if (!(mass > 0.0f) || !std::isfinite(mass)) {
            // Zero, negative and NaN masses fail the first test above; infinity is caught by the
            // second.
            const float fallback = p.definition(MassProperty).defaultValue.floatValue;
            reportAtComponent(*this, "mass", "PhysicsComponent", LogWarning,
                              "%g is no mass: a moving body's mass is greater than 0; the default %g is used",
                              static_cast<double>(mass), static_cast<double>(fallback));
            mass = fallback;
        }
        // Must follow the correction, so that the inertia belongs to the mass really used.
        shape->calculateLocalInertia(mass, inertia);
    }
    // The body starts at the entity's world transform; "offset" applies only once it moves.
    const SpatialComponent* spatial = getSpatial();
    const btTransform start = spatial != nullptr
                                  ? toBtTransform(spatial->getWorldRotation(), spatial->getWorldPosition())
                                  : btTransform::getIdentity();
    auto* motion = new MyMotionState(getSpatial(), start);
    // A btRigidBody does not delete its motion state, so body_ keeps the pointer.
    body_->motionState = motion;
    btRigidBody::btRigidBodyConstructionInfo info(mass, motion, shape, inertia);
    // The library's vector types need 16-byte alignment. The memory comes from btAlignedAlloc and
    // has to go back through btAlignedFree.
    auto* body = new (btAlignedAlloc(sizeof(btRigidBody), 16)) btRigidBody(info);
    if (p.value(DisableDeactivationProperty).boolValue) body->setActivationState(DISABLE_DEACTIVATION);
    body->setDamping(p.value(LinearDampingProperty).floatValue, p.value(AngularDampingProperty).floatValue);
    // Ray tests and the contact walk use this pointer to get from a library object back to its
    // component.
    body->setUserPointer(body_);
    body_->object = body;
    // The flags come before addRigidBody because adding the body can pair it at once, and the
    // world's overlap filter reads the flags from the object's user index.
    writeBulletObjectFlags(body_);
    world->getDynamicsWorld().addRigidBody(body, resolveFilterGroup(), resolveFilterMask());
    // Applied before linear-factor is set, so that factor does not reduce it: impulse (4, 0, 0) on
    // mass 2 gives a velocity of 2 along x even when the x factor is 0. A body of mass 0 is
    // unaffected.
    body->applyCentralImpulse(toBt(p.value(InitialImpulseProperty).vector3));
    body->setFriction(p.value(FrictionProperty).floatValue);
    body->setRestitution(p.value(RestitutionProperty).floatValue);
    body->setAngularFactor(toBt(p.value(AngularFactorProperty).vector3));
    body->setLinearFactor(toBt(p.value(LinearFactorProperty).vector3));
    // Last, so that constraints are built over a finished body already in the world.
    for (size_t i = 0; i < constraintUsers_.size(); ++i) constraintUsers_[i]->onBodyCreated();
}

void BulletPhysicsComponent::onUnregister() {
    destroyBody();
    unregisterTrigger();
    unregisterTicks();
}

btRigidBody* BulletPhysicsComponent::getRigidBody() const {
    // Null before registration, after destroyBody and for a compound's part.
    return body_ != nullptr ? static_cast<btRigidBody*>(body_->object) : nullptr;
}

void BulletPhysicsComponent::writeObjectFlags() { writeBulletObjectFlags(body_); }

void BulletPhysicsComponent::enableCcd(float motionThreshold, float sweptSphereRadius) {
    if (btRigidBody* body = getRigidBody()) {
        // The threshold is the distance moved in one step above which the library sweeps the
        // sphere. At 60 steps a second, 0.5 affects bodies faster than 30 units a second. The
        // values live in the body alone, so they are lost when it is made again.
        body->setCcdMotionThreshold(motionThreshold);
        body->setCcdSweptSphereRadius(sweptSphereRadius);
    }
}

// The library takes a threshold of 0 as continuous detection switched off.
void BulletPhysicsComponent::disableCcd() { enableCcd(0.0f, 0.0f); }

void BulletPhysicsComponent::updateTransform() {
    btRigidBody* body = getRigidBody();
    // A moving body's transform belongs to the simulation, so the entity does not overwrite it.
    if (body == nullptr || isMoving()) return;
    body->setWorldTransform(worldTransformOf(getEntity(), getProperties().value(OffsetProperty).vector3));
    // Refreshes the bounds at once, so a ray test before the next step finds the body in its new
    // place.
    static_cast<BulletPhysicsWorld*>(body_->world)->getDynamicsWorld().updateSingleAabb(body);
}

void BulletPhysicsComponent::applyImpulse(const Vector3& impulse, const Vector3& relativePosition) {
    // Changes the velocity immediately: 6 on mass 2 adds 3. The position is measured from the
    // centre of mass along world axes.
    if (btRigidBody* body = getRigidBody()) body->applyImpulse(toBt(impulse), toBt(relativePosition));
}

void BulletPhysicsComponent::applyForce(const Vector3& force, const Vector3& relativePosition) {
    // Unlike an impulse, a force is gathered and takes effect over the next step: 6 on mass 2 for
    // 1/60 s adds 0.05 to the velocity.
    if (btRigidBody* body = getRigidBody()) body->applyForce(toBt(force), toBt(relativePosition));
}

void BulletPhysicsComponent::applyTorque(const Vector3& torque) {
    if (btRigidBody* body = getRigidBody()) body->applyTorque(toBt(torque));
}

void BulletPhysicsComponent::applyTorqueImpulse(const Vector3& torque) {
    // Changes the spin at once, where applyTorque waits for the step.
    if (btRigidBody* body = getRigidBody()) body->applyTorqueImpulse(toBt(torque));
}

void BulletPhysicsComponent::setLinearVelocity(const Vector3& velocity) {
    if (btRigidBody* body = getRigidBody()) body->setLinearVelocity(toBt(velocity));
}

Vector3 BulletPhysicsComponent::getLinearVelocity() const {
    const btRigidBody* body = getRigidBody();
    return body != nullptr ? toVector3(body->getLinearVelocity()) : Vector3{};
}

Vector3 BulletPhysicsComponent::getAngularVelocity() const {
    const btRigidBody* body = getRigidBody();
    return body != nullptr ? toVector3(body->getAngularVelocity()) : Vector3{};
}

Vector3 BulletPhysicsComponent::getVelocityInLocalPoint(const Vector3& relativePosition) const {
    const btRigidBody* body = getRigidBody();
    // The result is the linear velocity plus the angular velocity crossed with the offset, along
    // world axes. Linear (1, 0, 0), angular (0, 0, 2) and offset (0, 1, 0) give (-1, 0, 0).
    return body != nullptr ? toVector3(body->getVelocityInLocalPoint(toBt(relativePosition))) : Vector3{};
}

void BulletPhysicsComponent::activate() {
    // The impulse, force and velocity calls above do not wake a sleeping body, so callers use this
    // as well. It has no effect on a static body.
    if (btRigidBody* body = getRigidBody()) body->activate();
}

Vector3 BulletPhysicsComponent::getCenterOfMassPosition() const {
    const btRigidBody* body = getRigidBody();
    // Without a body the result is the origin, which a caller cannot tell from a body that really
    // lies there.
    return body != nullptr ? toVector3(body->getCenterOfMassPosition()) : Vector3{};
}

Quaternion BulletPhysicsComponent::getCenterOfMassRotation() const {
    const btRigidBody* body = getRigidBody();
    return body != nullptr ? toQuaternion(body->getCenterOfMassTransform().getRotation()) : kQuaternionIdentity;
}

}  // namespace vell
