#pragma once
// What a registered collision or physics component keeps of its library objects. The library
// object carries the record as its user pointer, so the world finds the component and entity of
// an object (filters, collision events, ray hits).

#include "physics/PhysicsLimits.h"

#include <cstdint>

class btCollisionObject;
class btCollisionShape;
class btMotionState;

namespace vell {

class BulletTriangleMeshData;
class CollisionComponent;
class Entity;
class PhysicsWorld;

// A collision shape and the triangle data it reads; both owned.
struct BulletShapeData {
    btCollisionShape* shape = nullptr;
    BulletTriangleMeshData* triangleData[kMaxShapeTriangleData] = {};
    uint32_t triangleDataCount = 0;
};

enum BulletBodyKind : int32_t {
    BulletCollisionObjectBody = 0,
    BulletRigidBody = 1,
};

struct BulletBodyData {
    PhysicsWorld* world = nullptr;
    CollisionComponent* component = nullptr;
    Entity* entity = nullptr;
    btCollisionObject* object = nullptr;  // null for a compound part
    BulletShapeData shape;
    int32_t kind = BulletCollisionObjectBody;
    btMotionState* motionState = nullptr;  // rigid bodies only
};

// The record of a collision or physics component registering in its world: null, logged ("BulletPhysicsWorld
// not initialized"), when the component has no physics world.
BulletBodyData* createBulletBodyData(CollisionComponent& component, int32_t kind);
// Builds the component's shape from its entity into body.shape.
void createBulletBodyShape(BulletBodyData& body);

// Copies the component's object flags into its object's user index, which the broadphase filter
// and the world's event walk read, and keeps the world's count of observed objects; nothing
// without an object.
void writeBulletObjectFlags(const BulletBodyData* body);

// Removes the object from the world's dynamics world (and the world's remembered contact pairs of
// the component), deletes it with its motion state, releases the shape and deletes the record.
void destroyBulletBodyData(BulletBodyData* body);

}  // namespace vell
