#pragma once
// Box-box contacts that hold a contact manifold only while the two boxes touch. The library's own
// box-box algorithm takes one (about 800 bytes, from the heap once the world's pool is used up) as
// soon as the broadphase pairs two boxes and keeps it until the pair leaves the broadphase, so a
// pile of boxes holds one for every pair of neighbours whose bounds overlap, touching or not.
// This one runs the library's box-box detector until it reports a contact, then hands the pair to
// the library's algorithm, which works as always; when a step leaves that algorithm's manifold
// without a point (the boxes parted), the manifold goes back and the pair waits again. An empty
// manifold gives the solver nothing, so bodies collide, rest and sleep as with the library's.
// Only pairs of two moving rigid bodies wait: a pair with a static, kinematic or other object
// keeps the library's algorithm from its first step, as before (a kinematic body wakes the
// sleeping bodies its manifolds reach, touching or not). Frame thread only, like the library's
// world.

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btBoxBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>

namespace vell {

class BulletBoxBoxAlgorithm : public btActivatingCollisionAlgorithm {
public:
    BulletBoxBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                          const btCollisionObjectWrapper* body1);
    ~BulletBoxBoxAlgorithm() override;

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* result) override;
    btScalar calculateTimeOfImpact(btCollisionObject* body0, btCollisionObject* body1,
                                   const btDispatcherInfo& dispatchInfo, btManifoldResult* result) override;
    void getAllContactManifolds(btManifoldArray& manifolds) override;

    // Registered on the dispatcher for box-box pairs; the dispatcher keeps a pointer to it, so it
    // outlives the dispatcher. Takes its algorithms from the dispatcher's pool.
    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override;
    };

    BulletBoxBoxAlgorithm(const BulletBoxBoxAlgorithm&) = delete;
    BulletBoxBoxAlgorithm& operator=(const BulletBoxBoxAlgorithm&) = delete;

private:
    // The library's algorithm lives in place, inside this one: a touching pair costs no second
    // slot of the algorithm pool.
    alignas(btBoxBoxCollisionAlgorithm) unsigned char storage_[sizeof(btBoxBoxCollisionAlgorithm)];
    btBoxBoxCollisionAlgorithm* library_ = nullptr;
};

}  // namespace vell
