/*
 * Builds Bullet shapes from component properties and takes them apart again. createShape handles
 * one component; for a compound it hands the entity's children to addCompoundChildren, which walks
 * down the tree and calls createShape for the parts it finds. The finished shape and the mesh data
 * behind it are gathered in one BulletShapeData record, and releaseShape frees them from that
 * record alone. Unusable sizes are replaced with a warning, whereas an unknown shape kind or a
 * missing mesh is fatal.
 */
#include "physics/bullet/BulletCollisionShapeManager.h"

#include "core/Hash.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/TextForms.h"
#include "core/properties/PropertyDefinitions.h"
#include "physics/bullet/BulletConversions.h"
#include "physics/bullet/BulletTriangleMeshData.h"
#include "physics/bullet/CollisionComponent.h"
#include "scene/ComponentReport.h"
#include "scene/Entity.h"
#include "scene/SpatialComponent.h"

#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <btBulletCollisionCommon.h>

#include <cmath>

namespace vell {

namespace {

const char* const kModule = "BulletCollisionShapeManager";

uint32_t meshDataTypeId() {
    static const uint32_t id = hashName("mesh-data");
    return id;
}

// The record takes over the data, which releaseShape deletes. Its array has a fixed length, so the
// count is tested before writing.
void appendTriangleData(BulletShapeData& out, BulletTriangleMeshData* data) {
    if (out.triangleDataCount == kMaxShapeTriangleData)
        fatal(kModule, "BulletCollisionShapeManager: More than %u triangle meshes in one shape", kMaxShapeTriangleData);
    out.triangleData[out.triangleDataCount++] = data;
}

}  // namespace

btTransform localTransformOf(const Entity* entity) {
    const SpatialComponent* spatial = entity->getSpatial();
    if (spatial == nullptr) return btTransform::getIdentity();
    return toBtTransform(spatial->getLocalRotation(), spatial->getLocalPosition());
}

// The offset turns with the entity but is not scaled: at (10, 0, 0), turned 90 degrees about z, an
// offset of (1, 0, 0) gives (10, 1, 0). Without a spatial component the offset itself is the
// position.
btTransform worldTransformOf(const Entity* entity, const Vector3& offset) {
    const SpatialComponent* spatial = entity->getSpatial();
    if (spatial == nullptr) return btTransform(btQuaternion::getIdentity(), toBt(offset));
    const Quaternion& rotation = spatial->getWorldRotation();
    return toBtTransform(rotation, spatial->getWorldPosition() + rotateVector(rotation, offset));
}

btCollisionShape* BulletCollisionShapeManager::createMeshShape(const MeshData& mesh, const char* source, bool moving,
                                                               bool convex, const btVector3& scale,
                                                               BulletShapeData& out) {
    auto* data = new BulletTriangleMeshData(mesh, source);
    // The BVH and GImpact shapes read vertices and indices from this data in place, so it has to
    // outlive them; the record keeps it until the shape is deleted.
    appendTriangleData(out, data);
    if (!moving) {
        // Bullet's BVH mesh is meant for geometry that stays put, which is why moving meshes take
        // the branches below.
        auto* shape = new btBvhTriangleMeshShape(&data->getIndexVertexArray(), true, true);
        shape->setLocalScaling(scale);
        return shape;
    }
    if (convex) {
        const std::vector<float>& points = data->getPoints();
        // Points are stored as four floats each: 24 floats make 6 points, 16 bytes apart. The hull
        // copies them.
        auto* shape = new btConvexHullShape(points.data(), static_cast<int>(points.size() / 4), 4 * sizeof(float));
        shape->setLocalScaling(scale);
        return shape;
    }
    auto* shape = new btGImpactMeshShape(&data->getIndexVertexArray());
    shape->setLocalScaling(scale);
    // Scaling only marks GImpact's bounding boxes as outdated; this computes them for the new
    // scale.
    shape->updateBound();
    return shape;
}

// Expects an empty record: out.shape is overwritten without being freed, while triangle data is
// added to what is there.
void BulletCollisionShapeManager::createShape(CoreContext* core, CollisionComponent& component, Entity* entity,
                                              bool parentMoving, BulletShapeData& out) {
    const PropertyContainer& p = component.getProperties();
    const uint32_t kind = p.value(CollisionComponent::ShapeProperty).uintValue;
    const bool moving = p.value(CollisionComponent::IsMovingProperty).boolValue;
    if (kind == CollisionComponent::ShapeCompound) {
        // Its dynamic bounding tree is on.
        auto* compound = new btCompoundShape(true);
        out.shape = compound;
        // The walk starts at the children with the identity, so parts are placed relative to the
        // compound's entity, whose own transform goes to the body. The compound's size and scale
        // are not used.
        for (Entity* child = entity->getChildren().front(); child != nullptr;
             child = entity->getChildren().nextOf(child))
            addCompoundChildren(core, *compound, child, btTransform::getIdentity(), moving, out);
        return;
    }
    const Vector3 worldScale = entity->getSpatial() != nullptr ? entity->getSpatial()->getWorldScale()
                                                               : Vector3{1.0f, 1.0f, 1.0f};
    Vector3 size = p.value(CollisionComponent::SizeProperty).vector3;
    // A shape of a size that is no number, or past any, makes its body's position NaN.
    if (!std::isfinite(size.x) || !std::isfinite(size.y) || !std::isfinite(size.z)) {
        const Vector3& fallback = p.definition(CollisionComponent::SizeProperty).defaultValue.vector3;
        reportAtComponent(component, "size", "CollisionComponent", LogWarning,
                          "%s is no size: a size is a finite number; the default %s is used",
                          vec3ToText(size).c_str(), vec3ToText(fallback).c_str());
        size = fallback;
    }
    // A shape of negative size lets everything through.
    if (size.x < 0.0f || size.y < 0.0f || size.z < 0.0f) {
        // For example (-2, 1, 3) becomes (2, 1, 3). The finite test has to come first: NaN is not
        // below 0 and would slip through, and minus infinity would turn into infinity.
        const Vector3 absolute{std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)};
        reportAtComponent(component, "size", "CollisionComponent", LogWarning,
                          "%s is no size: a size is not below 0; its absolute %s is used", vec3ToText(size).c_str(),
                          vec3ToText(absolute).c_str());
        size = absolute;
    }
    const Vector3 s{size.x * worldScale.x, size.y * worldScale.y, size.z * worldScale.z};
    switch (kind) {
        // Bullet takes half extents: size (1, 2, 0.5) at world scale 2 gives s = (2, 4, 1), a box
        // of 4 by 8 by 2.
        case CollisionComponent::ShapeBox: out.shape = new btBoxShape(toBt(s)); return;
        // The radius comes from x alone; y and z have no effect.
        case CollisionComponent::ShapeSphere: out.shape = new btSphereShape(s.x); return;
        case CollisionComponent::ShapeCylinder: out.shape = new btCylinderShapeZ(toBt(s)); return;
        // Bullet's capsule height runs between the centres of the caps, so radius 0.5 and height 1
        // stand 2 tall in all.
        case CollisionComponent::ShapeCapsule: out.shape = new btCapsuleShapeZ(s.x, s.z); return;
        case CollisionComponent::ShapeMesh: break;
        default: fatal(kModule, "Invalid collision shape type.");
    }
    const HashId& meshId = p.value(CollisionComponent::MeshIdProperty).hashId();
    Component* meshComponent = nullptr;
    // A hash of 0 means that no mesh is named; the mesh-data component is then found by type
    // alone.
    if (meshId.hash != 0) meshComponent = getComponentChecked(entity, meshDataTypeId(), meshId.hash);
    else meshComponent = &getComponentOfTypeChecked(entity, meshDataTypeId());
    const MeshData* mesh = meshAccessor_ != nullptr ? meshAccessor_(*meshComponent) : nullptr;
    if (mesh == nullptr) fatal(kModule, "BulletCollisionShapeManager: Mesh not available: %s", meshId.text);
    // A mesh part that does not move itself still travels with a moving compound, so either flag
    // rules out the BVH. For meshes s serves as a scale, not as an extent.
    out.shape = createMeshShape(*mesh, meshComponent->getName(), moving || parentMoving,
                                p.value(CollisionComponent::IsConvexProperty).boolValue, toBt(s), out);
}

void BulletCollisionShapeManager::addCompoundChildren(CoreContext* core, btCompoundShape& compound, Entity* entity,
                                                      const btTransform& parent, bool compoundMoving,
                                                      BulletShapeData& out) {
    // Transforms add up on the way down: a parent at (1, 0, 0) and a child at local (0, 2, 0),
    // both unrotated, put the child's shape at (1, 2, 0) in the compound.
    const btTransform transform = parent * localTransformOf(entity);
    // Exactly the "collision" type: a flagged physics component is not a part.
    auto* part = static_cast<CollisionComponent*>(entity->getComponentByType(CollisionComponent::typeId()));
    if (part != nullptr && part->getTypeId() == CollisionComponent::typeId() && part->isPartOfCompound()) {
        const uint32_t kind = part->getProperties().value(CollisionComponent::ShapeProperty).uintValue;
        const bool isMesh = kind == CollisionComponent::ShapeMesh;
        if (kind == CollisionComponent::ShapeCompound) {
            // A compound part is no shape of its own: its parts join this compound below.
        } else if (isMesh && out.triangleDataCount == kMaxShapeTriangleData) {
            // Leaving the part out keeps the rest of the compound usable; building it would end in
            // the fatal error of appendTriangleData.
            log(kModule, LogError, "Compound of more than %u mesh parts: '%s' left out", kMaxShapeTriangleData,
                entity->getName());
        } else {
            // The part needs a record of its own, because createShape would overwrite out.shape,
            // which holds the compound. Its triangle data then moves to the compound's record, and
            // its shape becomes a child that releaseShape deletes.
            BulletShapeData built;
            createShape(core, *part, entity, compoundMoving, built);
            for (uint32_t i = 0; i < built.triangleDataCount; ++i) appendTriangleData(out, built.triangleData[i]);
            compound.addChildShape(transform, built.shape);
        }
    }
    // Runs for entities without a part too, so deeper parts are still found and the transforms
    // between are counted.
    for (Entity* child = entity->getChildren().front(); child != nullptr; child = entity->getChildren().nextOf(child))
        addCompoundChildren(core, compound, child, transform, compoundMoving, out);
}

void BulletCollisionShapeManager::releaseShape(BulletShapeData& shape) {
    if (auto* compound = dynamic_cast<btCompoundShape*>(shape.shape)) {
        // Goes from last to first: Bullet fills a removed child's slot with the last child, so
        // removing the last one leaves the other indices valid. One level is enough, as nested
        // compound parts were flattened when building.
        for (int i = compound->getNumChildShapes(); i-- > 0;) {
            btCollisionShape* child = compound->getChildShape(i);
            compound->removeChildShapeByIndex(i);
            delete child;
        }
    }
    delete shape.shape;
    shape.shape = nullptr;
    // The triangle data goes after the shapes that point into it.
    for (uint32_t i = 0; i < shape.triangleDataCount; ++i) {
        delete shape.triangleData[i];
        shape.triangleData[i] = nullptr;
    }
    // With the shape null and the count 0, releasing the same record again does nothing.
    shape.triangleDataCount = 0;
}

}  // namespace vell
