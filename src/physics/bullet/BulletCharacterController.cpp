#include "physics/bullet/BulletCharacterController.h"

#include "physics/bullet/BulletBodyData.h"
#include "physics/bullet/BulletConversions.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "physics/bullet/CollisionComponent.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

// cos 45°: a contact within 45 degrees of straight below the centre is ground.
constexpr float kGroundCosine = 0.707107f;
// Displacements this short are not swept.
constexpr float kMinDisplacement = 0.001f;
constexpr int kMaxSweeps = 10;
// The sphere stops this far (as a fraction of the sweep) before a contact, and this deep in a
// moving body it is pushed out of.
constexpr float kContactGap = 0.001f;
// Contacts with moving bodies count this far beyond the ground margin.
constexpr float kContactReach = 0.1f;
const Vector3 kUp{0.0f, 0.0f, 1.0f};
// The sphere is kept a hair's breadth off what stops it: a trigger closer than this is touched
// (the ground probe's depth), so that one that stops the character reports it too.
constexpr float kTriggerReach = 0.05f;

Vector3 normalised(const Vector3& v) {
    const float l = length(v);
    return l > 0.0f ? v * (1.0f / l) : Vector3{};
}

CollisionComponent* componentOf(const btCollisionObject* object) {
    const auto* body = static_cast<const BulletBodyData*>(object->getUserPointer());
    return body != nullptr ? body->component : nullptr;
}

// A trigger that stops nothing lets the character through, as it lets bodies through.
bool walksThrough(const btCollisionObject* object) {
    if (object->hasContactResponse()) return false;
    const CollisionComponent* component = componentOf(object);
    return component != nullptr && component->getObserverCount() > 0;
}

}  // namespace

// The controller's sweep callback: the closest hit that is neither the character's own ghost nor a
// trigger it walks through, for collision group 1 against every group. (The library exports a
// class of this name too.)
class btKinematicClosestNotMeConvexResultCallback : public btCollisionWorld::ClosestConvexResultCallback {
public:
    btKinematicClosestNotMeConvexResultCallback(btCollisionObject* me, const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to), me_(me) {
        m_collisionFilterGroup = 1;
        m_collisionFilterMask = -1;
    }

    // The own ghost is left out before any cast: a sweep starts inside it, the library's costliest
    // case (a penetration search every time), for a hit that would only be dropped.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return object != me_ && ClosestConvexResultCallback::needsCollision(proxy) && !walksThrough(object);
    }

private:
    btCollisionObject* me_;
};

// The triggers the sphere touches, found by a contact test of the ghost at its place.
class TriggerContactCallback : public btCollisionWorld::ContactResultCallback {
public:
    TriggerContactCallback(BulletPhysicsWorld& world, const BulletCharacterController& character,
                           std::vector<CollisionComponent*>& touched)
        : world_(world), character_(character), touched_(touched) {
        m_collisionFilterGroup = 1;
        m_collisionFilterMask = -1;
        m_closestDistanceThreshold = kTriggerReach;
    }

    // The world's pair rule for group 1 against every group (either side's mask may accept the
    // other), then only components that observe their events and take part in collisions.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (proxy->m_collisionFilterGroup == 0 && (proxy->m_collisionFilterMask & 1) == 0) return false;
        const CollisionComponent* trigger = componentOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return trigger != nullptr && trigger->getObserverCount() > 0 && trigger->isCollisionsEnabled();
    }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper* wrap1, int, int) override {
        if (!(point.getDistance() < kTriggerReach)) return 0.0f;
        const bool characterFirst = wrap0->getCollisionObject() == character_.getGhostObject();
        CollisionComponent* trigger = componentOf((characterFirst ? wrap1 : wrap0)->getCollisionObject());
        if (trigger == nullptr) return 0.0f;
        if (std::find(touched_.begin(), touched_.end(), trigger) == touched_.end()) touched_.push_back(trigger);
        const Vector3 onA = toVector3(point.getPositionWorldOnA()), onB = toVector3(point.getPositionWorldOnB());
        // The normal on B points from B towards A.
        const Vector3 normalOnB = toVector3(point.m_normalWorldOnB);
        world_.queueCharacterEvent({CharacterTriggerEvent::Contact, trigger, &character_, character_.getEntity(),
                                    characterFirst ? onB : onA, characterFirst ? onA : onB,
                                    characterFirst ? normalOnB * -1.0f : normalOnB});
        return 0.0f;
    }

private:
    BulletPhysicsWorld& world_;
    const BulletCharacterController& character_;
    std::vector<CollisionComponent*>& touched_;
};

BulletCharacterController::BulletCharacterController(BulletPhysicsWorld& world, const Vector3& position, float radius,
                                                     Entity* entity)
    : world_(&world), position_(position), radius_(radius), entity_(entity) {
    contactLines_.reserve(16);
    triggers_.reserve(8);
    triggersNow_.reserve(8);
    // The sphere's collision margin is its radius.
    shape_ = new btSphereShape(radius);
    ghost_ = new btPairCachingGhostObject();
    ghost_->setWorldTransform(btTransform(btQuaternion::getIdentity(), toBt(position)));
    ghost_->setCollisionShape(shape_);
    ghost_->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // The world keeps ghost objects' pairs current (one callback for all controllers).
    btDiscreteDynamicsWorld& dynamics = world.getDynamicsWorld();
    dynamics.addCollisionObject(ghost_, 1, -1);
    dynamics.addAction(this);
    world.addCharacter(this);
}

BulletCharacterController::~BulletCharacterController() {
    world_->removeCharacter(this);
    btDiscreteDynamicsWorld& dynamics = world_->getDynamicsWorld();
    dynamics.removeAction(this);
    dynamics.removeCollisionObject(ghost_);
    delete ghost_;
    delete shape_;
}

void BulletCharacterController::jump() {
    if (!onGround_) return;
    onGround_ = false;
    velocity_ = Vector3{0.0f, 0.0f, jumpSpeed_};
}

void BulletCharacterController::updateAction(btCollisionWorld*, btScalar timeStep) {
    const float dt = timeStep;
    // Only the last step's contacts are kept for the debug view.
    contactLines_.clear();
    recoverFromDynamicContacts();
    const Vector3 base = (walkDirection_ + carryVelocity_) * dt;
    if (!onGround_) velocity_ = velocity_ + gravity_ * dt;
    move(base + velocity_ * dt);
    if (onGround_) {
        onGround_ = false;
        probeGround();
    }
    ghost_->setWorldTransform(btTransform(btQuaternion::getIdentity(), toBt(position_)));
    if (entity_ != nullptr) touchTriggers();
}

void BulletCharacterController::touchTriggers() {
    triggersNow_.clear();
    TriggerContactCallback callback(*world_, *this, triggersNow_);
    world_->getDynamicsWorld().contactTest(ghost_, callback);
    for (CollisionComponent* trigger : triggersNow_) {
        const bool touched = std::find(triggers_.begin(), triggers_.end(), trigger) != triggers_.end();
        world_->queueCharacterEvent({touched ? CharacterTriggerEvent::Collision : CharacterTriggerEvent::Enter,
                                     trigger, this, entity_, {}, {}, {}});
    }
    for (CollisionComponent* trigger : triggers_)
        if (std::find(triggersNow_.begin(), triggersNow_.end(), trigger) == triggersNow_.end())
            world_->queueCharacterEvent({CharacterTriggerEvent::Leave, trigger, this, entity_, {}, {}, {}});
    triggers_.swap(triggersNow_);
}

void BulletCharacterController::forgetTrigger(const CollisionComponent* trigger) {
    triggers_.erase(std::remove(triggers_.begin(), triggers_.end(), trigger), triggers_.end());
}

bool BulletCharacterController::sweep(Vector3& d, bool slide) {
    const btTransform start(btQuaternion::getIdentity(), toBt(position_));
    const btTransform end(btQuaternion::getIdentity(), toBt(position_ + d));
    btKinematicClosestNotMeConvexResultCallback callback(ghost_, start.getOrigin(), end.getOrigin());
    world_->getDynamicsWorld().convexSweepTest(shape_, start, end, callback, 0.0f);
    const float f = callback.m_closestHitFraction;
    if (!(f < 1.0f)) return false;
    const Vector3 hit = toVector3(callback.m_hitPointWorld);
    const Vector3 p = position_ + d * (f - kContactGap);
    const Vector3 n = normalised(p - hit);
    if (dot(n, kUp) > kGroundCosine) {
        onGround_ = true;
        velocity_ = Vector3{};
    }
    position_ = p;
    if (slide) {
        const Vector3 rest = d * (1.0f - f);  // (hit + d × (1 − f)) − hit
        d = rest - n * dot(rest, n);
    } else {
        d = Vector3{};
    }
    return true;
}

void BulletCharacterController::move(Vector3 d) {
    for (int sweeps = 0; length(d) > kMinDisplacement && sweeps < kMaxSweeps; ++sweeps) {
        if (!sweep(d, true)) {
            position_ = position_ + d;
            return;
        }
    }
}

// The probe does not move the character when it finds nothing, so sweeping the same probe again
// could find nothing new.
void BulletCharacterController::probeGround() {
    Vector3 d{0.0f, 0.0f, -margin_};
    for (int sweeps = 0; length(d) > kMinDisplacement && sweeps < kMaxSweeps; ++sweeps) {
        if (!sweep(d, false)) {
            onGround_ = false;
            return;
        }
    }
}

bool BulletCharacterController::isGroundContact(const Vector3& point) const {
    return dot(normalised(position_ - point), kUp) > kGroundCosine;
}

void BulletCharacterController::recoverFromDynamicContacts() {
    carryVelocity_ = Vector3{};
    btDiscreteDynamicsWorld& dynamics = world_->getDynamicsWorld();
    btBroadphasePairArray& pairs = ghost_->getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
        manifolds_.resize(0);
        const btBroadphasePair& pair = pairs[i];
        btBroadphasePair* worldPair = dynamics.getPairCache()->findPair(pair.m_pProxy0, pair.m_pProxy1);
        if (worldPair == nullptr || worldPair->m_algorithm == nullptr) continue;
        worldPair->m_algorithm->getAllContactManifolds(manifolds_);
        for (int m = 0; m < manifolds_.size(); ++m) {
            const btPersistentManifold* manifold = manifolds_[m];
            const bool ghostFirst = manifold->getBody0() == ghost_;
            const btCollisionObject* other = ghostFirst ? manifold->getBody1() : manifold->getBody0();
            const float sign = ghostFirst ? -1.0f : 1.0f;
            // Static objects are met by the sweeps; a trigger walked through does not push.
            if (other->isStaticObject() || walksThrough(other)) continue;
            const btRigidBody* body = btRigidBody::upcast(other);
            for (int c = 0; c < manifold->getNumContacts(); ++c) {
                const btManifoldPoint& point = manifold->getContactPoint(c);
                const float distance = point.getDistance();
                if (!(distance < margin_ + kContactReach)) continue;
                const btVector3 at = point.getPositionWorldOnA();
                const btVector3 normal = point.m_normalWorldOnB;
                // The other body's velocity at the contact, as B (v + w × (Bᵀ (P − o))).
                btVector3 u(0.0f, 0.0f, 0.0f);
                if (body != nullptr) {
                    const btMatrix3x3& basis = body->getWorldTransform().getBasis();
                    const btVector3 local = basis.transpose() * (at - body->getWorldTransform().getOrigin());
                    u = basis * (body->getLinearVelocity() + body->getAngularVelocity().cross(local));
                }
                contactLines_.push_back({toVector3(at), toVector3(u), Vector3{0.0f, 1.0f, 0.0f}});
                position_ = position_ + toVector3(normal) * ((distance + kContactGap) * sign);
                onGround_ = isGroundContact(toVector3(at));
                if (onGround_) carryVelocity_ = carryVelocity_ + toVector3(u);
            }
        }
    }
}

void BulletCharacterController::debugDraw(btIDebugDraw* drawer) {
    drawer->drawSphere(toBt(position_), radius_, btVector3(0.0f, 0.0f, 1.0f));
    for (const ContactLine& line : contactLines_)
        drawer->drawLine(toBt(line.point), toBt(line.point + line.velocity * 10.0f), toBt(line.colour));
    contactLines_.clear();
}

}  // namespace vell
