#pragma once
// The simulation world the engine sees. The simulation itself (step, ray tests against the
// physics objects, tickers, debug drawing) is the implementation's; the base owns what does not
// depend on the physics library: the queue of asynchronous ray tests, the transforms waiting to
// reach their physics objects before the next step, and the named collision filters.
//
// The game application makes one world and hands it to the World, which drives it each fixed
// step: step, processRayTestRequests, dispatchRayTestResults (while physics is not paused), and
// runPendingUpdates after the preTick callbacks and after each fixed step. Frame thread only.

#include "core/HashId.h"
#include "physics/PhysicsLimits.h"

#include <cstdint>

namespace vell {

class Renderer;
class PhysicsTicker;
class PhysicsTransformableObject;
class VellContext;
struct PhysicsRayTestHit;
struct PhysicsRayTestRequest;
struct Vector3;
struct Viewport;

class PhysicsWorld {
public:
    explicit PhysicsWorld(VellContext& context);
    virtual ~PhysicsWorld();

    virtual void releaseSharedData() = 0;
    // Advances the simulation by one step of milliseconds / 1000 seconds; tickers run first.
    virtual void step(uint64_t milliseconds) = 0;
    // Registering a ticker twice keeps one registration.
    virtual void addTicker(PhysicsTicker* ticker) = 0;
    virtual void removeTicker(PhysicsTicker* ticker) = 0;
    virtual void debugDraw(Renderer& renderer, const Viewport& viewport) = 0;
    // The closest hit of the segment among objects that pass the filter (null or -1: all); false,
    // leaving hit untouched, when nothing is hit.
    virtual bool rayTestNearest(const Vector3& from, const Vector3& to, const int16_t* filter,
                                PhysicsRayTestHit* hit) = 0;
    // Appends every hit to hits after the hitCount already there, counting them, while the count is
    // below kMaxRayTestHits; the caller sets the count to 0 first.
    virtual void rayTestAll(const Vector3& from, const Vector3& to, const int16_t* filter, PhysicsRayTestHit* hits,
                            int32_t& hitCount) = 0;

    // Runs every queued transform once (entries added meanwhile too), then empties the queue.
    virtual void runPendingUpdates();
    // Queues an object; each object guards itself so that it is queued at most once.
    virtual void addPendingUpdate(PhysicsTransformableObject* object);
    // Removes the object's entry, moving the last entry into its place.
    virtual void removePendingUpdate(PhysicsTransformableObject* object);
    // The name the world's tick knows the transform pass by.
    void applyPendingTransforms() { runPendingUpdates(); }

    VellContext& context() const { return *context_; }
    float getGravity() const { return gravity_; }

    // A record from the pool with priority 0, filter -1, no hits and state idle; null when all
    // are in use.
    PhysicsRayTestRequest* allocRayTestRequest();
    // Gives the record back to the pool; a record still queued or done is taken out of its list
    // first. A record that is already free is reported and left alone.
    void freeRayTestRequest(PhysicsRayTestRequest* request);
    // Queues behind every request of the same or a lower priority.
    void queueRayTestRequest(PhysicsRayTestRequest* request);
    // Takes a queued or finished request out of its list, so its callback is never made; in every
    // case the state becomes cancelled and the record stays allocated.
    void cancelRayTestRequest(PhysicsRayTestRequest* request);
    // Runs up to kMaxRayTestsPerStep queued requests in queue order and moves them to the done list.
    void processRayTestRequests();
    // Calls back every finished request in the order they finished; each is unlinked and idle
    // when its callback runs, so the callback may free or queue it again.
    void dispatchRayTestResults();

    // Replaces the filter table with the names up to the first empty hash (at most 16).
    void setCollisionFilters(const HashId* names, uint32_t count);
    // The bits of the named filters; names not in the table add nothing.
    uint32_t getCollisionFilterMask(const HashId* names, uint32_t count) const;
    uint32_t collisionFilterCount() const;

    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

private:
    struct RayTestBlock;

    VellContext* context_;
    float gravity_ = kDefaultGravity;
    RayTestBlock* block_;
};

// The bits of a text "b" followed by binary digits, the first digit bit 0; 0 for anything else.
uint32_t parseBitMaskString(const char* text);
// A component's collision group (group true) or mask from its list of names: empty gives 0xffff
// for a group and 0 for a mask; one entry that reads as a non-zero bit string gives its bits;
// otherwise the bits of the named filters. Cut to 16 bits.
int16_t resolveCollisionFilter(const PhysicsWorld& world, const HashId* names, uint32_t count, bool group);

}  // namespace vell
