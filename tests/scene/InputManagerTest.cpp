/*
 * Drives an InputManager with key, touch and joystick events as a shell would and reads the
 * resulting state back. The manager lives in the small pool of a CoreContext, and the fixture
 * creates both afresh for each test. Most tests feed events, read the state and then call
 * beginFrame, which drops what belongs to one frame (clicks, pressed keys, the change list) and
 * keeps what lasts, such as held keys. Joystick state is instead pulled in through a callback when
 * it is asked for.
 */
#include "TestSupport.h"

#include "core/AllocatorCallbacks.h"
#include "core/CoreContext.h"
#include "core/MemoryPool.h"
#include "scene/InputManager.h"
#include "scene/KeyCodes.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vell;

namespace {

// Granules of the core context's small pool in use.
uint32_t smallGranulesInUse(const CoreContext& core) {
    // Adds up the set bits of the pool's bitmap, one bit for each granule.
    uint32_t used = 0;
    for (uint32_t word : core.smallPool().bitmap) used += static_cast<uint32_t>(__builtin_popcount(word));
    return used;
}

TouchSample sample(int32_t id, float x, float y, int64_t time = 0) { return TouchSample{id, time, x, y}; }

class InputManagerTest : public ::testing::Test {
protected:
    // core_ and input_ have initialisers at their declarations, so the context already exists when
    // this body runs.
    InputManagerTest() {
        // Leave junk where the record will be placed: nothing may rely on zeroed memory.
        const AllocatorCallbacks& small = *core_->smallAllocator();
        void* junk = allocateFrom(small, sizeof(InputManager));
        std::memset(junk, 0xAB, sizeof(InputManager));
        freeTo(small, junk, sizeof(InputManager));
        input_ = InputManager::create(core_);
    }
    // The manager's record lies in the context's pool, so it has to go first. input_ may be null
    // here, since one test destroys it itself.
    ~InputManagerTest() override {
        InputManager::destroy(input_);
        CoreContext::destroy(core_);
    }
    // Gives the ids in slot order, which lets a test see which touch moved into which slot.
    std::vector<int32_t> touchIds() const {
        std::vector<int32_t> ids;
        for (uint32_t i = 0; i < input_->getNumTouches(); ++i) ids.push_back(input_->getTouch(i)->current.id);
        return ids;
    }
    // Copies the change list as it stands; a key that changed twice is in it twice.
    std::vector<uint32_t> changedKeys() const {
        return std::vector<uint32_t>(input_->getChangedKeys(), input_->getChangedKeys() + input_->getNumChangedKeys());
    }

    CoreContext* core_ = CoreContext::create(CoreContextDesc{}, 0);
    InputManager* input_ = nullptr;
};

}  // namespace

TEST_F(InputManagerTest, StartsEmptyInTheSmallPoolAndGoesBackToIt) {
    EXPECT_TRUE(poolContains(core_->smallPool(), kSmallGranuleShift, input_));
    EXPECT_EQ(input_->getNumTouches(), 0u);
    EXPECT_EQ(input_->getNumClicks(), 0u);
    EXPECT_EQ(input_->getNumChangedKeys(), 0u);
    for (uint32_t code = 0; code < kKeyStateCount; ++code)
        ASSERT_FALSE(input_->isKeyDown(code) || input_->isKeyPressed(code)) << code;
    for (uint32_t j = 0; j < kJoystickCount; ++j) {
        EXPECT_FALSE(input_->getJoyState(j)->connected);
        EXPECT_EQ(input_->getJoyState(j)->axisCount, 0u);
    }
    EXPECT_EQ(input_->getMousePosition(), (Vector2{0, 0}));
    EXPECT_EQ(input_->getWheelDelta(), (Vector3{0, 0, 0}));

    // Taken before the destroy: the count must fall by exactly the granules of one record, so
    // nothing else stays behind in the small pool.
    const uint32_t used = smallGranulesInUse(*core_);
    InputManager::destroy(input_);
    // The fixture's destructor destroys input_ again, so the pointer must not outlive its record.
    input_ = nullptr;
    EXPECT_EQ(smallGranulesInUse(*core_), used - poolGranuleCount(sizeof(InputManager), kSmallGranuleShift));

    // A full small pool is fatal.
    const AllocatorCallbacks& small = *core_->smallAllocator();
    // Takes 4096-byte blocks until the allocator returns null. The pointers are kept so that the
    // pool can be emptied again before the context is destroyed.
    std::vector<void*> taken;
    while (void* block = allocateFrom(small, 4096)) taken.push_back(block);
    EXPECT_FATAL(InputManager::create(core_),
                 "Input state allocation failed: " + std::to_string(sizeof(InputManager)) + " bytes");
    for (void* block : taken) freeTo(small, block, 4096);
}

TEST_F(InputManagerTest, KeysChangeWithinAFrameAndSettleAtTheNext) {
    input_->beginFrame();
    input_->setKeyState(KeyA, true);
    input_->setKeyState(KeyA, false);  // pressed and released within the frame
    input_->setKeyState(KeySpace, true);
    input_->setKeyState(KeySpace, true);  // already down: no change
    EXPECT_FALSE(input_->isKeyDown(KeyA));
    // A key counts as pressed once it has come up again, not when it goes down: KeyA has been
    // released, while KeySpace is still held and so is only down.
    EXPECT_TRUE(input_->isKeyPressed(KeyA));
    EXPECT_TRUE(input_->isKeyDown(KeySpace));
    EXPECT_FALSE(input_->isKeyPressed(KeySpace));
    // Each real change adds an entry in order of arrival: KeyA down, KeyA up, KeySpace down. The
    // repeated KeySpace adds none.
    EXPECT_EQ(changedKeys(), (std::vector<uint32_t>{KeyA, KeyA, KeySpace}));

    input_->setMousePosition({0.25f, 0.75f});
    input_->setWheelDelta({0, 1, 0});
    // Clears the pressed state and the change list. Held keys, the mouse position and the wheel
    // delta carry over, so a wheel delta stays until something sets it again.
    input_->beginFrame();
    EXPECT_FALSE(input_->isKeyPressed(KeyA));
    EXPECT_TRUE(input_->isKeyDown(KeySpace));
    EXPECT_EQ(input_->getNumChangedKeys(), 0u);
    EXPECT_EQ(input_->getMousePosition(), (Vector2{0.25f, 0.75f}));
    EXPECT_EQ(input_->getWheelDelta(), (Vector3{0, 1, 0}));

    input_->setKeyState(KeySpace, false);
    // Comes in the same frame as the release, so it is reset and not beginFrame that clears the
    // pressed state and the change list here.
    input_->reset();
    EXPECT_FALSE(input_->isKeyDown(KeySpace) || input_->isKeyPressed(KeySpace));
    EXPECT_EQ(input_->getNumChangedKeys(), 0u);
}

TEST_F(InputManagerTest, ATouchBecomesAClickWithItsTravelledDistance) {
    input_->beginFrame();
    input_->touchBegan(sample(7, 0, 0, 100));
    input_->touchMoved(sample(7, 3, 4, 116));
    // From 0,0 to 3,4 is 5. The end event at 3,8 adds another 4, which gives the 9 below; the
    // straight line from start to end would be only about 8.54. The distance is thus the sum of
    // the steps, the last one included.
    EXPECT_FLOAT_EQ(input_->getTouch(0)->distance, 5.0f);
    input_->touchEnded(sample(7, 3, 8, 132));

    EXPECT_EQ(input_->getNumTouches(), 0u);
    ASSERT_EQ(input_->getNumClicks(), 1u);
    const TouchRecord* click = input_->getClick(0);
    EXPECT_FLOAT_EQ(click->distance, 9.0f);
    EXPECT_EQ(click->first.x, 0.0f);
    EXPECT_EQ(click->first.y, 0.0f);
    EXPECT_EQ(click->first.time, 100);
    EXPECT_EQ(click->current.x, 3.0f);
    EXPECT_EQ(click->current.y, 8.0f);
    EXPECT_EQ(click->current.time, 132);

    // A click can be read only until the next frame begins.
    input_->beginFrame();
    EXPECT_EQ(input_->getNumClicks(), 0u);
}

TEST_F(InputManagerTest, EndingOrCancellingMovesTheLastTouchIntoThePlace) {
    for (int32_t id : {1, 2, 3}) input_->touchBegan(sample(id, 0, 0));
    input_->touchEnded(sample(1, 0, 0));
    // Touch 1 leaves slot 0 and touch 3, the last, fills it; touch 2 stays where it was. Slot
    // numbers are therefore not stable: code that keeps hold of a touch across events needs its
    // id.
    EXPECT_EQ(touchIds(), (std::vector<int32_t>{3, 2}));
    input_->touchCancelled(3);
    EXPECT_EQ(touchIds(), (std::vector<int32_t>{2}));
    EXPECT_EQ(input_->getNumClicks(), 1u);  // a cancelled touch is no click
}

TEST_F(InputManagerTest, EventsOfUnknownTouchesChangeNothing) {
    input_->touchBegan(sample(1, 0.5f, 0.5f));
    input_->touchMoved(sample(9, 1, 1));
    input_->touchEnded(sample(9, 1, 1));
    input_->touchCancelled(9);
    ASSERT_EQ(touchIds(), (std::vector<int32_t>{1}));
    EXPECT_EQ(input_->getTouch(0)->current.x, 0.5f);
    EXPECT_EQ(input_->getTouch(0)->distance, 0.0f);
    EXPECT_EQ(input_->getNumClicks(), 0u);
}

TEST_F(InputManagerTest, ABeganWithAnActiveIdRestartsThatTouch) {
    // A shell that lost an end event must not leave a touch stuck in a slot for good.
    input_->touchBegan(sample(4, 0, 0));
    input_->touchMoved(sample(4, 1, 0));
    input_->touchBegan(sample(4, 5, 5));
    ASSERT_EQ(input_->getNumTouches(), 1u);
    // The restart takes 5,5 as the new start and forgets the distance of 1 travelled before it.
    EXPECT_EQ(input_->getTouch(0)->first.x, 5.0f);
    EXPECT_EQ(input_->getTouch(0)->distance, 0.0f);
}

TEST_F(InputManagerTest, InputPastACapacityIsDropped) {
    // The newest are the ones dropped: ids 0 to 31 get slots and 32 to 39 don't, which is why
    // ending only 0 to 31 below leaves no touch.
    for (int32_t id = 0; id < 40; ++id) input_->touchBegan(sample(id, 0, 0));
    EXPECT_EQ(input_->getNumTouches(), kMaxTouches);
    EXPECT_EQ(input_->getTouch(kMaxTouches), nullptr);

    // 32 touches end, are begun again and end again: 64 ends in one frame keep 32 clicks.
    for (int round = 0; round < 2; ++round)
        for (int32_t id = 0; id < 32; ++id) {
            if (round == 1) input_->touchBegan(sample(id, 0, 0));
            input_->touchEnded(sample(id, 1, 0));
        }
    EXPECT_EQ(input_->getNumTouches(), 0u);
    EXPECT_EQ(input_->getNumClicks(), kMaxClicks);
    EXPECT_EQ(input_->getClick(kMaxClicks), nullptr);

    // Even rounds press and odd ones release, so every call is a real change. The last, number
    // 1099, is a release, hence the key is up at the end although the list filled up long before.
    for (uint32_t i = 0; i < 1100; ++i) input_->setKeyState(KeyA + 1, i % 2 == 0);
    EXPECT_EQ(input_->getNumChangedKeys(), kMaxChangedKeys);
    EXPECT_FALSE(input_->isKeyDown(KeyA + 1));  // the state itself still follows

    test::LogCapture capture;
    // A refused code must also be harmless to read back, up to the largest 32-bit value.
    for (uint32_t code : {256u, 1000u, 0xFFFFFFFFu}) {
        input_->setKeyState(code, true);
        EXPECT_FALSE(input_->isKeyDown(code));
    }
    EXPECT_TRUE(capture.contains("InputManager", "Key code out of range: 256"));
    EXPECT_EQ(input_->getJoyState(kJoystickCount), nullptr);
    input_->updateJoyState(kJoystickCount);
}

TEST_F(InputManagerTest, UnnamedKeyCodesSettleLikeNamedOnes) {
    // The key table names codes 0 to 86 only, but the state covers more codes than have names, and
    // 200 is one of them.
    input_->setKeyState(200, true);
    input_->setKeyState(200, false);
    EXPECT_TRUE(input_->isKeyPressed(200));
    input_->beginFrame();
    EXPECT_FALSE(input_->isKeyPressed(200));
}

TEST_F(InputManagerTest, JoysticksAreRefreshedThroughTheCallback) {
    input_->updateJoyState(0);  // no callback yet: nothing happens
    EXPECT_FALSE(input_->getJoyState(0)->connected);

    struct Calls {
        std::vector<uint32_t> indices;
    } calls;
    // The first argument comes back as user, so calls must stay alive as long as the callback may
    // run. The callback fills the manager's state in place.
    input_->setJoystickCallback(&calls, [](void* user, uint32_t index, JoystickState* state) {
        static_cast<Calls*>(user)->indices.push_back(index);
        state->connected = true;
        state->buttonCount = 2;
        state->buttons[1] = 1;
        state->axisCount = 1;
        state->axes[0] = -0.5f;
    });
    // Refreshes the one joystick asked for: the callback runs once with index 3, and joystick 2
    // stays unconnected.
    input_->updateJoyState(3);
    EXPECT_EQ(calls.indices, (std::vector<uint32_t>{3}));
    const JoystickState* state = input_->getJoyState(3);
    EXPECT_TRUE(state->connected);
    EXPECT_EQ(state->buttons[1], 1);
    EXPECT_EQ(state->axes[0], -0.5f);
    EXPECT_FALSE(input_->getJoyState(2)->connected);
}
