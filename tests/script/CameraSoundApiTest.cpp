// The camera, look-at and sound script classes on real components: screen positions and rays in
// the camera's own view, the field of view copies, the shadow camera's placement, and the sound
// classes refusing another component's object. No sound device here: sources and players idle.

#include "ScriptSceneSupport.h"

#include "components/AudioPlayerComponent.h"
#include "components/ListenerComponent.h"
#include "components/SoundComponent.h"
#include "components/SpatialSoundComponent.h"
#include "scene/CameraComponent.h"
#include "scene/LookAtComponent.h"
#include "script/bindings/SoundApi.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

using testing::HasSubstr;

// Adds camera, look-at, sound and listener components to the script scene and builds one rig that
// the tests below share. The Lua globals cam, look and shadow are set once here, and each test
// changes the rig from that starting state.
class CameraSoundApiTest : public ScriptSceneFixture {
protected:
    CameraSoundApiTest() {
        // The component types are added to a manager whose registration was already closed, so it
        // is reopened first and closed again afterwards. The script constants are published after
        // that, when the set of types is complete.
        ComponentManager* components = engine->getComponentManager();
        components->reopenRegistration();
        CameraComponent::registerType(*components);
        LookAtComponent::registerType(*components);
        SoundComponent::registerType(*components);
        SpatialSoundComponent::registerType(*components);
        ListenerComponent::registerType(*components);
        AudioPlayerComponent::registerType(*components);
        components->finishRegistration();
        publishComponentConstants(*scripts, *components);
        registerAudioPlayerApi(*scripts);
        engine->setScreenPointSize(Vector2{800.0f, 600.0f});
        // The camera entity has no position of its own while its look-at target is at (0, 10, 0),
        // so the view runs along +y. The expected values in the tests below depend on that
        // direction. The shadow camera has its own look-at target, which the placement test reads
        // back.
        addScene(R"({"entity": {"id": "rig",
            "entity": {"id": "cam", "component": {"type": "spatial"},
                "component": {"type": "camera", "name": "main", "fov": 60},
                "component": {"type": "look-at", "name": "mainLook", "target-entity": "^/target"}},
            "entity": {"id": "target", "component": {"type": "spatial", "position": "0,10,0"}},
            "entity": {"id": "shadow", "component": {"type": "spatial"},
                "component": {"type": "camera", "name": "shadowCam", "fov": 60},
                "component": {"type": "look-at", "target-entity": "^/shadow-target"}},
            "entity": {"id": "shadow-target", "component": {"type": "spatial"}},
            "entity": {"id": "ear", "component": {"type": "spatial"}, "component": {"type": "listener", "name": "ear"}},
            "entity": {"id": "ear2", "component": {"type": "spatial"}, "component": {"type": "listener", "name": "ear2"}},
            "entity": {"id": "speaker", "component": {"type": "spatial"},
                "component": {"type": "sound", "name": "speaker"}},
            "entity": {"id": "spot", "component": {"type": "spatial"},
                "component": {"type": "spatial-sound", "name": "spot"}},
            "entity": {"id": "music", "component": {"type": "audio-player", "name": "music"}}}})");
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // lookup is only recorded here and the test body still runs.
        EXPECT_TRUE(run("cam = world:findComponent('main') look = world:findComponent('mainLook') "
                        "shadow = world:findComponent('shadowCam')"));
    }
};

TEST_F(CameraSoundApiTest, ScreenPositionsAndRaysUseTheCamerasOwnView) {
    // Refreshes the camera's world state before the projections below are asked for; no frame is
    // run in this test to do it.
    ASSERT_TRUE(run("cam:updateViewportWorldState()"));
    // The target lies straight ahead, so it projects to (0, 0), the screen centre. The point at y
    // = -5 is behind the camera and is refused like the one that is too close. The ray through the
    // centre must have unit length and point along +y.
    const std::pair<const char*, const char*> cases[] = {
        {"select(1, cam:getScreenPos(Vec3(0, 10, 0)))", "true"},
        {"math.abs(select(2, cam:getScreenPos(Vec3(0, 10, 0)))[0]) < 1e-4", "true"},
        {"math.abs(select(2, cam:getScreenPos(Vec3(0, 10, 0)))[1]) < 1e-4", "true"},
        // 0.4 in front of the camera: too close to show, and (0, 0) with it.
        {"select(1, cam:getScreenPos(Vec3(0, 0.4, 0)))", "false"},
        {"select(2, cam:getScreenPos(Vec3(0, 0.4, 0)))[0]", "0"},
        {"select(1, cam:getScreenPos(Vec3(0, -5, 0)))", "false"},
        {"math.abs(Vec3.length(select(2, cam:getRayAtScreenPos(Vec2(0, 0)))) - 1) < 1e-5", "true"},
        {"select(2, cam:getRayAtScreenPos(Vec2(0, 0)))[1] > 0.9999", "true"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(eval(expression), expected) << expression;
}

TEST_F(CameraSoundApiTest, FieldOfViewCopies) {
    // The lookup goes by the name's hash and returns a general component, so the cast holds only
    // while "main" names the camera in the rig.
    auto* camera = static_cast<CameraComponent*>(world->getRootEntity()->findComponentById(hashName("main")));
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(run("cam:setFov(30)"));
    EXPECT_FLOAT_EQ(camera->getCurrentValues().fov, 30.0f);
    EXPECT_FLOAT_EQ(camera->getRenderValues().fov, 60.0f);  // not "animated": the drawn value stays
    // Unlike setFov, a reset writes the previous, current and render copies together, so all three
    // read 45 at once.
    ASSERT_TRUE(run("cam:resetFov(45)"));
    EXPECT_FLOAT_EQ(camera->getPreviousValues().fov, 45.0f);
    EXPECT_FLOAT_EQ(camera->getCurrentValues().fov, 45.0f);
    EXPECT_FLOAT_EQ(camera->getRenderValues().fov, 45.0f);
    // The colon call passes the camera itself as the first argument, hence one argument received
    // where two are expected.
    EXPECT_FALSE(run("cam:setFov()"));
    EXPECT_THAT(lastError(), HasSubstr("Got 1 arguments expected 2"));
}

TEST_F(CameraSoundApiTest, TheShadowCameraSitsAboveTheGroundPointAhead) {
    // The camera is raised to z = 10 but still aims towards +y, so the horizontal part of its view
    // is +y. The light vector has length 3, yet the height comes out as 41 and not 123: its
    // direction counts and its length does not.
    ASSERT_TRUE(run(R"(
        world:findEntity('cam'):getSpatial():resetWorldPosition(Vec3(0, 0, 10))
        shadow:updateShadowSetup(cam, Vec3(0, 0, 3), 60)
    )")) << lastError();
    // Ahead by 60 / 60 * 0.5 * 0.9 along the horizontal view, then 40 / 1 + 1 up the light.
    const std::pair<const char*, double> cases[] = {
        {"world:findEntity('shadow'):getSpatial():getWorldPosition()[1]", 0.45},
        {"world:findEntity('shadow'):getSpatial():getWorldPosition()[2]", 41.0},
        {"world:findEntity('shadow-target'):getSpatial():getWorldPosition()[1]", 0.45},
        {"world:findEntity('shadow-target'):getSpatial():getWorldPosition()[2]", 0.0},
    };
    // The shadow camera and its target share y = 0.45 and differ in height, 41 against 0, so the
    // shadow camera looks straight down at the ground point.
    for (const auto& [expression, expected] : cases) EXPECT_NEAR(number(expression), expected, 1e-4) << expression;
    ASSERT_TRUE(run("look:resetUpVector(Vec3(0, 0, 1)) look:setUpVector(Vec3(1, 0, 0))"));
}

TEST_F(CameraSoundApiTest, SoundClassesRefuseOtherComponents) {
    // The dot form names the class whose function is called and passes a foreign object as self. A
    // colon call would look the method up through the object's own class and would not reach this
    // check.
    const char* const refused[] = {
        "SoundComponent.play(world:findComponent('ear'), 0)",
        "ListenerComponent.setCurrent(world:findComponent('speaker'))",
        "AudioPlayerComponent.mute(world:findComponent('speaker'))",
        "SoundComponent.stop(cam)",
    };
    for (const char* code : refused) {
        EXPECT_FALSE(run(code)) << code;
        EXPECT_THAT(lastError(), HasSubstr("Expected")) << code;
    }
    // Without a sound device there is no source or listener: the calls do nothing.
    EXPECT_TRUE(run("local s = world:findComponent('speaker') s:play(0) s:pause() s:resume() s:stop() "
                    "world:findComponent('spot'):play(3)"));
    // The scene holds two listeners, but with no sound device the first one is not current either.
    EXPECT_EQ(eval("world:findComponent('ear'):isCurrent()"), "false");
}

TEST_F(CameraSoundApiTest, MusicFlagsAreSetAtOnce) {
    // The rows run in order on the same player, so the second starts from the muted state left by
    // the first. The inline function lets one expression change the flag and read it back with no
    // frame in between.
    const std::pair<const char*, const char*> cases[] = {
        {"(function(m) m:mute() return m:isMuted() end)(world:findComponent('music'))", "true"},
        {"(function(m) m:unmute() return m:isMuted() end)(world:findComponent('music'))", "false"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(eval(expression), expected) << expression;
    EXPECT_TRUE(run("local m = world:findComponent('music') m:pause() m:resume() "
                    "m:changeBackgroundMusic(1, 0.5) m:playJingle(2, 1)"));
    // A string that is not a number is refused as the jingle's first argument. The test requires
    // some error message but does not fix its wording.
    EXPECT_FALSE(run("world:findComponent('music'):playJingle('x', 1)"));
    EXPECT_NE(lastError(), "");
}

}  // namespace
}  // namespace vell::test
