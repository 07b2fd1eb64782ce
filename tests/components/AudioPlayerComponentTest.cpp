/*
 * Checks how the audio component starts, switches, pauses, mutes and fades tracks, by stepping it
 * by hand against a fake player. Requests such as changeBackgroundMusic, playJingle, pause and
 * mute are carried out by a later step, so a test makes a request, steps, then compares the
 * recorded calls, the component's state and the volume. The factory registered in SetUp gives the
 * component a player that writes into the fixture's one log. The fake has no clock: a track that
 * plays ends when the test clears the log's playing flag.
 */
#include "SoundTestSupport.h"

#include "audio/AudioPlayer.h"
#include "audio/AudioPlayerFactory.h"

#include <cmath>
#include <memory>

namespace vell {
namespace {

// Records what the component asks of its player; the test says when a track has ended.
struct PlayerLog {
    // Holds load, play, pause, resume and stop in call order. Volume changes are kept apart, so a
    // fade that sets the volume at many steps does not disturb the exact lists the tests compare.
    std::vector<std::string> calls;
    float volume = -1.0f;
    // Set by play and resume when a track is loaded; a test clears it to end the track.
    bool playing = false;
};

class FakePlayer : public AudioPlayer {
public:
    explicit FakePlayer(PlayerLog& log) : log_(log) {}
    // Logs the part after the last slash, so "a/b/theme.m4a" reads "load theme.m4a" and the tests
    // need not know the directory. An empty path logs "load " with its trailing space, returns
    // false and ends playback.
    bool load(const char* path) override {
        const std::string p(path);
        const size_t slash = p.rfind('/');
        log_.calls.push_back("load " + (slash == std::string::npos ? p : p.substr(slash + 1)));
        hasTrack_ = !p.empty();
        if (!hasTrack_) log_.playing = false;
        return hasTrack_;
    }
    float duration() const override { return 0.0f; }
    void setVolume(float volume) override { log_.volume = volume; }
    void prepareToPlay() override {}
    void play(bool loop, float start) override {
        // The start is cut to whole units, so 0.9 is logged as 0.
        log_.calls.push_back(std::string("play ") + (loop ? "loop " : "once ") + std::to_string(static_cast<int>(start)));
        log_.playing = hasTrack_;
    }
    // Leaves the playing flag alone, as stop does, so isPlaying() stays true after either.
    void pause() override { log_.calls.push_back("pause"); }
    void resume() override {
        log_.calls.push_back("resume");
        log_.playing = hasTrack_;
    }
    void stop() override { log_.calls.push_back("stop"); }
    bool isPlaying() const override { return log_.playing; }

private:
    PlayerLog& log_;
    bool hasTrack_ = false;
};

class FakeFactory : public AudioPlayerFactory {
public:
    explicit FakeFactory(PlayerLog& log) : log_(log) {}
    // The factory keeps no pointer to the player it makes. The player holds the log by reference,
    // so the log must outlive it.
    AudioPlayer* create(CoreContext*) override { return new FakePlayer(log_); }

private:
    PlayerLog& log_;
};

using Calls = std::vector<std::string>;
// In seconds: the same length as the 16 ms given to world->tick.
constexpr float kStep = 0.016f;

class AudioPlayerComponentTest : public test::SoundFixture {
protected:
    void SetUp() override {
        start();
        // Must be in place before construct(), after which the component is expected to have its
        // player.
        core->addService(hashName("AudioPlayerFactory"), &factory);
        Entity* e = entity("music");
        music = add<AudioPlayerComponent>(e);
        HashIdList& ids = property(music, AudioPlayerComponent::ResourceIdsProperty).hashIdList();
        // Tests name tracks by their index here: 0 theme, 1 cave, 2 fanfare. Anything from 3 on is
        // past the list.
        for (const char* id : {"theme", "cave", "fanfare"}) ids.emplace_back(id);
        // Multiplied with each request's own volume: a request at 0.5 plays at 0.8 × 0.5 = 0.4.
        property(music, AudioPlayerComponent::VolumeProperty).floatValue = 0.8f;
        ASSERT_TRUE(e->construct());
        ASSERT_NE(nullptr, music->getPlayer());
    }
    void TearDown() override {
        test::SoundFixture::TearDown();
    }
    // Steps until the component reaches the state, at most the steps given; the steps taken.
    int stepUntil(AudioPlayerComponent::State state, int limit = 1000) {
        // Steps before it looks, so a limit of 1 asks for the state after exactly the next step.
        // The default limit covers 1000 × 0.016 = 16 s.
        for (int i = 1; i <= limit; ++i) {
            music->step(kStep);
            if (music->getState() == state) return i;
        }
        // Not positive, so the callers' EXPECT_GT against 0 fails when the state is never reached.
        return -1;
    }
    Calls takeCalls() {
        Calls calls;
        // The swap empties the log, so the next comparison sees just the calls made since this
        // one.
        calls.swap(log.calls);
        return calls;
    }

    PlayerLog log;
    FakeFactory factory{log};
    AudioPlayerComponent* music = nullptr;
};

TEST_F(AudioPlayerComponentTest, BackgroundMusicStartsAtTheNextStepLooping) {
    EXPECT_FALSE(music->isMuted());
    music->changeBackgroundMusic(1, 0.25f);
    music->changeBackgroundMusic(0, 0.5f);  // only the later request counts
    EXPECT_EQ(Calls{}, takeCalls());
    music->step(kStep);
    EXPECT_EQ((Calls{"load theme.m4a", "play loop 0"}), takeCalls());
    EXPECT_EQ(AudioPlayerComponent::StatePlaying, music->getState());
    EXPECT_FLOAT_EQ(0.8f * 0.5f, log.volume);
    // The fixed step runs it too.
    music->changeBackgroundMusic(2, 1.0f);
    // Even with the track ended, a new background request passes through the fade-out state.
    log.playing = false;
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ(AudioPlayerComponent::StateFadingOutToSwitch, music->getState());
}

TEST_F(AudioPlayerComponentTest, PauseFadesOutLinearlyThenPauses) {
    music->changeBackgroundMusic(0, 1.0f);
    music->step(kStep);
    takeCalls();
    music->pause();
    // This step enters the fade and is not counted; the fade is measured from the following one.
    music->step(kStep);
    ASSERT_EQ(AudioPlayerComponent::StateFadingOutToPause, music->getState());
    float previous = 1.0f;
    int steps = 0;
    while (music->getState() == AudioPlayerComponent::StateFadingOutToPause) {
        music->step(kStep);
        ++steps;
        // The step that ends the fade has already left this state, so its value is not compared
        // with the line.
        if (music->getState() == AudioPlayerComponent::StateFadingOutToPause) {
            // The 1.2 s is the duration the component has when no test sets it. After 15 steps
            // 0.24 s are gone, giving (1.2 - 0.24) / 1.2 = 0.8.
            const float expected = (1.2f - kStep * static_cast<float>(steps)) / 1.2f;
            ASSERT_NEAR(expected, music->getFade(), 1e-4f) << steps;
            ASSERT_LT(music->getFade(), previous);
            previous = music->getFade();
        }
    }
    EXPECT_NEAR(75, steps, 1);  // 1.2 s of 16 ms steps, give or take the rounding of the timer
    EXPECT_EQ(AudioPlayerComponent::StatePaused, music->getState());
    EXPECT_EQ(0.0f, log.volume);
    EXPECT_EQ(Calls{"pause"}, takeCalls());
    music->resume();
    music->step(kStep);
    EXPECT_EQ(Calls{"resume"}, takeCalls());
    EXPECT_GT(stepUntil(AudioPlayerComponent::StatePlaying), 0);
    EXPECT_FLOAT_EQ(0.8f, log.volume);
}

TEST_F(AudioPlayerComponentTest, AJingleInterruptsAndBackgroundFollowsOnlyOnRequest) {
    music->changeBackgroundMusic(0, 1.0f);
    music->step(kStep);
    music->playJingle(2, 1.0f);
    EXPECT_GT(stepUntil(AudioPlayerComponent::StateFadingOutToSwitch, 1), 0);
    EXPECT_GT(stepUntil(AudioPlayerComponent::StatePlaying), 0);
    EXPECT_EQ((Calls{"load theme.m4a", "play loop 0", "load fanfare.m4a", "play once 0"}), takeCalls());
    EXPECT_FLOAT_EQ(0.8f, log.volume);
    // The jingle ends: nothing follows until a background request.
    log.playing = false;
    // 200 steps are 3.2 s, well beyond a 1.2 s fade, so a delayed follow-up would show.
    for (int i = 0; i < 200; ++i) music->step(kStep);
    EXPECT_EQ(Calls{}, takeCalls());
    music->changeBackgroundMusic(1, 1.0f);
    EXPECT_GT(stepUntil(AudioPlayerComponent::StateFadingOutToSwitch, 1), 0);
    EXPECT_GT(stepUntil(AudioPlayerComponent::StatePlaying), 0);
    EXPECT_EQ((Calls{"load cave.m4a", "play loop 0"}), takeCalls());
    EXPECT_FLOAT_EQ(0.8f, log.volume);
}

TEST_F(AudioPlayerComponentTest, MuteWaitsForAFadeInToFinishThenStops) {
    music->changeBackgroundMusic(0, 1.0f);
    music->step(kStep);
    // Pausing and resuming is how the test gets a fade-in to mute: a first background track goes
    // straight to playing.
    music->pause();
    EXPECT_GT(stepUntil(AudioPlayerComponent::StatePaused), 0);
    music->resume();
    EXPECT_GT(stepUntil(AudioPlayerComponent::StateFadingIn, 1), 0);
    music->mute();
    EXPECT_GT(stepUntil(AudioPlayerComponent::StatePlaying), 0);
    takeCalls();
    music->step(kStep);
    EXPECT_EQ(Calls{"stop"}, takeCalls());
    EXPECT_EQ(AudioPlayerComponent::StateIdle, music->getState());
    // No track is current once the mute has stopped the player.
    EXPECT_EQ(-1, music->getCurrent().track);
    // Requests made while muted wait for unmute, the jingle first.
    music->changeBackgroundMusic(1, 1.0f);
    music->playJingle(2, 1.0f);
    music->step(kStep);
    EXPECT_EQ(Calls{}, takeCalls());
    music->unmute();
    music->step(kStep);
    EXPECT_EQ((Calls{"load fanfare.m4a", "play once 0"}), takeCalls());
}

TEST_F(AudioPlayerComponentTest, ATrackPastTheListCountsAsEndedAtOnce) {
    music->changeBackgroundMusic(7, 1.0f);
    music->step(kStep);
    // The list has three tracks, so index 7 gives an empty path. The component still calls play
    // after the failed load, but the fake has no track and stays silent.
    EXPECT_EQ((Calls{"load ", "play loop 0"}), takeCalls());
    EXPECT_FALSE(music->getPlayer()->isPlaying());
    // So the next background request is taken at once.
    music->changeBackgroundMusic(1, 1.0f);
    EXPECT_GT(stepUntil(AudioPlayerComponent::StateFadingOutToSwitch, 1), 0);
    EXPECT_GT(stepUntil(AudioPlayerComponent::StatePlaying), 0);
    EXPECT_EQ((Calls{"load cave.m4a", "play loop 0"}), takeCalls());
}

TEST_F(AudioPlayerComponentTest, AZeroFadeEndsAtTheNextStep) {
    property(music, AudioPlayerComponent::FadeDurationProperty).floatValue = 0.0f;
    music->changeBackgroundMusic(0, 1.0f);
    music->step(kStep);
    music->pause();
    // The first step enters the fade, the second ends it.
    music->step(kStep);
    music->step(kStep);
    EXPECT_EQ(AudioPlayerComponent::StatePaused, music->getState());
    // With a duration of 0, time left over duration would be 0 / 0, which is not a number; such a
    // volume must not reach the player.
    EXPECT_FALSE(std::isnan(log.volume));
}

}  // namespace
}  // namespace vell
