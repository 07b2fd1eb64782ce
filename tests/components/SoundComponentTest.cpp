/*
 * Compares the calls that sound and listener components make on a recording device with expected
 * lists. A test adds components to entities, sets their properties, constructs the entity so that
 * they register, and runs frames, since play and pause reach the voice in the next frame. The
 * sound tests share one listener and two sound files, the listener tests make their own listeners,
 * and the silent test starts the engine itself, once with audio switched off and once without a
 * device.
 */
#include "SoundTestSupport.h"

#include "audio/AudioListener.h"
#include "audio/AudioSource.h"
#include "core/math/Rotation.h"

#include <cmath>

namespace vell {
namespace {

using Calls = std::vector<std::string>;

// Only the keys "a" and "c" have files here, so "b" and "missing" stand for sounds that cannot be
// found.
class SoundComponentTest : public test::SoundFixture {
protected:
    void SetUp() override {
        start();
        addSound("mono22050.wav", "a.wav");
        addSound("stereo-sox.ogg", "c.ogg");
        Entity* ear = entity("ear");
        auto* listener = add<ListenerComponent>(ear);
        property(listener, ListenerComponent::ActivateOnRegisterProperty).boolValue = true;
        ASSERT_TRUE(ear->construct());
    }
    SoundComponent* sound(std::initializer_list<const char*> keys, Entity* e = nullptr) {
        if (e == nullptr) e = entity("speaker");
        auto* s = add<SoundComponent>(e);
        setAssets(s, keys);
        return s;
    }
    // The calls the next frame makes on the newest voice.
    Calls frameCalls() {
        // Earlier calls are dropped first, so the result holds just what this frame sent to the
        // voice, and an empty list means the frame left it alone.
        device->calls.clear();
        frame();
        return device->callsOf(device->voiceCount);
    }
};

TEST_F(SoundComponentTest, SoundNumbersAreThePlacesOfTheKeys) {
    SoundComponent* s = sound({"a", "b", "c"});
    ASSERT_TRUE(s->getEntity()->construct());
    EXPECT_NE(nullptr, s->getSound(0));
    // The missing middle key keeps its place with no sound, so "c" stays number 2 instead of
    // moving down to 1.
    EXPECT_EQ(nullptr, s->getSound(1));
    EXPECT_NE(nullptr, s->getSound(2));
    EXPECT_EQ(2, device->liveBuffers);
    s->play(1);
    EXPECT_EQ(Calls{}, frameCalls());
    s->play(2);
    EXPECT_EQ((Calls{"params 1 1 once", "play b2 0"}), frameCalls());
    // Numbers below zero, at the limit of eight and far past it are ignored, and the voice still
    // takes the pause below.
    for (int32_t n : {-1, 8, 100}) s->play(n);
    EXPECT_EQ(Calls{}, frameCalls());
    s->pause();
    EXPECT_EQ(Calls{"pause"}, frameCalls());
}

TEST_F(SoundComponentTest, AutoplayNeedsTheFirstSound) {
    struct Case {
        std::initializer_list<const char*> keys;
        Calls calls;
    } cases[] = {
        // A plain sound's voice is placed at the listener when it is made, whatever it plays.
        {{"a", "c"}, {"at listener", "params 1 1 once", "play b1 0"}},
        {{"missing", "a"}, {"at listener"}},
        {{"#12345", "a"}, {"at listener"}},  // a raw hash names no file
        {{}, {"at listener"}},
    };
    for (const Case& c : cases) {
        SoundComponent* s = sound(c.keys);
        property(s, SoundComponent::AutoplayProperty).boolValue = true;
        // Cleared before construction, not through frameCalls(), because the placement at the
        // listener is recorded while the entity is constructed and would be lost.
        device->calls.clear();
        ASSERT_TRUE(s->getEntity()->construct());
        frame();
        EXPECT_EQ(c.calls, device->callsOf(device->voiceCount));
        s->getEntity()->detach();
    }
}

// Eight places are kept, numbers 0 to 7. The ninth key costs one log record and the first eight
// still work; had "c" been loaded too, two buffers would be live.
TEST_F(SoundComponentTest, ANinthKeyIsRefusedAndReported) {
    test::LogCapture logs;
    SoundComponent* s = sound({"a", "a", "a", "a", "a", "a", "a", "a", "c"});
    ASSERT_TRUE(s->getEntity()->construct());
    EXPECT_EQ(1u, logs.size());
    for (int32_t n = 0; n < 8; ++n) EXPECT_NE(nullptr, s->getSound(n));
    // One asset for the eight keys; the ninth was never loaded.
    EXPECT_EQ(1, device->liveBuffers);
}

TEST_F(SoundComponentTest, GainChangesReachAPlayingSoundLoopingDoesNot) {
    SoundComponent* s = sound({"a"});
    ASSERT_TRUE(s->getEntity()->construct());
    s->play(0);
    frame();
    property(s, SoundComponent::LoopingProperty).boolValue = true;
    const uint8_t looping[] = {SoundComponent::LoopingProperty};
    s->getMutableProperties().notifyChanged(looping, 1);
    EXPECT_EQ(Calls{}, frameCalls());
    // The recorded parameters carry looping beside the gain, so it is put back first and the
    // expected line differs from the starting "params 1 1 once" in the gain alone.
    property(s, SoundComponent::LoopingProperty).boolValue = false;
    property(s, SoundComponent::GainProperty).floatValue = 0.25f;
    const uint8_t gain[] = {SoundComponent::GainProperty};
    s->getMutableProperties().notifyChanged(gain, 1);
    EXPECT_EQ((Calls{"params 1 0.25 once"}), frameCalls());
}

TEST_F(SoundComponentTest, ARandomOffsetOfZeroStartsAtZero) {
    SoundComponent* s = sound({"a"});
    property(s, SoundComponent::RandomOffsetProperty).boolValue = true;
    ASSERT_TRUE(s->getEntity()->construct());
    for (int i = 0; i < 3; ++i) {
        s->play(0);
        EXPECT_EQ("play b1 0", frameCalls().back());
    }
}

TEST_F(SoundComponentTest, ASpatialSoundTurnsItsDirectionWithTheEntity) {
    const Quaternion quarter = quaternionFromAxisAngle(kVector3UnitZ, static_cast<float>(M_PI / 2));
    Entity* e = entity("turned", {1, 2, 3}, quarter);
    auto* s = add<SpatialSoundComponent>(e);
    setAssets(s, {"a"});
    // A quarter turn about z takes (x, y) to (-y, x), so the local direction (0, 1, 0) becomes
    // (-1, 0, 0) in the world, as checked on the voice below.
    property(s, SpatialSoundComponent::DirectionProperty).vector3 = {0, 1, 0};
    property(s, SpatialSoundComponent::ReferenceDistanceProperty).floatValue = 10.0f;
    ASSERT_TRUE(e->construct());
    EXPECT_TRUE(s->isInheritedFrom(SoundComponent::typeId()));
    EXPECT_TRUE(s->isInheritedFrom(SpatialSoundComponent::typeId()));
    EXPECT_STREQ("SoundComponent", s->getClassName());
    s->play(0);
    EXPECT_EQ((Calls{"params 1 1 once", "transform", "cone 360 360 1", "distance 10 1", "play b1 0"}), frameCalls());
    const test::RecordedVoice& voice = *device->lastVoice;
    EXPECT_NEAR(-1.0f, voice.direction.x, 1e-6f);
    EXPECT_NEAR(0.0f, voice.direction.y, 1e-6f);
    EXPECT_EQ((Vector3{1, 2, 3}), voice.position);
    // The source follows the entity after every tick.
    e->getSpatial()->resetLocalPosition({4, 5, 6});
    frame();
    EXPECT_EQ((Vector3{4, 5, 6}), s->getSource()->position());
}

class ListenerComponentTest : public test::SoundFixture {
protected:
    void SetUp() override { start(); }
    ListenerComponent* listener(const char* name, bool activate, const Vector3& at = {}) {
        Entity* e = entity(name, at);
        auto* l = add<ListenerComponent>(e);
        property(l, ListenerComponent::ActivateOnRegisterProperty).boolValue = activate;
        return l;
    }
};

TEST_F(ListenerComponentTest, TheLastActivatedOrSetListenerIsCurrent) {
    ListenerComponent* quiet = listener("quiet", false);
    ListenerComponent* first = listener("first", true);
    ListenerComponent* second = listener("second", true);
    EXPECT_FALSE(quiet->isCurrent());
    quiet->setCurrent();  // before registration: nothing
    // Constructing the root registers the three listeners; the two that activate themselves do so
    // in turn, and "second" replaces "first".
    ASSERT_TRUE(world->getRootEntity()->construct());
    EXPECT_FALSE(quiet->isCurrent());
    EXPECT_FALSE(first->isCurrent());
    EXPECT_TRUE(second->isCurrent());
    quiet->setCurrent();
    EXPECT_TRUE(quiet->isCurrent());
    Entity* e = quiet->getEntity();
    // The extra reference keeps the entity alive after it is detached, so quiet can still be
    // asked. With the current listener gone none is current: "second" is still in the world but
    // does not take over again.
    e->retain();
    e->detach();
    EXPECT_EQ(nullptr, world->getAudioSystem()->currentListener());
    EXPECT_FALSE(quiet->isCurrent());
    e->release();
}

TEST_F(ListenerComponentTest, FollowsTheEntityFacingYOrTheLookAtView) {
    ListenerComponent* plain = listener("plain", true, {7, 8, 9});
    ASSERT_TRUE(world->getRootEntity()->construct());
    plain->getEntity()->getSpatial()->resetLocalRotation(quaternionFromAxisAngle(kVector3UnitZ, 1.0f));
    frame();
    EXPECT_EQ((Vector3{7, 8, 9}), device->listenerPosition);
    // The entity is turned by one radian, yet the listener still faces +y: without a look-at view
    // only the position is followed.
    EXPECT_EQ((Vector3{0, 1, 0}), device->listenerForward);

    entity("target", {0, 10, 0});
    ListenerComponent* viewer = listener("viewer", true, {0, -20, 0});
    auto* look = add<LookAtComponent>(viewer->getEntity());
    look->getMutableProperties().mutableValue(LookAtComponent::TargetEntityProperty).entityPath().parse("^/target");
    property(viewer, ListenerComponent::UseOffsetFromTargetProperty).boolValue = true;
    // The listener is placed on the view line, 5 short of the target: the viewer at y = -20 looks
    // at y = 10, which gives 10 - 5 = 5, facing +y.
    property(viewer, ListenerComponent::OffsetProperty).floatValue = 5.0f;
    ASSERT_TRUE(viewer->getEntity()->construct());
    frame();
    EXPECT_NEAR(0.0f, device->listenerPosition.x, 1e-5f);
    EXPECT_NEAR(5.0f, device->listenerPosition.y, 1e-5f);
    EXPECT_NEAR(0.0f, device->listenerPosition.z, 1e-5f);
    EXPECT_NEAR(1.0f, device->listenerForward.y, 1e-5f);
}

class SilentSoundTest : public test::SoundFixture {};

TEST_F(SilentSoundTest, RunFlagOneAndAMissingDeviceLeaveTheComponentsSilent) {
    for (const bool withDevice : {true, false}) {
        SCOPED_TRACE(withDevice);
        // First pass: a device exists and the run flag forbids audio, so the world has an audio
        // system that stays silent. Second pass: no device, so there is no audio system at all.
        start(withDevice, withDevice ? static_cast<uint32_t>(RunFlagNoAudio) : 0u);
        addSound("mono22050.wav", "a.wav");
        EXPECT_EQ(withDevice, world->getAudioSystem() != nullptr);
        Entity* e = entity("e");
        auto* s = add<SpatialSoundComponent>(e);
        setAssets(s, {"a"});
        property(s, SoundComponent::AutoplayProperty).boolValue = true;
        auto* l = add<ListenerComponent>(e);
        property(l, ListenerComponent::ActivateOnRegisterProperty).boolValue = true;
        ASSERT_TRUE(e->construct());
        EXPECT_TRUE(s->isRegistered());
        EXPECT_TRUE(l->isRegistered());
        EXPECT_EQ(nullptr, s->getSource());
        EXPECT_EQ(nullptr, s->getSound(0));
        EXPECT_FALSE(l->isCurrent());
        s->play(0);
        s->pause();
        s->resume();
        s->stopPlayback();
        l->setCurrent();
        frame();
        if (device != nullptr) {
            EXPECT_TRUE(device->calls.empty());
        }
        // Taken down by hand between passes. The pointers are cleared because start() leaves
        // device alone when there is none, and because the framework calls TearDown again after
        // the test and must find nothing left to free.
        TearDown();
        world = nullptr;
        engine = nullptr;
        core = nullptr;
        device = nullptr;
    }
}

}  // namespace
}  // namespace vell
