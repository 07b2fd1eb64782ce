// The skeletal animation in a real world built from entity documents: a character with a
// "skeleton" child whose bone plays the "walk" fixture's "hip" channel, and a script component
// whose twin records the "animationEvent" calls. Every frame of 0-30 and 40-50 carries the event
// number frame + 1, so the delivered numbers name the frames passed.

#include "AnimationTestSupport.h"

#include <sstream>

namespace vell::test {

namespace {

// Plays animations on a small skeleton and checks the play time, the events sent to the script,
// the bone poses and the logged errors. A test builds a character from a JSON document, starts an
// animation with changeAnimation and advances the world by fixed steps. The script context records
// each event call as text, and the fixture turns that text back into numbers. Reading the numbers
// also empties the record, so tests read once to discard old events and again to check the new
// ones.
constexpr float kFrequency = 30.0f;

// Searches the message text of all records, whatever their source, and accepts a match anywhere in
// the message.
bool mentions(const LogCapture& capture, const std::string& text) {
    for (const LogRecord& r : capture.records())
        if (r.message.find(text) != std::string::npos) return true;
    return false;
}

// Gives "0,1;1,2;" and so on up to "50,51", each pair being a frame and its number. Frames 31 to
// 39 get events too, although they lie in neither default animation.
std::string everyFrameEvent() {
    std::ostringstream events;
    for (int frame = 0; frame <= 50; ++frame) events << (frame ? ";" : "") << frame << "," << frame + 1;
    return events.str();
}

// The character; extra is appended to the skeletal component's attributes.
std::string character(const std::string& extra = "", const char* ids = "run;idle", const char* frames = "0,30;40,50") {
    // The extra text follows the default attributes and must begin with a comma. Tests use it to
    // repeat an attribute, such as "animation-freq", and rely on the later value replacing the
    // default. Both bones play the same channel; the knee sits below the hip, so collecting it
    // takes a descent of more than one level.
    return R"({"entity": {"id": "character", "component": {"type": "spatial"},
        "component": {"type": "script"},
        "component": {"type": "skeletal-animation", "skeleton-root": "skeleton", "animation-ids": ")" +
           std::string(ids) + R"(", "animation-frames": ")" + frames + R"(", "animation-events": ")" +
           everyFrameEvent() + R"(", "animation-freq": 30)" + extra + R"(},
        "entity": {"id": "skeleton", "component": {"type": "spatial"},
            "entity": {"id": "hip", "component": {"type": "spatial"},
                "component": {"type": "spatial-animation", "animation-asset": "walk", "channel-name": "hip"},
                "entity": {"id": "knee", "component": {"type": "spatial"},
                    "component": {"type": "spatial-animation", "animation-asset": "walk", "channel-name": "hip"}}}}}})";
}

class SkeletalAnimationTest : public AnimationWorld {
protected:
    SkeletalAnimationTest() {
        // The same world, with a script context whose twins define "animationEvent".
        scripts.methods = {"animationEvent"};
        // The base class has already set up a world without this script context. It is shut down
        // and freed before its pointer is overwritten, and the script methods are set before the
        // new world is initialised.
        world->shutdown();
        World::free(world);
        world = World::create();
        WorldSetup setup;
        setup.services = &services;
        setup.scripts = &scripts;
        setup.renderManagers = &createRenderManager;
        EXPECT_TRUE(world->init(setup));
    }
    // The members of this class are destroyed before the base destructor runs. The world was given
    // a pointer to scripts, so it is shut down here, while scripts still exists.
    ~SkeletalAnimationTest() override { world->shutdown(); }

    // Loads the character and gives its script component a twin.
    SkeletalAnimationComponent* build(const std::string& document, bool constructed = true) {
        root = load(document, constructed);
        if (root == nullptr) return nullptr;
        Component* script = root->getComponentByType(hashName("script"));
        EXPECT_TRUE(script != nullptr && script->createScriptObject());
        // Calls recorded while loading and creating the twin are dropped, so the first delivered()
        // returns only what the test itself caused.
        scripts.events.clear();
        return component<SkeletalAnimationComponent>(root);
    }
    float stepSeconds() const { return static_cast<float>(world->getFixedStepMs()) / 1000.0f; }
    // A playback rate that moves the play time by frames frames in one step.
    void framesPerStep(SkeletalAnimationComponent* skeletal, float frames) {
        // One step should move the time by frames / 30 seconds, and the rate is that span divided
        // by the step's length. With a step of 20 ms, 5 frames would need 5 / 30 / 0.02, about
        // 8.33. A negative count gives a negative rate and plays backwards.
        skeletal->getMutableProperties().mutableValue(SkeletalAnimationComponent::PlaybackRateProperty).floatValue =
            frames / kFrequency / stepSeconds();
    }
    // The event numbers delivered since the last call.
    std::vector<int> delivered() {
        std::vector<int> numbers;
        // A record such as "push 29" holds its number after the five characters of the prefix.
        // Other records are skipped here and cleared with the rest.
        for (const std::string& e : scripts.events)
            if (e.rfind("push ", 0) == 0) numbers.push_back(static_cast<int>(std::stod(e.substr(5))));
        scripts.events.clear();
        return numbers;
    }
    static int frameOf(float time) { return static_cast<int>(time * kFrequency + 0.5f); }
    // Starts "run" (frames 0-30) at a frame.
    void startAt(SkeletalAnimationComponent* skeletal, int frame, bool loop = true, const char* id = "run",
                 float begin = 0.0f, float end = 30.0f) {
        // The start is passed as a fraction of the range: frame 22 of 0-30 becomes 22 / 30, about
        // 0.733. For another animation, begin and end must match its own range or the start frame
        // is wrong. Blend time 0 makes the change immediate.
        skeletal->changeAnimation(HashId(id), loop, (static_cast<float>(frame) - begin) / (end - begin), 0.0f);
    }

    FakeScriptContext scripts;
    Entity* root = nullptr;
};

using Numbers = std::vector<int>;

TEST_F(SkeletalAnimationTest, BuildsItsTablesAndCollectsTheSkeletonDepthFirst) {
    SkeletalAnimationComponent* skeletal = build(character());
    ASSERT_NE(skeletal, nullptr);
    ASSERT_EQ(skeletal->getAnimationCount(), 2u);
    const auto* idle = skeletal->getAnimation(1);
    EXPECT_EQ(idle->id.hash, hashName("idle"));
    EXPECT_EQ(idle->beginFrame, 40u);
    EXPECT_EQ(idle->endFrame, 50u);
    EXPECT_FLOAT_EQ(idle->beginTime, 40.0f / 30.0f);
    // Frames 0 to 50 make 51 entries, with the gap between the two animations included.
    EXPECT_EQ(skeletal->getFrameCount(), 51u);
    EXPECT_EQ(skeletal->getSpatialAnimationCount(), 2u);
    // Nothing plays until an animation is chosen.
    steps(3);
    EXPECT_FALSE(skeletal->isCurrentAnimation(HashId("run")));
    EXPECT_TRUE(delivered().empty());
}

TEST_F(SkeletalAnimationTest, DeliversTheFramesPassedInTheDirectionOfPlay) {
    struct Case {
        const char* name;
        int start;
        float framesPerStep;
        Numbers expected;
        bool looped;
    };
    // The start frame is never delivered, but the frame reached is. From 28, five frames lead to
    // 33, which wraps to 33 - 30 = 3. Frames 30 and 0 are the same moment of the loop, yet both
    // are delivered, so five frames of movement give six events. Backwards, 3 - 5 = -2 wraps to
    // 28, and 0 and 30 are again both passed.
    const Case cases[] = {
        {"forward wrap", 28, 5.0f, {29, 30, 0, 1, 2, 3}, true},
        {"first step skips the begin frame", 0, 5.0f, {1, 2, 3, 4, 5}, false},
        {"one frame back", 20, -1.0f, {19}, false},
        {"backwards", 20, -5.0f, {19, 18, 17, 16, 15}, false},
        {"backward wrap", 3, -5.0f, {2, 1, 0, 30, 29, 28}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletalAnimationComponent* skeletal = build(character());
        framesPerStep(skeletal, c.framesPerStep);
        startAt(skeletal, c.start);
        steps(1);
        Numbers frames;
        // Event numbers are frame + 1, so one is taken off to compare frames.
        for (int number : delivered()) frames.push_back(number - 1);
        EXPECT_EQ(frames, c.expected);
        EXPECT_EQ(skeletal->isLooping(), c.looped);
        EXPECT_FALSE(skeletal->isAtEnd());
        root->detach();
    }
}

TEST_F(SkeletalAnimationTest, LoopsOnlyInTheWrappingStepAndParksAtTheEnd) {
    SkeletalAnimationComponent* skeletal = build(character());
    framesPerStep(skeletal, 5.0f);
    startAt(skeletal, 22);
    std::vector<bool> looping;
    for (int i = 0; i < 4; ++i) {  // 27, 32 → 2 (wrapped), 7, 12
        steps(1);
        looping.push_back(skeletal->isLooping());
        EXPECT_FALSE(skeletal->isAtEnd());
    }
    EXPECT_EQ(looping, (std::vector<bool>{false, true, false, false}));

    // Without loop the time parks at the end: at end in every later step, never looping, and the
    // end frame's event arrives once.
    startAt(skeletal, 22, false);
    // Discards the events of the looping run above, which would otherwise mix with those of the
    // run that parks.
    delivered();
    for (int i = 0; i < 5; ++i) {
        steps(1);
        // The first step reaches frame 27. The second would reach 32 and is held at 30, so the end
        // is reported from i = 1 on.
        EXPECT_EQ(skeletal->isAtEnd(), i >= 1) << i;
        EXPECT_FALSE(skeletal->isLooping());
    }
    EXPECT_EQ(delivered(), (Numbers{24, 25, 26, 27, 28, 29, 30, 31}));  // frames 23 to 30
    // Frame 30 at 30 frames a second is exactly one second.
    EXPECT_FLOAT_EQ(skeletal->getCurrentTime(), 1.0f);
}

TEST_F(SkeletalAnimationTest, StartFractionPicksTheTimeInTheRange) {
    SkeletalAnimationComponent* skeletal = build(character());
    // The fraction is applied within frames 40 to 50: 0.5 gives frame 45, or 1.5 seconds. NaN
    // counts as the start of the range.
    const struct {
        float fraction;
        float time;
    } cases[] = {{0.0f, 40.0f / 30.0f}, {1.0f, 50.0f / 30.0f}, {0.5f, 45.0f / 30.0f}, {NAN, 40.0f / 30.0f}};
    for (const auto& c : cases) {
        skeletal->changeAnimation(HashId("idle"), true, c.fraction, 0.0f);
        EXPECT_FLOAT_EQ(skeletal->getCurrentTime(), c.time) << c.fraction;
        EXPECT_TRUE(skeletal->isCurrentAnimation(HashId("idle")));
        // An id written as # and the decimal hash must match the same animation as its name.
        EXPECT_TRUE(skeletal->isCurrentAnimation(HashId(("#" + std::to_string(hashName("idle"))).c_str())));
    }
    // A NaN start plays from the beginning: the bones stay finite.
    steps(2);
    const Vector3 p = child(child(root, "skeleton"), "hip")->getSpatial()->getLocalPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

TEST_F(SkeletalAnimationTest, TheLaterOfTwoEventsOnAFrameTakesEffect) {
    // The step passes frames 1 to 5, of which only frame 3 has events, and 9 replaces 7. Frames 99
    // and -1 lie outside the table and must be ignored without spoiling the other entries.
    SkeletalAnimationComponent* skeletal = build(character(R"(, "animation-events": "3,7;3,9;99,5;-1,5")"));
    framesPerStep(skeletal, 5.0f);
    startAt(skeletal, 0);
    steps(1);
    EXPECT_EQ(delivered(), (Numbers{9}));
}

TEST_F(SkeletalAnimationTest, CrossFadesFromTheFrozenPoseToTheAdvancingTarget) {
    SkeletalAnimationComponent* skeletal = build(character("", "run;idle", "0,30;0,60"));
    Entity* hip = child(child(root, "skeleton"), "hip");
    startAt(skeletal, 0);
    steps(1);
    delivered();
    const float frozen = skeletal->getCurrentTime();
    // Nine and a half steps place the end of the fade clearly between the ninth and tenth step, so
    // rounding in the summed step times cannot move it to another step.
    const float blend = 9.5f * stepSeconds();
    skeletal->changeAnimation(HashId("idle"), true, 0.5f, blend);
    float previousX = hip->getSpatial()->getLocalPosition().x;
    for (int i = 1; i < 10; ++i) {
        steps(1);
        // During the fade the old animation stays the current one with its time standing still;
        // only the target time advances.
        EXPECT_FALSE(skeletal->isCurrentAnimation(HashId("idle")));
        EXPECT_TRUE(skeletal->isCurrentAnimation(HashId("run")));
        EXPECT_FALSE(skeletal->isLooping());
        EXPECT_FALSE(skeletal->isAtEnd());
        EXPECT_FLOAT_EQ(skeletal->getCurrentTime(), frozen);
        // The target (key time 30 on) moves x from 0 towards 4; the weight grows each step.
        const float x = hip->getSpatial()->getLocalPosition().x;
        EXPECT_GT(x, previousX) << i;
        previousX = x;
        if (i == 5) {
            // The same fade again goes on.
            const float target = skeletal->getTargetTime();
            // The start fraction differs on purpose: a restarted fade would move the target time
            // back to 0, while a continued one leaves it as it was.
            skeletal->changeAnimation(HashId("idle"), true, 0.0f, blend);
            EXPECT_FLOAT_EQ(skeletal->getTargetTime(), target);
        }
    }
    // The tenth step passes the blend time, and the target becomes the current animation.
    steps(1);
    EXPECT_TRUE(skeletal->isCurrentAnimation(HashId("idle")));
    EXPECT_FALSE(skeletal->isFading());
    // Blend time 0 restarts at once.
    skeletal->changeAnimation(HashId("idle"), true, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(skeletal->getCurrentTime(), 0.0f);
}

TEST_F(SkeletalAnimationTest, DeactivationResetsTheBonesOnceAndLetsTimeRunOn) {
    SkeletalAnimationComponent* skeletal = build(character());
    Entity* hip = child(child(root, "skeleton"), "hip");
    startAt(skeletal, 0);
    steps(2);
    skeletal->deactivateSpatialAnimations();
    steps(1);
    const float time = skeletal->getCurrentTime();
    // Reset: no interpolation from the previous pose.
    const Vector3 posed = hip->getSpatial()->getLocalPosition();
    // Halfway between two different poses the render position would differ from the local one.
    // They agree only if the reset also replaced the previous pose.
    hip->getSpatial()->interpolateRenderTransformation(0.5f);
    expectNear(posed, hip->getSpatial()->getRenderPosition());
    // Later steps leave the bone alone while the time and the events go on.
    hip->getSpatial()->resetLocalPosition({7, 7, 7});
    // Empties the record so that the later check sees only events sent after deactivation.
    delivered();
    steps(5);
    expectNear({7, 7, 7}, hip->getSpatial()->getLocalPosition());
    // This holds only while the time does not wrap: the animation loops, so enough steps to pass
    // its end would make the time smaller again.
    EXPECT_GT(skeletal->getCurrentTime(), time);
    EXPECT_FALSE(delivered().empty());
    skeletal->activateSpatialAnimations();
    steps(1);
    // The first step after activation must overwrite the marker position with the animated one.
    EXPECT_NE(hip->getSpatial()->getLocalPosition().x, 7.0f);
}

TEST_F(SkeletalAnimationTest, AFailingEventCallStopsTheWorld) {
    SkeletalAnimationComponent* skeletal = build(character());
    framesPerStep(skeletal, 5.0f);
    startAt(skeletal, 0);
    scripts.failCalls = true;
    // The step passes frames 1 to 5, but the first failing call ends the delivery and tick reports
    // failure. Number 2, the event of frame 1, is still recorded because the call was made.
    EXPECT_FALSE(world->tick(world->getFixedStepMs()));
    EXPECT_TRUE(world->hasFatalError());
    // The rest of the run was not delivered.
    EXPECT_EQ(delivered(), (Numbers{2}));
}

TEST_F(SkeletalAnimationTest, RefusesTablesItCannotHold) {
    // The first row has two ids but one range. The others try a zero and a negative frequency, a
    // negative begin frame, an end frame beyond the signed 32-bit range and a range that runs
    // backwards.
    const struct {
        std::string extra;
        const char* ids;
        const char* frames;
        const char* message;
    } cases[] = {
        {"", "run;idle", "0,30", "Animations array size mismatch."},
        {R"(, "animation-freq": 0)", "run", "0,30", "Invalid animation frames or frequency."},
        {R"(, "animation-freq": -30)", "run", "0,30", "Invalid animation frames or frequency."},
        {"", "run", "-4,30", "Invalid animation frames or frequency."},
        {"", "run", "0,4000000000", "Invalid animation frames or frequency."},
        {"", "run", "30,0", "Invalid animation frames or frequency."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        // Each round has its own capture, started before loading, so a message from an earlier
        // case cannot satisfy a later one.
        LogCapture capture;
        SkeletalAnimationComponent* skeletal = build(character(c.extra, c.ids, c.frames), false);
        EXPECT_TRUE(mentions(capture, c.message));
        // A refused table must leave nothing half built: both counts stay 0, and changeAnimation
        // then logs and returns instead of looking up an entry.
        EXPECT_EQ(skeletal->getAnimationCount(), 0u);
        EXPECT_EQ(skeletal->getFrameCount(), 0u);
        skeletal->changeAnimation(HashId("run"), true, 0.0f, 0.0f);
        EXPECT_TRUE(capture.contains("SkeletalAnimationComponent", "changeAnimation: No animations"));
        root->detach();
    }
    LogCapture capture;
    SkeletalAnimationComponent* skeletal = build(character());
    // With valid tables an unknown id is refused by name and does not become the current
    // animation.
    skeletal->changeAnimation(HashId("jump"), true, 0.0f, 0.0f);
    EXPECT_TRUE(capture.contains("SkeletalAnimationComponent", "changeAnimation: Invalid animation id: jump"));
    EXPECT_FALSE(skeletal->isCurrentAnimation(HashId("jump")));
}

TEST_F(SkeletalAnimationTest, ABoneTakenOutOfTheSkeletonIsDropped) {
    SkeletalAnimationComponent* skeletal = build(character());
    startAt(skeletal, 0);
    steps(1);
    Entity* knee = child(child(child(root, "skeleton"), "hip"), "knee");
    // The skeleton has already been collected and played when the knee leaves it, so the component
    // must notice the loss in its later steps; the count falls from 2 to 1 and the hip stays.
    knee->detach();
    steps(2);
    EXPECT_EQ(skeletal->getSpatialAnimationCount(), 1u);
}

}  // namespace

}  // namespace vell::test
