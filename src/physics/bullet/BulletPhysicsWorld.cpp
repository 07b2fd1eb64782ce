#include "physics/bullet/BulletPhysicsWorld.h"

#include "core/math/Vector4.h"
#include "physics/PhysicsRayTestRequest.h"
#include "physics/PhysicsTicker.h"
#include "physics/bullet/BulletBodyData.h"
#include "physics/bullet/BulletBoxBoxAlgorithm.h"
#include "physics/bullet/BulletCharacterController.h"
#include "physics/bullet/BulletCollisionShapeManager.h"
#include "physics/bullet/BulletConversions.h"
#include "physics/bullet/CollisionComponent.h"
#include "physics/bullet/DebugLineRenderer.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <set>
#include <unordered_map>
#include <vector>

namespace vell {

namespace {

BulletBodyData* bodyOf(const btCollisionObject* object) {
    return object != nullptr ? static_cast<BulletBodyData*>(object->getUserPointer()) : nullptr;
}

// Every debug line is drawn with alpha 1; only bounding boxes are drawn.
class MyDebugDraw : public btIDebugDraw {
public:
    explicit MyDebugDraw(VellContext& context) : lines(context) {}

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override {
        lines.addLine(toVector3(from), toVector3(to), Vector4{colour.x(), colour.y(), colour.z(), 1.0f});
    }
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int) override {}
    int getDebugMode() const override { return DBG_DrawAabb; }

    DebugLineRenderer lines;
};

// An object is tested when it passes the ray's filter, belongs to a component and that component
// lets rays hit it.
bool rayAccepts(const btBroadphaseProxy* proxy, int16_t filter) {
    if (filter != -1 && (proxy->m_collisionFilterGroup & filter) == 0) return false;
    const BulletBodyData* body = bodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return body != nullptr && body->component->isRayCastEnabled();
}

class MyNearestRayResultCallback : public btCollisionWorld::ClosestRayResultCallback {
public:
    MyNearestRayResultCallback(const btVector3& from, const btVector3& to, int16_t filter)
        : ClosestRayResultCallback(from, to), filter_(filter) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override { return rayAccepts(proxy, filter_); }

private:
    int16_t filter_;
};

class MyRayResultCallback : public btCollisionWorld::RayResultCallback {
public:
    MyRayResultCallback(const Vector3& from, const Vector3& to, int16_t filter, PhysicsRayTestHit* hits,
                        int32_t& count)
        : from_(from), to_(to), filter_(filter), hits_(hits), count_(count) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override { return rayAccepts(proxy, filter_); }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
        const BulletBodyData* body = bodyOf(result.m_collisionObject);
        if (body != nullptr && count_ >= 0 && count_ < static_cast<int32_t>(kMaxRayTestHits)) {
            const float f = result.m_hitFraction;
            const btTransform& transform = result.m_collisionObject->getWorldTransform();
            const Vector3 point = from_ * (1.0f - f) + to_ * f;
            const btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                        : transform.getBasis() * result.m_hitNormalLocal;
            PhysicsRayTestHit& hit = hits_[count_++];
            hit.entity = body->entity;
            hit.fraction = f;
            hit.hitPoint = point;
            hit.hitNormal = toVector3(normal);
            hit.localHitPoint = toVector3(transform.invXform(toBt(point)));
        }
        // The ray is not shortened: farther triangles of the same mesh and farther objects are
        // reported as well.
        return m_closestHitFraction;
    }

private:
    Vector3 from_;
    Vector3 to_;
    int16_t filter_;
    PhysicsRayTestHit* hits_;
    int32_t& count_;
};

// A pair of components, the same whichever the library names first.
struct PairKey {
    const CollisionComponent* low;
    const CollisionComponent* high;
    bool operator==(const PairKey& other) const { return low == other.low && high == other.high; }
};
PairKey pairKey(const CollisionComponent* a, const CollisionComponent* b) { return a < b ? PairKey{a, b} : PairKey{b, a}; }
struct PairKeyHash {
    size_t operator()(const PairKey& key) const {
        const auto a = reinterpret_cast<uintptr_t>(key.low), b = reinterpret_cast<uintptr_t>(key.high);
        return std::hash<uintptr_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};

// A remembered touching pair, first and second in the order the library paired them.
struct ContactPair {
    CollisionComponent* first;
    CollisionComponent* second;
    uint64_t lastSeenStep;
};

// An event found during the manifold walk, delivered once the walk is over.
struct CollisionEvent {
    enum Kind : uint8_t { Contact, Enter, Collision, Leave };
    Kind kind;
    CollisionComponent* own;  // null once dropped
    CollisionComponent* other;
    Vector3 pointOnOwn;
    Vector3 pointOnOther;
    Vector3 normalOnOther;
    float impulsePerSecond;
};

// The library's world with its pools (a few MiB), made when the first object needs it.
struct Simulation {
    // Accepts a pair when the groups and masks agree and, for two components, when they agree. It
    // runs for every overlapping pair of a moved object each step, so it reads the components'
    // filter flags from the objects' user indices rather than their properties.
    struct CollisionFilterCallback : btOverlapFilterCallback {
        bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override {
            const bool groups = (proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) != 0 ||
                                (proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) != 0;
            if (!groups) return false;
            const int a = static_cast<const btCollisionObject*>(proxy0->m_clientObject)->getUserIndex();
            const int b = static_cast<const btCollisionObject*>(proxy1->m_clientObject)->getUserIndex();
            if (a < 0 || b < 0) return true;
            return CollisionComponent::shouldCollide(a, b);
        }
    };

    Simulation()
        : configuration(constructionInfo()), dispatcher(&configuration),
          dynamicsWorld(&dispatcher, &broadphase, &solver, &configuration) {}

    static btDefaultCollisionConstructionInfo constructionInfo() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = kPersistentManifoldPoolSize;
        info.m_defaultMaxCollisionAlgorithmPoolSize = kCollisionAlgorithmPoolSize;
        info.m_customCollisionAlgorithmMaxElementSize = static_cast<int>(sizeof(BulletBoxBoxAlgorithm));
        info.m_useEpaPenetrationAlgorithm = 1;
        return info;
    }

    // Declared first so that they outlive the pair cache and the dispatcher they are installed on.
    // One ghost-pair callback serves every character: one per controller would leave the cache
    // pointing at a freed callback once its controller went.
    CollisionFilterCallback filterCallback;
    btGhostPairCallback ghostPairCallback;
    BulletBoxBoxAlgorithm::CreateFunc boxBoxCreateFunc;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dynamicsWorld;
};

}  // namespace

struct BulletPhysicsWorld::Data {
    explicit Data(VellContext& context) : debugDraw(context) {}

    // The library's world, made on first use.
    btDiscreteDynamicsWorld& dynamicsWorld() {
        if (simulation == nullptr) makeSimulation();
        return simulation->dynamicsWorld;
    }

    void makeSimulation() {
        simulation = std::make_unique<Simulation>();
        Simulation& s = *simulation;
        btGImpactCollisionAlgorithm::registerAlgorithm(&s.dispatcher);
        // A box pair takes a contact manifold once its boxes touch, not once their bounds meet.
        s.dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &s.boxBoxCreateFunc);
        s.dynamicsWorld.setDebugDrawer(&debugDraw);
        s.dynamicsWorld.setGravity(btVector3(0.0f, 0.0f, -kDefaultGravity));
        s.dynamicsWorld.setInternalTickCallback(&Data::preTick, this, true);
        s.dynamicsWorld.setInternalTickCallback(&Data::postTick, this, false);
        s.broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&s.filterCallback);
        s.broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&s.ghostPairCallback);
        events.reserve(256);
        pairs.reserve(1024);
        characterEvents.reserve(64);
    }

    static void preTick(btDynamicsWorld* world, btScalar) {
        Data& d = *static_cast<Data*>(world->getWorldUserInfo());
        for (PhysicsTicker* ticker : d.tickers) ticker->tick(d.stepLength);
    }

    static void postTick(btDynamicsWorld* world, btScalar) { static_cast<Data*>(world->getWorldUserInfo())->collectAndDeliverEvents(); }

    // Only pairs with an observer on either side are remembered and only their events built; a
    // contact point goes to the first component alone, so it is built when that one has observers.
    // Whether a side is observed is read from its object's flags; with no observed object in the
    // world no manifold is walked (and every remembered pair leaves, as the walk would find).
    void collectAndDeliverEvents() {
        ++stepCount;
        events.clear();
        const btCollisionDispatcher& dispatcher = simulation->dispatcher;
        const int manifolds = observedObjects != 0 ? dispatcher.getNumManifolds() : 0;
        for (int i = 0; i < manifolds; ++i) {
            const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
            if (manifold->getNumContacts() == 0) continue;
            const int32_t flagsA = manifold->getBody0()->getUserIndex();
            const int32_t flagsB = manifold->getBody1()->getUserIndex();
            // An object of no component keeps the library's -1.
            if (flagsA < 0 || flagsB < 0) continue;
            const bool aListens = (flagsA & CollisionComponent::ObjectObserved) != 0;
            if (!aListens && (flagsB & CollisionComponent::ObjectObserved) == 0) continue;
            const BulletBodyData* bodyA = bodyOf(manifold->getBody0());
            const BulletBodyData* bodyB = bodyOf(manifold->getBody1());
            if (bodyA == nullptr || bodyB == nullptr) continue;
            CollisionComponent* a = bodyA->component;
            CollisionComponent* b = bodyB->component;
            if (!a->isCollisionsEnabled() || !b->isCollisionsEnabled()) continue;
            bool touching = false;
            for (int j = 0; j < manifold->getNumContacts(); ++j) {
                const btManifoldPoint& point = manifold->getContactPoint(j);
                if (!(point.getDistance() < 0.0f)) continue;
                touching = true;
                if (!aListens) break;
                events.push_back({CollisionEvent::Contact, a, b, toVector3(point.getPositionWorldOnA()),
                                  toVector3(point.getPositionWorldOnB()), toVector3(point.m_normalWorldOnB),
                                  point.getAppliedImpulse() / stepLength});
            }
            if (!touching) continue;
            auto [entry, isNew] = pairs.try_emplace(pairKey(a, b), ContactPair{a, b, stepCount});
            entry->second.lastSeenStep = stepCount;
            const CollisionEvent::Kind kind = isNew ? CollisionEvent::Enter : CollisionEvent::Collision;
            events.push_back({kind, a, b, {}, {}, {}, 0.0f});
            events.push_back({kind, b, a, {}, {}, {}, 0.0f});
        }
        for (auto it = pairs.begin(); it != pairs.end();) {
            if (it->second.lastSeenStep == stepCount) {
                ++it;
                continue;
            }
            events.push_back({CollisionEvent::Leave, it->second.first, it->second.second, {}, {}, {}, 0.0f});
            events.push_back({CollisionEvent::Leave, it->second.second, it->second.first, {}, {}, {}, 0.0f});
            it = pairs.erase(it);
        }
        // Observers may unregister components (their own or others'), which drops their events
        // from the list; the manifolds are no longer being walked.
        for (size_t i = 0; i < events.size(); ++i) {
            const CollisionEvent e = events[i];
            if (e.own == nullptr) continue;
            switch (e.kind) {
                case CollisionEvent::Contact:
                    e.own->notifyContactPoint(e.other, e.pointOnOwn, e.pointOnOther, e.normalOnOther,
                                              e.impulsePerSecond);
                    break;
                case CollisionEvent::Enter: e.own->notifyCollision(e.other, true); break;
                case CollisionEvent::Collision: e.own->notifyCollision(e.other, false); break;
                case CollisionEvent::Leave: e.own->notifyLeave(e.other); break;
            }
        }
        events.clear();
    }

    std::set<PhysicsTicker*> tickers;
    BulletCollisionShapeManager shapeManager;
    MyDebugDraw debugDraw;
    std::unordered_map<PairKey, ContactPair, PairKeyHash> pairs;
    std::vector<CollisionEvent> events;
    std::vector<BulletCharacterController*> characters;
    std::vector<CharacterTriggerEvent> characterEvents;
    uint64_t stepCount = 0;
    uint32_t observedObjects = 0;
    float stepLength = 0.0f;
    // Declared last: the library's world goes first, while what it points at still stands.
    std::unique_ptr<Simulation> simulation;
};

BulletPhysicsWorld::BulletPhysicsWorld(VellContext& context)
    : PhysicsWorld(context), data_(std::make_unique<Data>(context)) {}

BulletPhysicsWorld::~BulletPhysicsWorld() = default;

void BulletPhysicsWorld::releaseSharedData() {}

void BulletPhysicsWorld::step(uint64_t milliseconds) {
    Data& d = *data_;
    const float dt = static_cast<float>(milliseconds) / 1000.0f;
    d.stepLength = dt;
    // The library would still write the moving bodies back for an empty step. A world that no
    // object has needed has nothing to step.
    if (dt < FLT_EPSILON || d.simulation == nullptr) return;
    d.simulation->dynamicsWorld.stepSimulation(dt, 0, dt);
    deliverCharacterEvents();
}

// After the step: a trigger's script may remove triggers and characters, which drops their events
// from the list; nothing adds to it meanwhile.
void BulletPhysicsWorld::deliverCharacterEvents() {
    std::vector<CharacterTriggerEvent>& events = data_->characterEvents;
    for (size_t i = 0; i < events.size(); ++i) {
        const CharacterTriggerEvent e = events[i];
        if (e.trigger == nullptr) continue;
        switch (e.kind) {
            case CharacterTriggerEvent::Contact:
                e.trigger->notifyContactPoint(e.characterEntity, e.pointOnTrigger, e.pointOnCharacter,
                                              e.normalOnCharacter, 0.0f);
                break;
            case CharacterTriggerEvent::Enter: e.trigger->notifyCollision(e.characterEntity, true); break;
            case CharacterTriggerEvent::Collision: e.trigger->notifyCollision(e.characterEntity, false); break;
            case CharacterTriggerEvent::Leave: e.trigger->notifyLeave(e.characterEntity); break;
        }
    }
    events.clear();
}

void BulletPhysicsWorld::addTicker(PhysicsTicker* ticker) { data_->tickers.insert(ticker); }

void BulletPhysicsWorld::removeTicker(PhysicsTicker* ticker) { data_->tickers.erase(ticker); }

void BulletPhysicsWorld::debugDraw(Renderer& renderer, const Viewport& viewport) {
    Data& d = *data_;
    if (d.simulation == nullptr) return;
    d.simulation->dynamicsWorld.debugDrawWorld();
    if (!d.debugDraw.lines.lines().empty()) d.debugDraw.lines.draw(renderer, viewport);
    d.debugDraw.lines.clear();
}

bool BulletPhysicsWorld::rayTestNearest(const Vector3& from, const Vector3& to, const int16_t* filter,
                                        PhysicsRayTestHit* hit) {
    if (data_->simulation == nullptr) return false;
    const btVector3 a = toBt(from), b = toBt(to);
    MyNearestRayResultCallback callback(a, b, filter != nullptr ? *filter : int16_t{-1});
    data_->simulation->dynamicsWorld.rayTest(a, b, callback);
    const BulletBodyData* body = bodyOf(callback.m_collisionObject);
    if (!callback.hasHit() || body == nullptr) return false;
    hit->entity = body->entity;
    hit->fraction = callback.m_closestHitFraction;
    hit->hitPoint = toVector3(callback.m_hitPointWorld);
    hit->hitNormal = toVector3(callback.m_hitNormalWorld);
    hit->localHitPoint = toVector3(callback.m_collisionObject->getWorldTransform().invXform(callback.m_hitPointWorld));
    return true;
}

void BulletPhysicsWorld::rayTestAll(const Vector3& from, const Vector3& to, const int16_t* filter,
                                    PhysicsRayTestHit* hits, int32_t& hitCount) {
    if (data_->simulation == nullptr) return;
    MyRayResultCallback callback(from, to, filter != nullptr ? *filter : int16_t{-1}, hits, hitCount);
    data_->simulation->dynamicsWorld.rayTest(toBt(from), toBt(to), callback);
}

btDiscreteDynamicsWorld& BulletPhysicsWorld::getDynamicsWorld() { return data_->dynamicsWorld(); }

bool BulletPhysicsWorld::hasDynamicsWorld() const { return data_->simulation != nullptr; }

BulletCollisionShapeManager& BulletPhysicsWorld::getShapeManager() { return data_->shapeManager; }

void BulletPhysicsWorld::removeContactPairs(const BulletBodyData& body) {
    Data& d = *data_;
    const CollisionComponent* component = body.component;
    for (auto it = d.pairs.begin(); it != d.pairs.end();) {
        if (it->second.first == component || it->second.second == component) it = d.pairs.erase(it);
        else ++it;
    }
    for (CollisionEvent& e : d.events)
        if (e.own == component || e.other == component) e.own = nullptr;
    for (BulletCharacterController* character : d.characters) character->forgetTrigger(component);
    for (CharacterTriggerEvent& e : d.characterEvents)
        if (e.trigger == component) e.trigger = nullptr;
}

void BulletPhysicsWorld::addCharacter(BulletCharacterController* character) { data_->characters.push_back(character); }

void BulletPhysicsWorld::removeCharacter(BulletCharacterController* character) {
    Data& d = *data_;
    auto it = std::find(d.characters.begin(), d.characters.end(), character);
    if (it != d.characters.end()) d.characters.erase(it);
    for (CharacterTriggerEvent& e : d.characterEvents)
        if (e.character == character) e.trigger = nullptr;
}

void BulletPhysicsWorld::queueCharacterEvent(const CharacterTriggerEvent& event) {
    data_->characterEvents.push_back(event);
}

void BulletPhysicsWorld::countObservedObjects(int32_t change) {
    data_->observedObjects = static_cast<uint32_t>(static_cast<int32_t>(data_->observedObjects) + change);
}

uint32_t BulletPhysicsWorld::getObservedObjectCount() const { return data_->observedObjects; }

uint32_t BulletPhysicsWorld::getTickerCount() const { return static_cast<uint32_t>(data_->tickers.size()); }

uint32_t BulletPhysicsWorld::getContactPairCount() const { return static_cast<uint32_t>(data_->pairs.size()); }

uint32_t BulletPhysicsWorld::getDebugLineCount() const {
    return static_cast<uint32_t>(data_->debugDraw.lines.lines().size());
}

}  // namespace vell
