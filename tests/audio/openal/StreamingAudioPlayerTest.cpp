#include "LoopbackDevice.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "audio/openal/MusicDecoder.h"
#include "audio/openal/StreamingAudioPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vell {
namespace {

const std::string kTrack = test::fixturePath("audio/track.m4a");

TEST(MusicDecoderTest, DecodesTheWholeTrackAtItsRateAndLength) {
    MusicDecoder decoder;
    ASSERT_TRUE(decoder.open(kTrack.c_str()));
    const double probed = std::strtod(test::readAll(kTrack + ".duration").c_str(), nullptr);
    ASSERT_GT(probed, 1.0);
    EXPECT_NEAR(probed, decoder.duration(), 0.03);
    EXPECT_EQ(2, decoder.channels());
    EXPECT_EQ(44100, decoder.rate());
    std::vector<int16_t> block(4096 * 2);
    size_t frames = 0;
    double sum = 0.0;
    for (size_t got; (got = decoder.read(block.data(), 4096)) > 0;) {
        frames += got;
        for (size_t i = 0; i < got * 2; ++i) sum += static_cast<double>(block[i]) * block[i];
    }
    EXPECT_NEAR(probed, static_cast<double>(frames) / 44100.0, 0.03);
    EXPECT_GT(sum / static_cast<double>(frames * 2), 1000.0 * 1000.0);  // a loud sine, not silence
    // Back to the start gives the same length again.
    ASSERT_TRUE(decoder.seek(0.0));
    size_t again = 0;
    for (size_t got; (got = decoder.read(block.data(), 4096)) > 0;) again += got;
    EXPECT_EQ(frames, again);
}

TEST(MusicDecoderTest, RefusesWhatIsNotMusic) {
    MusicDecoder decoder;
    for (const std::string& path : {std::string(""), test::fixturePath("audio/missing.m4a"), test::fixturePath("audio/track.m4a.duration")}) {
        EXPECT_FALSE(decoder.open(path.c_str())) << path;
        EXPECT_FALSE(decoder.isOpen());
        int16_t out[8];
        EXPECT_EQ(0u, decoder.read(out, 4));
    }
    const std::string bytes = test::readAll(kTrack);
    ASSERT_TRUE(decoder.openMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_NEAR(2.0, decoder.duration(), 0.03);
}

class StreamingAudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio = test::createLoopbackAudio();
        ASSERT_NE(nullptr, audio);
        player = std::make_unique<StreamingAudioPlayer>(false);
        ASSERT_NE(0u, player->sourceName());
    }
    void TearDown() override {
        player.reset();
        audio.reset();
    }
    // Renders one worker period and runs the worker's step; the level of what was rendered.
    double period() {
        const double level = test::rms(test::render(*audio, kPeriodFrames));
        player->step();
        rendered += kPeriodFrames;
        return level;
    }
    // Rendered seconds until the player stops playing; -1 when it still plays after limit seconds.
    double secondsUntilEnd(double limit) {
        const int start = rendered;
        while (player->isPlaying()) {
            if (rendered - start > limit * test::kLoopbackRate) return -1.0;
            period();
        }
        return static_cast<double>(rendered - start) / test::kLoopbackRate;
    }

    static constexpr int kPeriodFrames = test::kLoopbackRate * StreamingAudioPlayer::kStepMilliseconds / 1000;
    std::unique_ptr<ALAudio> audio;
    std::unique_ptr<StreamingAudioPlayer> player;
    int rendered = 0;
};

TEST_F(StreamingAudioPlayerTest, PlaysTheTrackAudiblyAndEndsWithIt) {
    player->load(kTrack.c_str());
    EXPECT_NEAR(2.0f, player->duration(), 0.03f);
    EXPECT_FALSE(player->isPlaying());
    player->setVolume(1.0f);
    player->play(false, 0.0f);
    EXPECT_TRUE(player->isPlaying());
    double loudest = 0.0;
    for (int i = 0; i < 25; ++i) loudest = std::max(loudest, period());
    EXPECT_GT(loudest, 0.1);
    const double total = 0.5 + secondsUntilEnd(10.0);
    EXPECT_GE(total, 1.95);
    EXPECT_LE(total, 2.2);
    EXPECT_LT(period(), 1e-4);
}

TEST_F(StreamingAudioPlayerTest, ALoopingTrackKeepsPlayingAndPauseKeepsThePlace) {
    player->load(kTrack.c_str());
    player->play(true, 0.0f);
    EXPECT_EQ(-1.0, secondsUntilEnd(3.0));
    EXPECT_GT(period(), 0.1);
    player->stop();
    EXPECT_TRUE(player->isPlaying());  // only a natural end clears it

    player->play(false, 0.0f);
    for (int i = 0; i < 25; ++i) period();  // 0.5 s
    player->pause();
    double paused = 0.0;
    for (int i = 0; i < 25; ++i) paused = std::max(paused, period());
    EXPECT_LT(paused, 1e-4);
    EXPECT_TRUE(player->isPlaying());
    player->resume();
    // 1.5 s remain after the pause.
    const double rest = secondsUntilEnd(10.0);
    EXPECT_GE(rest, 1.45);
    EXPECT_LE(rest, 1.7);
}

TEST_F(StreamingAudioPlayerTest, AMissingFileBehavesAsAnEndedTrack) {
    player->load(test::fixturePath("audio/missing.m4a").c_str());
    EXPECT_EQ(0.0f, player->duration());
    player->play(true, 0.0f);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_LT(period(), 1e-4);
    // A good track after it plays.
    player->load(kTrack.c_str());
    player->play(false, 0.0f);
    EXPECT_TRUE(player->isPlaying());
}

TEST(StreamingAudioPlayerWorkerTest, TheWorkerEndsATrackByItself) {
    // Real time on the null output: the worker alone carries the track to its end.
    std::unique_ptr<ALAudio> audio = test::createLoopbackAudio();
    ASSERT_NE(nullptr, audio);
    StreamingAudioPlayerFactory factory;
    std::unique_ptr<AudioPlayer> player(factory.create(nullptr));
    player->load(kTrack.c_str());
    player->play(false, 0.0f);
    // The loopback device renders only when asked: render in the background of the wait.
    EXPECT_TRUE(test::pollUntil([&] { return !player->isPlaying(); }, [&] { test::render(*audio, 441); }))
        << "the track never ended";
}

// A factory given a device whose context waits makes the context for its first player.
TEST(StreamingAudioPlayerDeviceTest, AFactoryMakesItsDevicesDeferredContext) {
    std::unique_ptr<ALAudio> audio = test::createLoopbackAudio(false, true);
    ASSERT_NE(nullptr, audio);
    ASSERT_EQ(nullptr, alcGetCurrentContext());
    StreamingAudioPlayerFactory factory(false);
    factory.setDevice(audio.get());
    std::unique_ptr<AudioPlayer> player(factory.create(nullptr));
    EXPECT_NE(0u, static_cast<StreamingAudioPlayer*>(player.get())->sourceName());
    EXPECT_TRUE(audio->hasContext());
}

// Without a sound device there is no context and no player gets a source: the game already said
// that it runs silent, so none of them reports its missing source, before or after a device.
TEST(StreamingAudioPlayerSilentTest, PlayersWithoutADeviceAreSilentWithoutAReport) {
    test::LogCapture logs;
    auto reports = [&] {
        int count = 0;
        for (const test::LogRecord& r : logs.records())
            count += r.module == "OpenAL" && r.message == "Unable to create source" ? 1 : 0;
        return count;
    };
    StreamingAudioPlayerFactory factory(false);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        {
            std::unique_ptr<ALAudio> audio = test::createLoopbackAudio();
            ASSERT_NE(nullptr, audio);
            std::unique_ptr<AudioPlayer> heard(factory.create(nullptr));
            EXPECT_NE(0u, static_cast<StreamingAudioPlayer*>(heard.get())->sourceName());
        }
        ASSERT_EQ(nullptr, alcGetCurrentContext());
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<AudioPlayer> silent(factory.create(nullptr));
            EXPECT_EQ(0u, static_cast<StreamingAudioPlayer*>(silent.get())->sourceName());
        }
        EXPECT_EQ(0, reports());
    }
}

}  // namespace
}  // namespace vell
