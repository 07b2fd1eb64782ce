#pragma once
// The physics world on the Bullet library: a discrete dynamics world stepped once per engine
// fixed step, a broadphase pair filter applying collision groups and the components' own test,
// collision events delivered to the components after every step, ray tests that report entities
// and bounding-box debug drawing. The library's world is made when the first object needs it: a
// game without physics objects carries none of its pools. Frame thread only.

#include "physics/PhysicsWorld.h"

#include <memory>

class btDiscreteDynamicsWorld;

namespace vell {

class BulletCharacterController;
class BulletCollisionShapeManager;
struct BulletBodyData;
struct CharacterTriggerEvent;

class BulletPhysicsWorld : public PhysicsWorld {
public:
    // Gravity (0, 0, -9.81).
    explicit BulletPhysicsWorld(VellContext& context);
    ~BulletPhysicsWorld() override;

    void releaseSharedData() override;
    // One library step of milliseconds / 1000 seconds (none for 0): tickers, simulation, then the
    // step's collision events, then the moving bodies' write-back to their entities.
    void step(uint64_t milliseconds) override;
    void addTicker(PhysicsTicker* ticker) override;
    void removeTicker(PhysicsTicker* ticker) override;
    // Draws every object's bounding box through the engine's debug lines.
    void debugDraw(Renderer& renderer, const Viewport& viewport) override;
    bool rayTestNearest(const Vector3& from, const Vector3& to, const int16_t* filter,
                        PhysicsRayTestHit* hit) override;
    // Every hit the library reports, in its order (not sorted), at most kMaxRayTestHits.
    void rayTestAll(const Vector3& from, const Vector3& to, const int16_t* filter, PhysicsRayTestHit* hits,
                    int32_t& hitCount) override;

    // The library's world; the first call makes it.
    btDiscreteDynamicsWorld& getDynamicsWorld();
    // True once getDynamicsWorld has made the library's world.
    bool hasDynamicsWorld() const;
    BulletCollisionShapeManager& getShapeManager();
    // Forgets the remembered contact pairs of the body's component, and drops its events not yet
    // delivered, without telling anyone (the component is going away); characters forget it too.
    void removeContactPairs(const BulletBodyData& body);
    // A character is known to the world while its controller lives.
    void addCharacter(BulletCharacterController* character);
    // Also drops the character's events not yet delivered, without telling anyone.
    void removeCharacter(BulletCharacterController* character);
    // Delivered after the step that queued it, in the order queued.
    void queueCharacterEvent(const CharacterTriggerEvent& event);
    // Objects of this world whose component has observers (kept by writeBulletObjectFlags and
    // destroyBulletBodyData): without any, a step walks no contact manifolds.
    void countObservedObjects(int32_t change);
    uint32_t getObservedObjectCount() const;
    uint32_t getTickerCount() const;
    // Pairs that touched in the last step and that an observer of either side was told of.
    uint32_t getContactPairCount() const;
    // Debug lines collected and not yet drawn (empty outside debugDraw).
    uint32_t getDebugLineCount() const;

    struct Data;

private:
    // Tells the triggers what the characters met in the step just made.
    void deliverCharacterEvents();

    std::unique_ptr<Data> data_;
};

}  // namespace vell
