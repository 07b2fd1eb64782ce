/*
 * Runs the OpenAL backend against a loopback device, which mixes only when a test asks for output,
 * so results do not depend on timing or sound hardware. Some tests render a tone and compare its
 * level with a reference level, others read the state back from OpenAL after calling the backend.
 * The fixture holds one device with two tones and collects the voices it hands out; the tests of
 * opening a device build their own, as they need a device that fails or has no context yet.
 */
#include "LoopbackDevice.h"
#include "TestSupport.h"

#include "audio/AudioListener.h"
#include "audio/AudioSource.h"
#include "audio/AudioSystem.h"
#include "audio/openal/ALAudioBuffer.h"
#include "audio/openal/ALAudioSource.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

class ALAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio = test::createLoopbackAudio();
        ASSERT_NE(nullptr, audio);
        const std::vector<int16_t> samples = test::sineSamples(test::kLoopbackRate, 441.0);
        // The size is in bytes, two for each 16-bit sample. The second tone below reuses the
        // format and rate and changes only the size.
        AudioData data{AudioFormatMono16, static_cast<uint32_t>(samples.size() * 2), test::kLoopbackRate};
        tone = static_cast<ALAudioBuffer*>(audio->createBuffer(data, samples.data()));
        const std::vector<int16_t> other = test::sineSamples(test::kLoopbackRate / 2, 882.0);
        data.size = static_cast<uint32_t>(other.size() * 2);
        otherTone = static_cast<ALAudioBuffer*>(audio->createBuffer(data, other.data()));
    }
    void TearDown() override {
        // Voices go first, since OpenAL refuses to delete a buffer that is still attached to a
        // source. The device goes last, as its context owns both. TearDown also runs when the
        // assertion in SetUp fails, so the tones may be null.
        for (ALAudioSource* voice : voices) voice->release();
        if (tone != nullptr) tone->release();
        if (otherTone != nullptr) otherTone->release();
        audio.reset();
    }
    ALAudioSource* voice() {
        // Stored here for TearDown to release; a test must not release such a voice itself.
        voices.push_back(static_cast<ALAudioSource*>(audio->createSource()));
        return voices.back();
    }
    // The level of a looping tone from a source at distance d on the y axis, listener at the origin.
    double levelAt(float distance, float reference, float rolloff) {
        // Each call takes a new voice and stops it after rendering, or it would be mixed into the
        // next measurement. Moving only along one axis keeps the direction the same, so the ratio
        // of two levels shows the effect of distance alone.
        ALAudioSource* source = voice();
        source->setParams({1.0f, 1.0f, true});
        source->setTransform({0.0f, distance, 0.0f}, {}, {});
        source->setDistance(reference, rolloff);
        source->play(tone, 0.0f);
        const double level = test::rms(test::render(*audio, 8192), 2048);
        source->stop();
        return level;
    }
    static ALint state(ALAudioSource* source) {
        ALint value = 0;
        alGetSourcei(source->name(), AL_SOURCE_STATE, &value);
        return value;
    }

    std::unique_ptr<ALAudio> audio;
    ALAudioBuffer* tone = nullptr;
    ALAudioBuffer* otherTone = nullptr;
    std::vector<ALAudioSource*> voices;
};

TEST_F(ALAudioTest, DistanceAttenuatesAsClampedInverseDistance) {
    // At the reference distance the gain is 1, so dividing by this level gives the gain at other
    // distances.
    const double atReference = levelAt(2.0f, 2.0f, 1.0f);
    // Guards the divisions below against a silent render.
    ASSERT_GT(atReference, 0.1);
    // The gain is 2 / (2 + 1 * (5 - 2)) = 0.4.
    EXPECT_NEAR(0.4, levelAt(5.0f, 2.0f, 1.0f) / atReference, 0.01);
    // Clamped at 16 times the reference distance: 2 / (2 + 30).
    EXPECT_NEAR(1.0 / 16.0, levelAt(100.0f, 2.0f, 1.0f) / atReference, 0.005);
    // Roll-off 0 does not attenuate at all.
    EXPECT_NEAR(1.0, levelAt(100.0f, 2.0f, 0.0f) / atReference, 0.01);
}

// A sound without a place (a "sound" component's) is heard alike wherever the listener stands; a
// spatial one at the origin fades as the listener walks away.
TEST_F(ALAudioTest, ASoundWithoutAPlaceKeepsItsLevelWhereverTheListenerStands) {
    AudioSystem* system = AudioSystem::create(nullptr, audio.get());
    AudioListener* listener = system->createListener({}, {}, kQuaternionIdentity);
    listener->makeCurrent();
    const auto levelHeard = [&](bool nonSpatial, float listenerY) {
        AudioSourceDesc desc;
        desc.looping = true;
        desc.nonSpatial = nonSpatial;
        AudioSource* source = system->createSource(desc);
        if (!nonSpatial) source->setTransform({}, {}, {});
        listener->setTransform({0.0f, listenerY, 0.0f}, {}, kQuaternionIdentity);
        source->setBuffer(tone);
        source->play(0.0f);
        // The update passes the commands and the listener on to OpenAL; rendering before it would
        // miss the new source.
        system->update();
        const double level = test::rms(test::render(*audio, 8192), 2048);
        // Destroyed before the next measurement, so that only one source is heard at a time.
        system->destroySource(source);
        return level;
    };
    const double atListener = levelHeard(true, 0.0f);
    ASSERT_GT(atListener, 0.1);
    for (const float away : {3.0f, 10.0f, 200.0f}) {
        SCOPED_TRACE(away);
        EXPECT_NEAR(1.0, levelHeard(true, away) / atListener, 0.01);
    }
    // With the default reference distance and roll-off of 1, a distance of 2 gives 1 / (1 + 1) =
    // 0.5.
    EXPECT_NEAR(0.5, levelHeard(false, 2.0f) / atListener, 0.01);
    listener->destroy();
    // The system uses the fixture's device, so it must be gone before TearDown resets that.
    AudioSystem::destroy(system);
}

TEST_F(ALAudioTest, SourceSettersReachOpenAL) {
    ALAudioSource* source = voice();
    source->setDistance(2.0f, 1.0f);
    float value = 0.0f;
    alGetSourcef(source->name(), AL_MAX_DISTANCE, &value);
    // The distance where attenuation stops is 16 times the reference distance: 16 * 2 = 32, and 0
    // for a reference of 0.
    EXPECT_EQ(32.0f, value);
    source->setDistance(0.0f, 1.0f);
    alGetSourcef(source->name(), AL_MAX_DISTANCE, &value);
    EXPECT_EQ(0.0f, value);
    source->setCone(30.0f, 90.0f, 0.25f);
    alGetSourcef(source->name(), AL_CONE_OUTER_GAIN, &value);
    EXPECT_EQ(0.25f, value);
    source->setParams({1.5f, 0.5f, true});
    alGetSourcef(source->name(), AL_PITCH, &value);
    EXPECT_EQ(1.5f, value);
    ALint looping = 0;
    alGetSourcei(source->name(), AL_LOOPING, &looping);
    EXPECT_EQ(AL_TRUE, looping);

    audio->setListener({1, 2, 3}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    float orientation[6] = {};
    // OpenAL returns six values, the forward vector followed by the up vector.
    alGetListenerfv(AL_ORIENTATION, orientation);
    const float expected[6] = {0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], orientation[i]) << i;
    // OpenAL holds an error until it is read, so one check at the end covers the calls since the
    // last read.
    EXPECT_EQ(AL_NO_ERROR, alGetError());
}

TEST_F(ALAudioTest, PlayingAnotherBufferRestartsTheVoiceOnIt) {
    ALAudioSource* source = voice();
    source->play(tone, 0.0f);
    // Moves the first tone on, so that an offset of 0 afterwards proves a restart and not just a
    // voice that never ran.
    test::render(*audio, 4410);
    source->play(otherTone, 0.0f);
    ALint buffer = 0;
    alGetSourcei(source->name(), AL_BUFFER, &buffer);
    // OpenAL does not let the buffer of a playing source be changed, so the voice has to be
    // stopped before the switch; the error check at the end would show a refusal.
    EXPECT_EQ(static_cast<ALint>(otherTone->name()), buffer);
    EXPECT_EQ(AL_PLAYING, state(source));
    float offset = -1.0f;
    alGetSourcef(source->name(), AL_SEC_OFFSET, &offset);
    // Exactly 0, since the loopback device mixes nothing between play() and this query.
    EXPECT_EQ(0.0f, offset);
    EXPECT_EQ(otherTone, source->attachedBuffer());
    EXPECT_EQ(AL_NO_ERROR, alGetError());
}

TEST_F(ALAudioTest, PauseResumeAndStopOnAFreshVoiceDoNothing) {
    ALAudioSource* source = voice();
    source->pause();
    source->resume();
    source->stop();
    // A voice that has never played stays in its initial state, even after stop().
    EXPECT_EQ(AL_INITIAL, state(source));
    source->play(tone, 0.5f);
    source->pause();
    EXPECT_EQ(AL_PAUSED, state(source));
    source->resume();
    EXPECT_EQ(AL_PLAYING, state(source));
    source->stop();
    EXPECT_EQ(AL_STOPPED, state(source));
    // Stopping also detaches the buffer, which leaves it free to be deleted.
    EXPECT_EQ(nullptr, source->attachedBuffer());
    EXPECT_EQ(AL_NO_ERROR, alGetError());
}

TEST_F(ALAudioTest, BuffersAreMonoOrStereoAndAnyOtherFormatIsFatal) {
    // The same 8 bytes serve as four mono frames or two stereo ones.
    const int16_t samples[4] = {1, 2, 3, 4};
    for (int32_t format : {AudioFormatMono16, AudioFormatStereo16}) {
        AudioBuffer* buffer = audio->createBuffer({format, sizeof samples, 22050}, samples);
        ALint channels = 0;
        alGetBufferi(static_cast<ALAudioBuffer*>(buffer)->name(), AL_CHANNELS, &channels);
        EXPECT_EQ(format == AudioFormatStereo16 ? 2 : 1, channels);
        buffer->release();
    }
    EXPECT_FATAL(audio->createBuffer({AudioFormatNone, sizeof samples, 22050}, samples), "Unsupported audio format 2");
}

TEST_F(ALAudioTest, VoicesPastTheDevicesLimitAreSilentAndReported) {
    test::LogCapture logs;
    ALAudioSource* last = nullptr;
    // Stops at the first log line; the 300 only ends the loop if no limit is ever reported.
    for (int i = 0; i < 300 && logs.size() == 0; ++i) last = voice();
    ASSERT_TRUE(logs.contains("OpenAL", "Unable to create source"));
    // createSource() still returns an object, so callers need no null check; the name 0 marks it
    // as having no OpenAL source.
    EXPECT_EQ(0u, last->name());
    // OpenAL Soft gives 256 sources a context (the music player's streaming voice is one of them).
    EXPECT_EQ(257u, voices.size());
    // Every operation on it does nothing.
    last->setParams({});
    last->setDistance(1.0f, 1.0f);
    last->play(tone, 0.0f);
    EXPECT_EQ(nullptr, last->attachedBuffer());
}

TEST(ALAudioOpenTest, NoDeviceOrNoContextIsReportedAndGivesNoDevice) {
    test::LogCapture logs;
    ALDeviceOpener none;
    // Acts as a system without any sound device.
    none.open = [](void*) -> ALCdevice* { return nullptr; };
    EXPECT_EQ(nullptr, ALAudio::create(false, none));
    EXPECT_TRUE(logs.contains("ALAudio", "Error opening device"));
    // A loopback device refuses a context without its format attributes.
    ALDeviceOpener bare;
    bare.open = &test::openLoopback;
    EXPECT_EQ(nullptr, ALAudio::create(false, bare));
    EXPECT_TRUE(logs.contains("ALAudio", "Error creating context"));
}

// A deferred context is made by the first sound that needs it, and then holds the listener set
// before it existed; a device that refuses a context still gives no device.
TEST(ALAudioOpenTest, ADeferredContextWaitsForTheFirstSound) {
    // The second argument defers the context.
    std::unique_ptr<ALAudio> audio = test::createLoopbackAudio(false, true);
    ASSERT_NE(nullptr, audio);
    EXPECT_FALSE(audio->hasContext());
    EXPECT_EQ(nullptr, alcGetCurrentContext());
    // There is no context to take these values yet, so the backend has to keep them and apply them
    // when it makes one.
    audio->setListener({1.0f, 2.0f, 3.0f}, {}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});

    ALAudioSource* source = static_cast<ALAudioSource*>(audio->createSource());
    EXPECT_TRUE(audio->hasContext());
    EXPECT_NE(nullptr, alcGetCurrentContext());
    EXPECT_NE(0u, source->name());
    ALfloat x = 0.0f, y = 0.0f, z = 0.0f;
    alGetListener3f(AL_POSITION, &x, &y, &z);
    EXPECT_EQ(1.0f, x);
    EXPECT_EQ(2.0f, y);
    EXPECT_EQ(3.0f, z);
    // The distance model belongs to the context as well, so it too must be set when the context is
    // made late.
    EXPECT_EQ(AL_INVERSE_DISTANCE_CLAMPED, alGetInteger(AL_DISTANCE_MODEL));
    // The voice is released before the device whose context holds it.
    source->release();
    audio.reset();

    test::LogCapture logs;
    ALDeviceOpener bare;
    bare.open = &test::openLoopback;
    bare.deferContext = true;
    // The refusal must already show in create(), not at the first sound, so that the caller learns
    // at once that there is no usable device.
    EXPECT_EQ(nullptr, ALAudio::create(false, bare));
    EXPECT_TRUE(logs.contains("ALAudio", "Error creating context"));
}

}  // namespace
}  // namespace vell
