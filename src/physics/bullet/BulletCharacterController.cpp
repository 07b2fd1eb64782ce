#include "physics/bullet/BulletCharacterController.h"

#include "core/TextForms.h"
#include "physics/bullet/BulletConversions.h"
#include "physics/bullet/BulletPhysicsWorld.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>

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

Vector3 normalised(const Vector3& v) {
    const float l = length(v);
    return l > 0.0f ? v * (1.0f / l) : Vector3{};
}

}  // namespace

// The controller's sweep callback: the closest hit that is not the character's own ghost, for
// collision group 1 against every group. (The library exports a class of this name too.)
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
        return proxy->m_clientObject != me_ && ClosestConvexResultCallback::needsCollision(proxy);
    }

private:
    btCollisionObject* me_;
};

void characterDiagnostic(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

BulletCharacterController::BulletCharacterController(BulletPhysicsWorld& world, const Vector3& position, float radius)
    : world_(&world), position_(position), radius_(radius) {
    contactLines_.reserve(16);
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
}

BulletCharacterController::~BulletCharacterController() {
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
    } else {
        characterDiagnostic("collision on wall\n");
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

// One "falling" line when the probe finds nothing: the probe does not move the character, so
// sweeping the same probe again could find nothing new.
void BulletCharacterController::probeGround() {
    Vector3 d{0.0f, 0.0f, -margin_};
    for (int sweeps = 0; length(d) > kMinDisplacement && sweeps < kMaxSweeps; ++sweeps) {
        if (!sweep(d, false)) {
            characterDiagnostic("falling\n");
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
            if (other->isStaticObject()) continue;
            characterDiagnostic("dynamic object\n");
            const btRigidBody* body = btRigidBody::upcast(other);
            for (int c = 0; c < manifold->getNumContacts(); ++c) {
                const btManifoldPoint& point = manifold->getContactPoint(c);
                const float distance = point.getDistance();
                characterDiagnostic("distance %s\n", NumberText(distance, 6).c_str());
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
                characterDiagnostic("move by %s, %s, %s\n", NumberText(u.x(), 6).c_str(), NumberText(u.y(), 6).c_str(),
                                    NumberText(u.z(), 6).c_str());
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
