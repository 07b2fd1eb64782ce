/*
 * Holds the parts of the physics world that need no physics library. A ray test record is popped
 * from a free stack, linked into a queue sorted by priority, run in batches through the derived
 * class's ray tests, moved to the done list and then handed to its callback. All of that shares
 * one heap block, which also stores the transforms waiting to be applied and the filter names. A
 * record's state and its list link have to agree, because together they tell which list it must be
 * removed from. The free functions at the end turn filter names or bit strings into 16-bit
 * collision masks.
 */
#include "physics/PhysicsWorld.h"

#include "core/Log.h"
#include "physics/PhysicsRayTestRequest.h"
#include "physics/PhysicsTransformableObject.h"

namespace vell {

namespace {

const char* const kModule = "PhysicsWorld";

}  // namespace

struct PhysicsWorld::RayTestBlock {
    PhysicsRayTestRequest requests[kRayTestPoolSize];
    // The free records; the top (the end) is handed out next.
    PhysicsRayTestRequest* freeStack[kRayTestPoolSize];
    uint32_t freeCount = 0;
    // Kept beside the stack so that a double free is found by one lookup instead of a search.
    bool isFree[kRayTestPoolSize] = {};
    LinkedList<PhysicsRayTestRequest> queue;
    LinkedList<PhysicsRayTestRequest> done;
    PhysicsTransformableObject* pending[kMaxPendingTransforms] = {};
    uint32_t pendingCount = 0;
    HashId filters[kMaxCollisionFilters];
    uint32_t filterCount = 0;

    RayTestBlock() {
        // Pushed from the last to the first, so requests[0] ends on top and is handed out first.
        for (uint32_t i = kRayTestPoolSize; i-- > 0;) push(&requests[i]);
    }
    void push(PhysicsRayTestRequest* request) {
        isFree[request - requests] = true;
        freeStack[freeCount++] = request;
    }
    // The index of a record of the pool; fatal for anything else.
    uint32_t indexOf(const PhysicsRayTestRequest* request) const {
        if (request < requests || request >= requests + kRayTestPoolSize)
            fatal(kModule, "Ray test request is not from this world");
        return static_cast<uint32_t>(request - requests);
    }
};

PhysicsWorld::PhysicsWorld(VellContext& context) : context_(&context), block_(new RayTestBlock()) {}

PhysicsWorld::~PhysicsWorld() { delete block_; }

PhysicsRayTestRequest* PhysicsWorld::allocRayTestRequest() {
    RayTestBlock& b = *block_;
    if (b.freeCount == 0) return nullptr;
    PhysicsRayTestRequest* request = b.freeStack[--b.freeCount];
    b.isFree[request - b.requests] = false;
    request->priority = 0;
    request->filter = -1;
    request->hitCount = 0;
    request->state = RayTestIdle;
    return request;
}

void PhysicsWorld::freeRayTestRequest(PhysicsRayTestRequest* request) {
    RayTestBlock& b = *block_;
    if (b.isFree[b.indexOf(request)]) {
        log(kModule, LogError, "Ray test request freed twice");
        return;
    }
    // A non-null prev means the record is linked; the state then says in which of the two lists.
    // It must be unlinked before the push, or a list would still reach a record that can be handed
    // out again.
    if (request->prev != nullptr) (request->state == RayTestDone ? b.done : b.queue).remove(request);
    request->state = RayTestIdle;
    b.push(request);
}

void PhysicsWorld::queueRayTestRequest(PhysicsRayTestRequest* request) {
    RayTestBlock& b = *block_;
    b.indexOf(request);
    if (request->prev != nullptr) {
        log(kModule, LogError, "Ray test request queued twice");
        return;
    }
    // Walks past equal priorities too, so equals keep their arrival order: with 0, 1, 1, 3 queued,
    // a new 1 goes in just before the 3.
    PhysicsRayTestRequest* position = b.queue.front();
    while (position != nullptr && position->priority <= request->priority) position = b.queue.nextOf(position);
    if (position != nullptr) b.queue.insertBefore(request, position);
    else b.queue.pushBack(request);
    request->state = RayTestQueued;
}

void PhysicsWorld::cancelRayTestRequest(PhysicsRayTestRequest* request) {
    RayTestBlock& b = *block_;
    if (request->prev != nullptr) {
        if (request->state == RayTestQueued) b.queue.remove(request);
        else if (request->state == RayTestDone) b.done.remove(request);
    }
    request->state = RayTestCancelled;
}

void PhysicsWorld::processRayTestRequests() {
    RayTestBlock& b = *block_;
    // With 40 requests queued, 32 are taken now and 8 stay at the front for the next call.
    for (uint32_t taken = 0; taken < kMaxRayTestsPerStep; ++taken) {
        PhysicsRayTestRequest* request = b.queue.front();
        if (request == nullptr) return;
        b.queue.remove(request);
        if (request->state != RayTestQueued) {
            request->state = RayTestIdle;
            continue;
        }
        if (request->nearest) {
            PhysicsRayTestHit hit;
            if (rayTestNearest(request->from, request->to, &request->filter, &hit)) {
                request->hits[0] = hit;
                request->hitCount = 1;
            }
        } else {
            rayTestAll(request->from, request->to, &request->filter, request->hits, request->hitCount);
        }
        b.done.pushBack(request);
        request->state = RayTestDone;
    }
}

void PhysicsWorld::dispatchRayTestResults() {
    RayTestBlock& b = *block_;
    // Reads the front afresh each round, since a callback may free or cancel other finished
    // records. A request queued again from its callback joins the other list, so it cannot prolong
    // this loop.
    while (PhysicsRayTestRequest* request = b.done.front()) {
        b.done.remove(request);
        // The callback may free the record; it is idle either way.
        request->state = RayTestIdle;
        if (request->callback != nullptr) request->callback(request->user, *this, *request);
    }
}

void PhysicsWorld::runPendingUpdates() {
    RayTestBlock& b = *block_;
    for (uint32_t i = 0; i < b.pendingCount; ++i) b.pending[i]->applyPendingTransform();
    b.pendingCount = 0;
}

void PhysicsWorld::addPendingUpdate(PhysicsTransformableObject* object) {
    RayTestBlock& b = *block_;
    if (b.pendingCount == kMaxPendingTransforms) fatal(kModule, "Pending transform queue is full");
    b.pending[b.pendingCount++] = object;
}

void PhysicsWorld::removePendingUpdate(PhysicsTransformableObject* object) {
    RayTestBlock& b = *block_;
    for (uint32_t i = 0; i < b.pendingCount; ++i) {
        if (b.pending[i] == object) {
            // Order is not kept: removing B from A, B, C, D leaves A, D, C.
            b.pending[i] = b.pending[--b.pendingCount];
            return;
        }
    }
}

void PhysicsWorld::setCollisionFilters(const HashId* names, uint32_t count) {
    RayTestBlock& b = *block_;
    b.filterCount = 0;
    // A name's place in the table is its bit, so the order of the names matters and an empty one
    // ends the list.
    for (uint32_t i = 0; i < count && b.filterCount < kMaxCollisionFilters && names[i].hash != 0; ++i)
        b.filters[b.filterCount++] = names[i];
}

uint32_t PhysicsWorld::getCollisionFilterMask(const HashId* names, uint32_t count) const {
    const RayTestBlock& b = *block_;
    uint32_t mask = 0;
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t f = 0; f < b.filterCount; ++f) {
            // The first match wins, so a name listed twice in the table yields only its lower bit.
            if (b.filters[f].hash == names[i].hash) {
                mask |= 1u << f;
                break;
            }
        }
    }
    return mask;
}

uint32_t PhysicsWorld::collisionFilterCount() const { return block_->filterCount; }

uint32_t parseBitMaskString(const char* text) {
    if (text == nullptr || text[0] != 'b' || text[1] == '\0') return 0;
    uint32_t bits = 0;
    for (uint32_t i = 1; text[i] != '\0'; ++i) {
        if (text[i] != '0' && text[i] != '1') return 0;
        // Digits past the 32nd are still checked but set nothing. "b101" sets bits 0 and 2, giving
        // 5.
        if (text[i] == '1' && i - 1 < 32) bits |= 1u << (i - 1);
    }
    return bits;
}

int16_t resolveCollisionFilter(const PhysicsWorld& world, const HashId* names, uint32_t count, bool group) {
    uint32_t bits = 0;
    // A single "b0" parses to 0 and is therefore looked up as a filter name.
    if (count == 0) bits = group ? 0xffffu : 0u;
    else if (count == 1 && parseBitMaskString(names[0].text) != 0) bits = parseBitMaskString(names[0].text);
    else bits = world.getCollisionFilterMask(names, count);
    // 0xffff becomes -1, the value that ray filters treat as accepting everything.
    return static_cast<int16_t>(static_cast<uint16_t>(bits & 0xffffu));
}

}  // namespace vell
