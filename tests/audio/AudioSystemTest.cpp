/*
 * Drives AudioSystem with a recording device and compares the exact calls each voice receives.
 * Commands such as play() or pause() and new transforms only take effect in system->update(),
 * which weighs them against the current listener and the source's audible box and then talks to
 * the voice. A test therefore sets up its state, runs one update and reads the lines recorded for
 * a voice number. Voices and buffers are numbered from 1 in the order the device makes them, so
 * the expected lines depend on the order in which a test uses its sources.
 */
#include "RecordingAudio.h"
#include "TestSupport.h"

#include "audio/AudioListener.h"
#include "audio/AudioSource.h"
#include "audio/AudioSystem.h"
#include "core/math/Quaternion.h"

#include <cmath>

namespace vell {
namespace {

using Calls = std::vector<std::string>;

class AudioSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        system = AudioSystem::create(nullptr, &device);
        listener = system->createListener({}, {}, kQuaternionIdentity);
        listener->setTransform({}, {}, kQuaternionIdentity);
        listener->makeCurrent();
        // The first buffer of the device, hence "b1" in the expected lines. It has no samples, as
        // only its identity matters here.
        buffer = device.createBuffer({AudioFormatMono16, 0, 22050}, nullptr);
    }
    void TearDown() override {
        // A test that destroys a source itself must take it out of this list, and one that
        // destroys the listener must set the pointer to null, or it would be destroyed twice.
        for (AudioSource* source : sources) system->destroySource(source);
        if (listener != nullptr) listener->destroy();
        AudioSystem::destroy(system);
        buffer->release();
        // Every voice must have been released along with its source or the system.
        EXPECT_EQ(0, device.liveVoices);
    }
    // A source at the origin with reference distance 1 and roll-off 1: audible box ±4.
    AudioSource* source(bool looping, bool nonSpatial = false) {
        AudioSourceDesc desc;
        desc.looping = looping;
        desc.nonSpatial = nonSpatial;
        AudioSource* s = system->createSource(desc);
        s->setBuffer(buffer);
        // A source without a place gets no transform.
        if (!nonSpatial) s->setTransform({}, {}, {});
        sources.push_back(s);
        return s;
    }
    // The calls the next update makes on one voice.
    Calls update(int voice) {
        // Earlier lines are dropped first, so the result holds this update alone. A test that
        // checks two voices after one update clears and updates by hand instead.
        device.calls.clear();
        system->update();
        return device.callsOf(voice);
    }
    void moveListener(float x) { listener->setTransform({x, 0.0f, 0.0f}, {}, kQuaternionIdentity); }

    test::RecordingAudio device;
    AudioSystem* system = nullptr;
    AudioListener* listener = nullptr;
    AudioBuffer* buffer = nullptr;
    std::vector<AudioSource*> sources;
};

// The settings precede the play line, so the voice never sounds with stale ones. "params" lists
// pitch and gain, "distance" the reference distance and roll-off.
const Calls kSpatialStart = {"params 1 1 loop", "transform", "cone 360 360 1", "distance 1 1", "play b1 0"};

TEST_F(AudioSystemTest, AudibleBoxReachesWhereTheGainIsAQuarter) {
    const float inf = INFINITY;
    struct Case {
        // The gain reference / (reference + rolloff * (d - reference)) falls to 1/4 at d =
        // reference + 3 * reference / rolloff: 10 + 30 = 40 for the first case and 10 + 60 = 70
        // for the second. A roll-off of zero or less gives an endless box, even with a reference
        // distance of 0.
        float reference, rolloff, half;
    } cases[] = {{10, 1, 40}, {10, 0.5f, 70}, {0, 1, 0}, {2, 0, inf}, {0, 0, inf}, {2, -1, inf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reference << " " << c.rolloff);
        AudioSourceDesc desc;
        desc.referenceDistance = c.reference;
        desc.rolloffFactor = c.rolloff;
        AudioSource* s = source(false);
        s->setParams(desc);
        s->setTransform({1, 2, 3}, {}, {});
        EXPECT_TRUE(s->audibleBox().valid);
        // One side in x and one in z show that the box is centred on the position and not on the
        // origin.
        EXPECT_EQ(1 - c.half, s->audibleBox().min.x);
        EXPECT_EQ(3 + c.half, s->audibleBox().max.z);
    }
}

TEST_F(AudioSystemTest, WithoutRolloffASourceIsHeardEverywhere) {
    AudioSourceDesc desc;
    desc.rolloffFactor = 0.0f;
    desc.referenceDistance = 0.0f;
    AudioSource* s = source(false);
    // The source already has its default box of ±4, so setParams has to rebuild it for the source
    // to be heard from 400 away.
    s->setParams(desc);
    moveListener(400.0f);
    s->play(0.0f);
    EXPECT_EQ((Calls{"params 1 1 once", "transform", "cone 360 360 1", "distance 0 0", "play b1 0"}), update(1));
}

TEST_F(AudioSystemTest, LoopingSourcesPauseOutOfRangeAndOneShotsStop) {
    AudioSource* looping = source(true);
    AudioSource* once = source(false);
    looping->play(0.5f);
    once->play(0.0f);
    system->update();
    EXPECT_EQ((Calls{"params 1 1 loop", "transform", "cone 360 360 1", "distance 1 1", "play b1 0.5"}), device.callsOf(1));
    EXPECT_EQ((Calls{"params 1 1 once", "transform", "cone 360 360 1", "distance 1 1", "play b1 0"}), device.callsOf(2));
    // At x = 6 the listener's box [4, 8] touches the sources' boxes [-4, 4]: still heard.
    moveListener(6.0f);
    // Nothing changed for the source, so nothing is sent again.
    EXPECT_EQ(Calls{}, update(1));
    // The listener's box is now [4.5, 8.5] and misses [-4, 4].
    moveListener(6.5f);
    device.calls.clear();
    system->update();
    // A looping voice is paused, which keeps its place in the sound; a one-shot is given up for
    // good.
    EXPECT_EQ((Calls{"pause"}), device.callsOf(1));
    EXPECT_EQ((Calls{"stop"}), device.callsOf(2));
    EXPECT_EQ(AudioSource::VoicePausedInaudible, looping->voiceState());
    moveListener(0.0f);
    device.calls.clear();
    system->update();
    // The settings are sent afresh before the voice resumes, as they may have changed while it was
    // silent.
    EXPECT_EQ((Calls{"params 1 1 loop", "transform", "cone 360 360 1", "distance 1 1", "resume"}), device.callsOf(1));
    EXPECT_EQ(Calls{}, device.callsOf(2));
    EXPECT_EQ(AudioSource::VoiceStopped, once->voiceState());
}

TEST_F(AudioSystemTest, PlayWhileInaudibleStartsOnlyLoopingSourcesWhenTheyComeIntoRange) {
    AudioSource* looping = source(true);
    AudioSource* once = source(false);
    moveListener(100.0f);
    looping->play(0.25f);
    once->play(0.0f);
    system->update();
    // The whole list is checked, so neither source caused any call at all.
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(AudioSource::VoiceWaitingToStart, looping->voiceState());
    moveListener(0.0f);
    system->update();
    // The start position given to play() survives the wait unchanged.
    EXPECT_EQ((Calls{"params 1 1 loop", "transform", "cone 360 360 1", "distance 1 1", "play b1 0.25"}), device.callsOf(1));
    // The one-shot's command was used up while out of range and does not come back.
    EXPECT_EQ(Calls{}, device.callsOf(2));
}

TEST_F(AudioSystemTest, NonSpatialSourcesNeedOnlyACurrentListener) {
    AudioSource* s = source(false, true);
    listener->destroy();
    listener = nullptr;
    s->play(0.0f);
    // Without a listener the command stays pending; the same play() takes effect below once there
    // is one.
    EXPECT_EQ(Calls{}, update(1));
    listener = system->createListener({}, {}, kQuaternionIdentity);
    listener->setTransform({300.0f, 0.0f, 0.0f}, {}, kQuaternionIdentity);
    listener->makeCurrent();
    // No transform, cone or distance is sent, and 300 units away make no difference.
    EXPECT_EQ((Calls{"params 1 1 once", "play b1 0"}), update(1));
    EXPECT_EQ(0u, system->tree().objectCount());
}

TEST_F(AudioSystemTest, OnlyTheLastCommandOfAnUpdateCounts) {
    AudioSource* s = source(true);
    s->play(0.0f);
    EXPECT_EQ(kSpatialStart, update(1));
    // Both commands fall between two updates, so the voice sees neither a pause nor a resume, only
    // its settings again.
    s->pause();
    s->resume();
    EXPECT_EQ((Calls{"params 1 1 loop", "transform", "cone 360 360 1", "distance 1 1"}), update(1));
    EXPECT_EQ(AudioSource::VoicePlaying, s->voiceState());
    s->pause();
    EXPECT_EQ(Calls{"pause"}, update(1));
    // A play command on a paused source resumes it.
    s->play(0.0f);
    EXPECT_EQ((Calls{"params 1 1 loop", "transform", "cone 360 360 1", "distance 1 1", "resume"}), update(1));
    s->stop();
    EXPECT_EQ(Calls{"stop"}, update(1));
}

TEST_F(AudioSystemTest, DisablingSoundsSendsGainZeroToHeardSources) {
    AudioSource* playing = source(true);
    playing->play(0.0f);
    system->update();
    system->disableSounds();
    EXPECT_FALSE(system->areSoundsEnabled());
    // The gain goes to 0 but the voice keeps running, so enabling sounds again needs no restart.
    EXPECT_EQ((Calls{"params 1 0 loop", "transform", "cone 360 360 1", "distance 1 1"}), update(1));
    AudioSource* later = source(false, true);
    later->play(0.0f);
    EXPECT_EQ((Calls{"params 1 0 once", "play b1 0"}), update(2));
    system->enableSounds();
    EXPECT_EQ((Calls{"params 1 1 loop", "transform", "cone 360 360 1", "distance 1 1"}), update(1));
    // Enabling what is already enabled must not cause the settings to be sent again.
    system->enableSounds();
    EXPECT_EQ(Calls{}, update(1));
}

TEST_F(AudioSystemTest, TheListenerIsSentWithForwardAlongYAndUpAlongZ) {
    listener->setTransform({1, 2, 3}, {4, 5, 6}, kQuaternionIdentity);
    system->update();
    EXPECT_EQ((Vector3{0, 1, 0}), device.listenerForward);
    EXPECT_EQ((Vector3{0, 0, 1}), device.listenerUp);
    EXPECT_EQ((Vector3{1, 2, 3}), device.listenerPosition);
    EXPECT_EQ(1, device.updates);
    // Destroying the current listener leaves none; sources then keep their commands.
    listener->destroy();
    listener = nullptr;
    EXPECT_EQ(nullptr, system->currentListener());
    AudioSource* s = source(true, true);
    s->play(0.0f);
    system->update();
    // Without a current listener the device keeps its last listener values, but its own update
    // still runs each time.
    EXPECT_EQ(1, device.listenerUpdates);
    EXPECT_EQ(2, device.updates);
    EXPECT_EQ(AudioSource::CommandPlay, s->command());
}

TEST_F(AudioSystemTest, QueuedSourcesAreAllRefiledAndCanBeQueuedAgain) {
    AudioSource* a = source(false);
    AudioSource* b = source(false);
    system->update();
    EXPECT_EQ(2u, system->tree().objectCount());
    a->setTransform({100, 100, 100}, {}, {});
    b->setTransform({-100, -100, -100}, {}, {});
    // A second move while the source is already queued: the last position is the one that must be
    // filed.
    a->setTransform({200, 200, 200}, {}, {});
    system->update();
    const uint32_t nodeA = system->tree().nodeOf(a);
    const uint32_t nodeB = system->tree().nodeOf(b);
    EXPECT_NE(0u, nodeA);
    EXPECT_NE(0u, nodeB);
    // The node has to enclose the source's whole box, [196, 204] around 200 here and [-104, -96]
    // around -100 for the other.
    EXPECT_TRUE(system->tree().nodeBox(nodeA).min.x <= 196.0f && system->tree().nodeBox(nodeA).max.x > 204.0f);
    EXPECT_TRUE(system->tree().nodeBox(nodeB).min.x <= -104.0f && system->tree().nodeBox(nodeB).max.x > -96.0f);
    a->setTransform({0, 0, 0}, {}, {});
    system->update();
    EXPECT_NE(nodeA, system->tree().nodeOf(a));
    // Destroying a queued source takes it out of the queue.
    b->setTransform({5, 5, 5}, {}, {});
    system->destroySource(b);
    // b was made last, so it is the last entry of the list.
    sources.pop_back();
    // This update would reach a destroyed source if the queue still held it.
    system->update();
    EXPECT_EQ(1u, system->tree().objectCount());
}

TEST_F(AudioSystemTest, DestroyingASoundingSourceStopsItsVoice) {
    AudioSource* s = source(true);
    s->play(0.0f);
    system->update();
    device.calls.clear();
    system->destroySource(s);
    sources.clear();
    // The full list with voice prefixes shows the order: the voice is stopped before it is
    // released.
    EXPECT_EQ((Calls{"v1 stop", "v1 release"}), device.calls);
}

}  // namespace
}  // namespace vell
