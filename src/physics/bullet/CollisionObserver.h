#pragma once
// Receives the collision events of one collision component. Points and normals are world space.

namespace vell {

class Entity;
struct Vector3;

class CollisionObserver {
public:
    virtual ~CollisionObserver() = default;
    // The first step in which the two objects touch.
    virtual void onEnterCollision(Entity* own, Entity* other) = 0;
    // Every later step in which they still touch.
    virtual void onCollision(Entity* own, Entity* other) = 0;
    // The first step in which they no longer touch.
    virtual void onLeaveCollision(Entity* own, Entity* other) = 0;
    // One touching contact point; impulse is the applied impulse over the step length.
    virtual void onContact(Entity* own, Entity* other, const Vector3& pointOnOwn, const Vector3& pointOnOther,
                           const Vector3& normalOnOther, float impulsePerSecond) = 0;
};

}  // namespace vell
