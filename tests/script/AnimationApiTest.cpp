// The skeletal and path animation script classes on real components in a real world, with LuaJIT:
// a Recorder script's "animationEvent" receives the frame events in order; animations switch and
// fade by name (or "#" and the hash); the path animation plays, stops and rebinds.

#include "ScriptSceneSupport.h"

#include "components/BoneSpatialComponent.h"
#include "components/PathAnimationComponent.h"
#include "components/PathComponent.h"
#include "components/SkeletalAnimationComponent.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

using testing::HasSubstr;

// Builds a scene in which Lua can drive a skeletal animation and a path animation, then checks the
// native components the script calls act on. The constructor registers the four component types,
// loads the entities and stores both animation components as the Lua globals dance and ride. Tests
// issue commands through run(), move time on with steps() and compare eval() text, component state
// or the numbers that events() takes from the Recorder's records.
class AnimationApiTest : public ScriptSceneFixture {
protected:
    AnimationApiTest() {
        ComponentManager* components = engine->getComponentManager();
        // Types can be added only between reopenRegistration() and finishRegistration(), and the
        // scene further down names all four, so this block has to stay ahead of addScene().
        components->reopenRegistration();
        SkeletalAnimationComponent::registerType(*components);
        BoneSpatialComponent::registerType(*components);
        PathComponent::registerType(*components);
        PathAnimationComponent::registerType(*components);
        components->finishRegistration();
        publishComponentConstants(*scripts, *components);
        // Every frame of "run" (0-30) carries the event frame + 1; "idle" is 40-50.
        addScene(R"({"entity": {"id": "level",
            "entity": {"id": "dancer", "component": {"type": "script", "class": "Recorder"},
                "component": {"type": "skeletal-animation", "name": "dance", "animation-ids": "run;idle",
                    "animation-frames": "0,30;40,50", "animation-events": "1,2;2,3;3,4;4,5;5,6;29,30;30,31;0,1",
                    "animation-freq": 30}},
            "entity": {"id": "track", "component": {"type": "spatial"},
                "component": {"type": "path", "path": "m1"}},
            "entity": {"id": "m1", "component": {"type": "spatial", "position": "10,0,0"}},
            "entity": {"id": "bare", "component": {"type": "spatial"}},
            "entity": {"id": "wrist", "component": {"type": "spatial", "position": "1,2,3"},
                "component": {"type": "bone-spatial", "bone-offset-position": "0,0,1"}},
            "entity": {"id": "rider", "component": {"type": "spatial", "position": "-3,-3,-3"},
                "component": {"type": "path-animation", "name": "ride", "speed": 2}}}})");
        // Assigned without local, so both names are still there in the later run() and eval()
        // calls of a test.
        EXPECT_TRUE(run("dance = world:findComponent('dance') ride = world:findComponent('ride')"));
        // The cast is unchecked and nothing here tests for null: the scene must keep an entity
        // "dancer" that has a skeletal-animation component.
        skeletal = static_cast<SkeletalAnimationComponent*>(
            world->getRootEntity()->findChildById(hashName("dancer"))->getComponentByType(
                SkeletalAnimationComponent::typeId()));
        rider = world->getRootEntity()->findChildById(hashName("rider"));
    }
    // The numbers the Recorder's "animationEvent" received since the last call.
    std::vector<std::string> events() {
        std::vector<std::string> numbers;
        for (const std::string& record : records()) {
            // The 16 skipped below is the length of " animationEvent " with both its spaces, so a
            // record ending in " animationEvent 30" gives "30". Change the two together.
            const size_t at = record.find(" animationEvent ");
            if (at != std::string::npos) numbers.push_back(record.substr(at + 16));
        }
        // Drops every record, also those of other callbacks, so the next call sees only what came
        // after this one.
        records().clear();
        return numbers;
    }
    // A failed ASSERT leaves only this helper, so the calling test runs on. ASSERT also needs the
    // void return type.
    void steps(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(world->tick(world->getFixedStepMs()));
    }

    SkeletalAnimationComponent* skeletal = nullptr;
    Entity* rider = nullptr;
};

TEST_F(AnimationApiTest, TheScriptReceivesTheEventsInOrder) {
    // Five frames a step: a wrap from 28 delivers 29, 30, 0, 1, 2, 3.
    const float rate = 5.0f / 30.0f / (static_cast<float>(world->getFixedStepMs()) / 1000.0f);
    // The rate makes one tick worth 5/30 s of animation whatever the world's step is; with a 20 ms
    // step it would be 0.1667 / 0.02 = 8.33.
    skeletal->getMutableProperties().mutableValue(SkeletalAnimationComponent::PlaybackRateProperty).floatValue = rate;
    ASSERT_TRUE(run("dance:changeAnimation('run', 28 / 30, 0, true)"));
    // Removes what the start of the animation may have recorded, so that the list below belongs to
    // one step.
    records().clear();
    steps(1);
    // 28 + 5 = 33 passes the end at 30 and lands on frame 3. Frame 30 and frame 0 both deliver
    // across the wrap, which makes six events out of five frames.
    EXPECT_EQ(events(), (std::vector<std::string>{"30", "31", "1", "2", "3", "4"}));
    // True for the step that wrapped and false after the next one, although the loop argument
    // stayed true: the call tells of the last step, not of the setting.
    EXPECT_EQ(eval("dance:isLooping()"), "true");
    EXPECT_EQ(eval("dance:isAtEnd()"), "false");
    steps(1);
    // This step runs from frame 3 to 8, and the scene's event list has no entry for frames 6 to 8.
    EXPECT_EQ(events(), (std::vector<std::string>{"5", "6"}));
    EXPECT_EQ(eval("dance:isLooping()"), "false");
}

TEST_F(AnimationApiTest, AnimationsSwitchAndFadeByName) {
    EXPECT_EQ(eval("dance:isCurrentAnimation('run')"), "false");
    ASSERT_TRUE(run("dance:changeAnimation('run', 0.5, 0, false)"));
    EXPECT_EQ(eval("dance:isCurrentAnimation('run')"), "true");
    // The "#" form takes the name's hash in decimal digits.
    EXPECT_EQ(eval("dance:isCurrentAnimation('#" + std::to_string(hashName("run")) + "')"), "true");
    EXPECT_FLOAT_EQ(skeletal->getCurrentTime(), 0.5f);
    // A fade of 0.3 s: not current until its steps have run that long.
    ASSERT_TRUE(run("dance:changeAnimation('idle', 0, 0.3, nil)"));
    // The cast rounds down, so these steps end no later than the fade: with a 16 ms step, 18.75
    // becomes 18 steps or 288 ms. The two further steps reach 320 ms and pass the 300.
    const int fadeSteps = static_cast<int>(0.3f * 1000.0f / static_cast<float>(world->getFixedStepMs()));
    steps(fadeSteps);
    EXPECT_EQ(eval("dance:isCurrentAnimation('idle')"), "false");
    steps(2);
    EXPECT_EQ(eval("dance:isCurrentAnimation('idle')"), "true");
    // An unknown name is ignored and named once for its line, however often the line runs.
    for (int round = 0; round < 2; ++round)
        ASSERT_TRUE(run("for i = 1, 3 do dance:changeAnimation('jump', 0, 0, true) end"));
    // Six calls run from the same line, three in each round, and only one of them may leave this
    // message.
    size_t named = 0;
    for (const LogRecord& record : logs.records()) {
        if (record.message.find("changeAnimation: Invalid animation id: jump") == std::string::npos) continue;
        EXPECT_THAT(record.message, HasSubstr("test"));
        ++named;
    }
    EXPECT_EQ(named, 1u);
    // The refused change must leave the running animation as it was.
    EXPECT_EQ(eval("dance:isCurrentAnimation('idle')"), "true");
    ASSERT_TRUE(run("dance:deactivateSpatialAnimations() dance:activateSpatialAnimations()"));
}

TEST_F(AnimationApiTest, ArgumentCountsAndClassesAreChecked) {
    // Counts include self: a colon call with three values reports 4, a dot call without values 0.
    // The last two cases pass a component of the other class as self.
    const std::pair<const char*, const char*> cases[] = {
        {"dance:changeAnimation('run', 0, 0)", "Got 4 arguments expected 5"},
        {"dance.isLooping()", "Got 0 arguments expected 1"},
        {"dance:isCurrentAnimation()", "Got 1 arguments expected 2"},
        {"ride:play()", "Got 1 arguments expected 2"},
        {"ride.stop()", "Got 0 arguments expected 1"},
        {"SkeletalAnimationComponent.isAtEnd(ride)", "Expected SkeletalAnimationComponent"},
        {"PathAnimationComponent.stop(dance)", "Expected PathAnimationComponent"},
    };
    for (const auto& [code, message] : cases) {
        // EXPECT instead of ASSERT lets the remaining cases run, and the streamed code tells which
        // one failed.
        EXPECT_FALSE(run(code)) << code;
        EXPECT_THAT(lastError(), HasSubstr(message)) << code;
    }
}

TEST_F(AnimationApiTest, PathAnimationPlaysStopsAndRebinds) {
    // Without a path nothing happens.
    ASSERT_TRUE(run("ride:play(1) ride:stop()"));
    EXPECT_EQ(rider->getSpatial()->getWorldPosition(), (Vector3{-3, -3, -3}));
    // The segment from the track (origin) to m1 (10, 0, 0) at speed 2: 2 s in, x = 4.
    ASSERT_TRUE(run("ride:setPath(world:findEntity('track'))"));
    ASSERT_TRUE(run("ride:play(2)"));
    // No step lies between play() and this check, so play() itself has to place the entity.
    EXPECT_EQ(rider->getSpatial()->getWorldPosition(), (Vector3{4, 0, 0}));
    steps(10);
    ASSERT_TRUE(run("ride:stop()"));
    const Vector3 stopped = rider->getSpatial()->getWorldPosition();
    // Proves that the ten steps did move the rider, without which the standstill checked next
    // would mean nothing.
    EXPECT_GT(stopped.x, 4.0f);
    steps(3);
    EXPECT_EQ(rider->getSpatial()->getWorldPosition(), stopped);
    // An entity without path leaves the component without one.
    ASSERT_TRUE(run("ride:setPath(world:findEntity('bare')) ride:play(0)"));
    EXPECT_EQ(rider->getSpatial()->getWorldPosition(), stopped);
    auto* ride = static_cast<PathAnimationComponent*>(rider->getComponentByType(PathAnimationComponent::typeId()));
    EXPECT_EQ(ride->getFollower(), nullptr);
}

TEST_F(AnimationApiTest, AnEntityFollowsABoneWithItsOffset) {
    ASSERT_TRUE(run("world:findEntity('bare'):resetTransformationFromBone(world:findEntity('wrist'))"));
    const Entity* bare = world->getRootEntity()->findChildById(hashName("bare"));
    // The bone's position (1, 2, 3) plus its offset (0, 0, 1); the wrist has no rotation that
    // would turn the offset.
    EXPECT_EQ(bare->getSpatial()->getWorldPosition(), (Vector3{1, 2, 4}));
}

}  // namespace
}  // namespace vell::test
