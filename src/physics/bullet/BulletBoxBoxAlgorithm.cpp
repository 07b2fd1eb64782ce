#include "physics/bullet/BulletBoxBoxAlgorithm.h"

#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <LinearMath/btScalar.h>

#include <new>

namespace vell {

namespace {

// A moving rigid body: its pairs with other moving bodies hold a manifold only while touching.
bool waitsForContact(const btCollisionObject& object) {
    return object.getInternalType() == btCollisionObject::CO_RIGID_BODY && !object.isStaticOrKinematicObject();
}

// Notes whether the detector reported a point at all.
struct AnyContact : btDiscreteCollisionDetectorInterface::Result {
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar) override { found = true; }
    bool found = false;
};

// Whether the library's box-box detector reports any contact point for the two boxes where they
// stand (it reports none for boxes apart along any separating axis). The library's algorithm
// runs the same detector on the same transforms, so its manifold is made on the step that puts
// a first point into it.
bool detectorReportsContact(const btCollisionObjectWrapper& body0, const btCollisionObjectWrapper& body1,
                            const btDispatcherInfo& dispatchInfo) {
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformA = body0.getWorldTransform();
    input.m_transformB = body1.getWorldTransform();
    btBoxBoxDetector detector(static_cast<const btBoxShape*>(body0.getCollisionShape()),
                              static_cast<const btBoxShape*>(body1.getCollisionShape()));
    AnyContact contact;
    detector.getClosestPoints(input, contact, dispatchInfo.m_debugDraw);
    return contact.found;
}

}  // namespace

BulletBoxBoxAlgorithm::BulletBoxBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& info,
                                             const btCollisionObjectWrapper* body0,
                                             const btCollisionObjectWrapper* body1)
    : btActivatingCollisionAlgorithm(info, body0, body1) {}

BulletBoxBoxAlgorithm::~BulletBoxBoxAlgorithm() {
    // The library's algorithm gives its manifold back to the dispatcher.
    if (library_ != nullptr) library_->~btBoxBoxCollisionAlgorithm();
}

void BulletBoxBoxAlgorithm::processCollision(const btCollisionObjectWrapper* body0,
                                             const btCollisionObjectWrapper* body1,
                                             const btDispatcherInfo& dispatchInfo, btManifoldResult* result) {
    const bool wait = waitsForContact(*body0->getCollisionObject()) && waitsForContact(*body1->getCollisionObject());
    if (library_ == nullptr) {
        if (wait && !detectorReportsContact(*body0, *body1, dispatchInfo)) return;
        btCollisionAlgorithmConstructionInfo info;
        info.m_dispatcher1 = m_dispatcher;
        // Given no manifold, the library's algorithm takes one of its own from the dispatcher.
        library_ = new (storage_) btBoxBoxCollisionAlgorithm(nullptr, info, body0, body1);
    }
    btPersistentManifold* before = result->getPersistentManifold();
    library_->processCollision(body0, body1, dispatchInfo, result);
    // Boxes that no longer touch have left no point in their manifold: it holds nothing a later
    // contact would find, so it goes back to the dispatcher and the pair waits again.
    const btPersistentManifold* manifold = result->getPersistentManifold();
    if (wait && manifold != before && manifold != nullptr && manifold->getNumContacts() == 0) {
        library_->~btBoxBoxCollisionAlgorithm();
        library_ = nullptr;
        result->setPersistentManifold(before);
    }
}

btScalar BulletBoxBoxAlgorithm::calculateTimeOfImpact(btCollisionObject* body0, btCollisionObject* body1,
                                                      const btDispatcherInfo& dispatchInfo,
                                                      btManifoldResult* result) {
    // The library's box-box algorithm has no time of impact: 1, the whole step.
    return library_ != nullptr ? library_->calculateTimeOfImpact(body0, body1, dispatchInfo, result) : btScalar(1);
}

void BulletBoxBoxAlgorithm::getAllContactManifolds(btManifoldArray& manifolds) {
    if (library_ != nullptr) library_->getAllContactManifolds(manifolds);
}

btCollisionAlgorithm* BulletBoxBoxAlgorithm::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
    const btCollisionObjectWrapper* body1) {
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(static_cast<int>(sizeof(BulletBoxBoxAlgorithm)));
    return new (memory) BulletBoxBoxAlgorithm(info, body0, body1);
}

}  // namespace vell
