#include "physics/bullet/BulletBodyData.h"

#include "physics/bullet/BulletCollisionShapeManager.h"
#include "physics/bullet/BulletPhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

namespace vell {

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
