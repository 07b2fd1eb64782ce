/*
 * Creates, fills and frees the heap record that ties a component to its library object. A new
 * record has no object or shape; until an object is set, flag writes do nothing and teardown skips
 * the object steps. The object's user index doubles as the memory of what was last counted, so
 * flag writes and teardown adjust the world's observed count from it.
 */
#include "physics/bullet/BulletBodyData.h"

#include "physics/bullet/BulletCollisionShapeManager.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "physics/bullet/CollisionComponent.h"
#include "scene/VellContext.h"

#include <btBulletDynamicsCommon.h>

namespace vell {

BulletBodyData* createBulletBodyData(CollisionComponent& component, int32_t kind) {
    auto* world = static_cast<BulletPhysicsWorld*>(component.getPhysicsWorld());
    if (world == nullptr) {
        component.logError("BulletPhysicsWorld not initialized");
        return nullptr;
    }
    auto* body = new BulletBodyData();
    body->world = world;
    body->component = &component;
    body->entity = component.getEntity();
    body->kind = kind;
    return body;
}

void createBulletBodyShape(BulletBodyData& body) {
    VellContext* context = body.component->getContext();
    static_cast<BulletPhysicsWorld*>(body.world)->getShapeManager().createShape(
        context != nullptr ? context->getCoreContext() : nullptr, *body.component, body.entity, false, body.shape);
}

namespace {

// A new library object's user index is -1, which has every bit set; the sign test makes it count
// as unobserved.
bool isObserved(int32_t flags) { return flags >= 0 && (flags & CollisionComponent::ObjectObserved) != 0; }

}  // namespace

void writeBulletObjectFlags(const BulletBodyData* body) {
    if (body == nullptr || body->object == nullptr) return;
    // Read before the overwrite: only a change moves the count, so -1 to observed adds 1 and a
    // repeated write adds 0.
    const int32_t before = body->object->getUserIndex();
    const int32_t after = body->component->getObjectFlags();
    body->object->setUserIndex(after);
    if (isObserved(before) != isObserved(after))
        static_cast<BulletPhysicsWorld*>(body->world)->countObservedObjects(isObserved(after) ? 1 : -1);
}

void destroyBulletBodyData(BulletBodyData* body) {
    if (body == nullptr) return;
    auto* world = static_cast<BulletPhysicsWorld*>(body->world);
    world->removeContactPairs(*body);
    if (body->object != nullptr) {
        // Takes back what was counted, going by the stored index rather than the component's
        // present flags.
        if (isObserved(body->object->getUserIndex())) world->countObservedObjects(-1);
        world->getDynamicsWorld().removeCollisionObject(body->object);
        // Objects and bodies were made through the library's aligned allocator.
        if (body->kind == BulletRigidBody) {
            auto* rigid = static_cast<btRigidBody*>(body->object);
            rigid->~btRigidBody();
            btAlignedFree(rigid);
        } else {
            body->object->~btCollisionObject();
            btAlignedFree(body->object);
        }
        body->object = nullptr;
    }
    // Freed after the rigid body, which holds a pointer to it.
    delete body->motionState;
    body->motionState = nullptr;
    BulletCollisionShapeManager::releaseShape(body->shape);
    delete body;
}

}  // namespace vell
