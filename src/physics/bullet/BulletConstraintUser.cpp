#include "physics/bullet/BulletConstraintUser.h"

#include "core/NamePath.h"
#include "physics/bullet/BulletPhysicsComponent.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "scene/Entity.h"
#include "scene/EntityUtils.h"

#include <btBulletDynamicsCommon.h>

#include <cstdio>

namespace vell {

namespace {

constexpr uint32_t kBodyAProperty = 0;
constexpr uint32_t kBodyBProperty = 1;

// The physics component of the entity (fatal without one); null, reported, for a compound part,
// which never has a body of its own.
BulletPhysicsComponent* physicsComponentOf(Component& self, Entity* entity) {
    auto& component = static_cast<BulletPhysicsComponent&>(
        static_cast<PhysicsComponent&>(getComponentOfTypeChecked(entity, PhysicsComponent::typeId())));
    if (component.isPartOfCompound()) {
        char text[96];
        std::snprintf(text, sizeof(text), "Body of entity '%s' is part of a compound", entity->getName());
        self.logError(text);
        return nullptr;
    }
    return &component;
}

}  // namespace

BulletConstraintUser::~BulletConstraintUser() { unlinkBodies(); }

void BulletConstraintUser::linkBodies(Component& self, const char* bodyAMissing) {
    auto* world = static_cast<BulletPhysicsWorld*>(self.getPhysicsWorld());
    if (world == nullptr) {
        self.logError("BulletPhysicsWorld not initialized");
        return;
    }
    const PropertyContainer& properties = self.getProperties();
    Entity* entityA = resolveEntityPath(self.getEntity(), properties.value(kBodyAProperty).entityPath());
    if (entityA == nullptr) {
        self.logError(bodyAMissing);
        return;
    }
    BulletPhysicsComponent* bodyA = physicsComponentOf(self, entityA);
    if (bodyA == nullptr) return;
    BulletPhysicsComponent* bodyB = nullptr;
    const NamePath& pathB = properties.value(kBodyBProperty).entityPath();
    if (!pathB.isSelf()) {
        if (Entity* entityB = resolveEntityPath(self.getEntity(), pathB)) {
            bodyB = physicsComponentOf(self, entityB);
            if (bodyB == nullptr) return;
        }
    }
    world_ = world;
    bodyA_ = bodyA;
    bodyA_->addConstraintUser(this);
    bodyB_ = bodyB;
    if (bodyB_ != nullptr) bodyB_->addConstraintUser(this);
    tryCreate();
}

void BulletConstraintUser::unlinkBodies() {
    releaseConstraint();
    if (bodyA_ != nullptr) bodyA_->removeConstraintUser(this);
    if (bodyB_ != nullptr) bodyB_->removeConstraintUser(this);
    bodyA_ = nullptr;
    bodyB_ = nullptr;
    world_ = nullptr;
}

void BulletConstraintUser::onBodyCreated() { tryCreate(); }

void BulletConstraintUser::onBodyDestroyed() { releaseConstraint(); }

void BulletConstraintUser::onPhysicsComponentDestroyed(const BulletPhysicsComponent* component) {
    releaseConstraint();
    if (bodyA_ == component) bodyA_ = nullptr;
    if (bodyB_ == component) bodyB_ = nullptr;
}

void BulletConstraintUser::tryCreate() {
    if (constraint_ != nullptr || bodyA_ == nullptr || world_ == nullptr) return;
    btRigidBody* a = bodyA_->getRigidBody();
    if (a == nullptr) return;
    btRigidBody* b = nullptr;
    if (bodyB_ != nullptr) {
        b = bodyB_->getRigidBody();
        if (b == nullptr) return;
    }
    constraint_ = createConstraint(*a, b);
    onConstraintAdded();
    // Collisions between the linked bodies stay on.
    world_->getDynamicsWorld().addConstraint(constraint_, false);
}

void BulletConstraintUser::releaseConstraint() {
    if (constraint_ == nullptr) return;
    onConstraintRemoving();
    world_->getDynamicsWorld().removeConstraint(constraint_);
    delete constraint_;
    constraint_ = nullptr;
}

}  // namespace vell
