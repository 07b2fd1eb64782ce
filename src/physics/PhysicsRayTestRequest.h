#pragma once
// One queued ray test and its results. Records come from the physics world's pool of 256; a
// record is in at most one of the world's two lists (queued, done) at a time.

#include "core/LinkedList.h"
#include "core/math/Vector3.h"
#include "physics/PhysicsLimits.h"

#include <cstdint>

namespace vell {

class Entity;
class PhysicsWorld;

// One hit of a ray; an empty record has no entity, fraction -1 and zero vectors.
struct PhysicsRayTestHit {
    Entity* entity = nullptr;  // whose collision or physics component was hit
    float fraction = -1.0f;    // 0 at the ray's start, 1 at its end
    Vector3 hitPoint;
    Vector3 hitNormal;
    Vector3 localHitPoint;  // in the frame of the hit physics object
};

enum RayTestState : int32_t {
    RayTestIdle = 0,
    RayTestQueued = 1,
    RayTestDone = 2,
    RayTestCancelled = 3,
};

struct PhysicsRayTestRequest : LinkedListElement {
    using Callback = void (*)(void* user, PhysicsWorld& world, PhysicsRayTestRequest& request);

    int32_t state = RayTestIdle;
    int32_t priority = 0;  // lower values are processed first
    bool nearest = false;  // only the closest hit, or all hits
    Vector3 from;
    Vector3 to;
    Callback callback = nullptr;  // called once when the request has been processed
    void* user = nullptr;
    int16_t filter = -1;  // collision groups the ray accepts; -1 accepts everything
    PhysicsRayTestHit hits[kMaxRayTestHits];
    int32_t hitCount = 0;
};

}  // namespace vell
