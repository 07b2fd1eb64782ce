/*
 * Holds one library constraint for a component and makes or frees it as the bodies come and go.
 * linkBodies turns the two path properties into physics components, stores them and lists the
 * constraint with them; from then on the bodies' notices lead to tryCreate or releaseConstraint.
 * world_ must stay set for as long as constraint_ is, because releasing the constraint goes
 * through the world. unlinkBodies undoes linkBodies, which expects to start from that unlinked
 * state.
 */
#include "physics/bullet/BulletConstraintUser.h"

#include "core/Log.h"
#include "core/NamePath.h"
#include "core/TextForms.h"
#include "core/properties/PropertyDefinitions.h"
#include "core/properties/PropertyTypes.h"
#include "physics/bullet/BulletPhysicsComponent.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "scene/ComponentReport.h"
#include "scene/Entity.h"
#include "scene/EntityUtils.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <string>

namespace vell {

namespace {

// Properties are read by position, so a component that calls linkBodies must declare its two body
// paths first, in this order.
constexpr uint32_t kBodyAProperty = 0;
constexpr uint32_t kBodyBProperty = 1;

// The text of a body property as written, for reports.
std::string pathText(const Component& self, uint32_t property) {
    char text[kEntityPathTextSize];
    self.getProperties().value(property).entityPath().toString(text, sizeof(text));
    return text;
}

// What a relative path that finds nothing may have meant.
const char* relativeHint(const Component& self, uint32_t property) {
    return self.getProperties().value(property).entityPath().parentSteps() == 0
               ? "; a path without '^/' starts below the constraint's own entity"
               : "";
}

// The physics component of the entity the body property names; null, reported, when the entity
// has none or its physics component is a compound's part, which has no body of its own.
BulletPhysicsComponent* physicsComponentOf(Component& self, const char* module, uint32_t property, Entity* entity) {
    auto* component = static_cast<PhysicsComponent*>(entity->getComponentInheritedFrom(PhysicsComponent::typeId()));
    const char* lack = component == nullptr          ? "which has no physics component"
                       : component->isPartOfCompound() ? "whose physics component is part of a compound, with no body "
                                                         "of its own"
                                                       : nullptr;
    // The cast is unchecked: it relies on physics components being made by
    // BulletPhysicsComponent's factory.
    if (lack == nullptr) return static_cast<BulletPhysicsComponent*>(component);
    reportAtComponent(self, self.getProperties().definition(property).name, module, LogError,
                      "'%s' names the entity '%s', %s: the constraint joins nothing", pathText(self, property).c_str(),
                      entity->getName(), lack);
    self.markError();
    return nullptr;
}

}  // namespace

// Virtual calls made here no longer reach a derived class, so a class that overrides
// onConstraintRemoving must call unlinkBodies in its own destructor. This call then finds nothing
// left to do.
BulletConstraintUser::~BulletConstraintUser() { unlinkBodies(); }

void BulletConstraintUser::linkBodies(Component& self, const char* module, const char* bodyAMissing) {
    auto* world = static_cast<BulletPhysicsWorld*>(self.getPhysicsWorld());
    if (world == nullptr) {
        self.logError("BulletPhysicsWorld not initialized");
        return;
    }
    const PropertyContainer& properties = self.getProperties();
    Entity* entityA = resolveEntityPath(self.getEntity(), properties.value(kBodyAProperty).entityPath());
    if (entityA == nullptr) {
        reportAtComponent(self, "body-a", module, LogError, "'%s' names no entity (%s): the constraint joins nothing%s",
                          pathText(self, kBodyAProperty).c_str(), bodyAMissing, relativeHint(self, kBodyAProperty));
        self.markError();
        return;
    }
    BulletPhysicsComponent* bodyA = physicsComponentOf(self, module, kBodyAProperty, entityA);
    if (bodyA == nullptr) return;
    BulletPhysicsComponent* bodyB = nullptr;
    const NamePath& pathB = properties.value(kBodyBProperty).entityPath();
    // A path B that is the entity itself means no second body: bodyB stays null without a report.
    if (!pathB.isSelf()) {
        if (Entity* entityB = resolveEntityPath(self.getEntity(), pathB)) {
            bodyB = physicsComponentOf(self, module, kBodyBProperty, entityB);
            if (bodyB == nullptr) return;
        } else {
            reportAtComponent(self, "body-b", module, LogWarning,
                              "'%s' names no entity: the constraint holds body A to the world alone%s",
                              pathText(self, kBodyBProperty).c_str(), relativeHint(self, kBodyBProperty));
        }
    }
    // Members are stored only after every check has passed, so an early return leaves no listing
    // behind. bodyB_ must be set before tryCreate, which would otherwise build a one-body
    // constraint. If both paths name the same component, it lists this constraint twice, and
    // unlinkBodies takes out both entries.
    world_ = world;
    bodyA_ = bodyA;
    bodyA_->addConstraintUser(this);
    bodyB_ = bodyB;
    if (bodyB_ != nullptr) bodyB_->addConstraintUser(this);
    tryCreate();
}

Vector3 BulletConstraintUser::axisProperty(const Component& self, const char* module, uint32_t property) {
    const PropertyContainer& p = self.getProperties();
    const Vector3& axis = p.value(property).vector3;
    // The test is on the squared length, so extreme axes are refused too: 1e20 squares past the
    // float range to infinity, and 1e-30 squares to 0. A NaN fails the comparison and is reported
    // as having no finite length. The default is returned without normalising, so it must be a
    // unit axis already.
    const float length = lengthSquared(axis);
    if (length > 0.0f && std::isfinite(length)) return normalise(axis);
    const Vector3& fallback = p.definition(property).defaultValue.vector3;
    reportAtComponent(self, p.definition(property).name, module, LogWarning,
                      "%s has %s, so it is no axis: the default %s is used", vec3ToText(axis).c_str(),
                      length == 0.0f ? "length 0" : "no finite length", vec3ToText(fallback).c_str());
    return fallback;
}

Quaternion BulletConstraintUser::rotationProperty(const Component& self, const char* module, uint32_t property) {
    const PropertyContainer& p = self.getProperties();
    const Quaternion& rotation = p.value(property).quaternion;
    const float length = dot(rotation, rotation);
    // Unlike an axis, an accepted rotation is returned as written: (0, 0, 0, 2) has a dot product
    // of 4 and passes without being scaled to length 1.
    if (length > 0.0f && std::isfinite(length)) return rotation;
    const Quaternion& fallback = p.definition(property).defaultValue.quaternion;
    reportAtComponent(self, p.definition(property).name, module, LogWarning,
                      "%s has %s, so it is no rotation: the default %s is used", quatToText(rotation).c_str(),
                      length == 0.0f ? "length 0" : "no finite length", quatToText(fallback).c_str());
    return fallback;
}

void BulletConstraintUser::unlinkBodies() {
    // Must come first, since it needs world_, which is cleared below. Repeating unlinkBodies does
    // nothing.
    releaseConstraint();
    if (bodyA_ != nullptr) bodyA_->removeConstraintUser(this);
    if (bodyB_ != nullptr) bodyB_->removeConstraintUser(this);
    bodyA_ = nullptr;
    bodyB_ = nullptr;
    world_ = nullptr;
}

void BulletConstraintUser::onBodyCreated() { tryCreate(); }

// The body pointers and world_ are kept, so a later onBodyCreated can build the constraint again.
void BulletConstraintUser::onBodyDestroyed() { releaseConstraint(); }

// Runs inside the component's destructor while it walks its list of users, so the pointer is only
// compared and the list is not touched.
void BulletConstraintUser::onPhysicsComponentDestroyed(const BulletPhysicsComponent* component) {
    releaseConstraint();
    if (bodyA_ == component) bodyA_ = nullptr;
    if (bodyB_ == component) bodyB_ = nullptr;
}

void BulletConstraintUser::tryCreate() {
    // linkBodies and each body's creation all lead here, so the first test prevents a second
    // constraint. If A exists and B registers last, the call from linkBodies stops at B's missing
    // body and B's notice completes the constraint.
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
    // The hook runs while the constraint and world_ are still valid. The world must then let go of
    // the constraint before it is deleted.
    onConstraintRemoving();
    world_->getDynamicsWorld().removeConstraint(constraint_);
    delete constraint_;
    constraint_ = nullptr;
}

}  // namespace vell
