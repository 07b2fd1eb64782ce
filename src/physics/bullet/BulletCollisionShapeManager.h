#pragma once
// Turns the shape properties of a collision or physics component into a library collision shape:
// a box, a sphere, a z-axis cylinder or capsule, a compound of flagged descendant components, or
// a triangle mesh from a mesh-data component of the same entity. Stateless but for the mesh
// accessor; the physics world owns one. Shape errors are fatal.

#include "physics/bullet/BulletBodyData.h"

#include <LinearMath/btTransform.h>

class btCompoundShape;

namespace vell {

class CollisionComponent;
class Component;
class CoreContext;
class Entity;
struct MeshData;
struct Vector3;

// The mesh of a mesh-data component; null while it is not loaded. The mesh components live above
// the physics components, so the application hands their accessor to the shape manager.
using MeshAccessor = const MeshData* (*)(const Component& meshDataComponent);

class BulletCollisionShapeManager {
public:
    // Builds the component's shape into out and appends the triangle data it uses.
    void createShape(CoreContext* core, CollisionComponent& component, Entity* entity, bool parentMoving,
                     BulletShapeData& out);
    // Adds the compound part of the entity, if any, and those of its descendants.
    void addCompoundChildren(CoreContext* core, btCompoundShape& compound, Entity* entity, const btTransform& parent,
                             bool compoundMoving, BulletShapeData& out);
    // Deletes the shape (a compound's parts too) and its triangle data, and empties the record.
    static void releaseShape(BulletShapeData& shape);

    // The mesh shape over one mesh: a BVH when neither moving, else a convex hull (convex) or a
    // GImpact mesh; scaled by scale. Appends its triangle data to out.
    static btCollisionShape* createMeshShape(const MeshData& mesh, const char* source, bool moving, bool convex,
                                             const btVector3& scale, BulletShapeData& out);

    void setMeshAccessor(MeshAccessor accessor) { meshAccessor_ = accessor; }
    MeshAccessor getMeshAccessor() const { return meshAccessor_; }

private:
    MeshAccessor meshAccessor_ = nullptr;
};

// The transform of the entity's local position and rotation.
btTransform localTransformOf(const Entity* entity);
// Rotation = world rotation, origin = world position + world rotation applied to offset.
btTransform worldTransformOf(const Entity* entity, const Vector3& offset);

}  // namespace vell
