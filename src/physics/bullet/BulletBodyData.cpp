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

void writeBulletFilterFlags(const BulletBodyData* body) {
    if (body != nullptr && body->object != nullptr) body->object->setUserIndex(body->component->getFilterFlags());
}

void destroyBulletBodyData(BulletBodyData* body) {
    if (body == nullptr) return;
    auto* world = static_cast<BulletPhysicsWorld*>(body->world);
    world->removeContactPairs(*body);
    if (body->object != nullptr) {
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
    delete body->motionState;
    body->motionState = nullptr;
    BulletCollisionShapeManager::releaseShape(body->shape);
    delete body;
}

}  // namespace vell
