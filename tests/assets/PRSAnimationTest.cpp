// Position/rotation/scale animation files and the keyed tracks they hold, loaded through the asset
// service; the Bezier track that follows the same pattern.

#include "AssetTestSupport.h"

#include "assets/formats/AssetCreators.h"
#include "assets/formats/BezierTrack.h"
#include "assets/formats/PRSAnimationAsset.h"
#include "core/DataTree.h"
#include "core/JSONDataTree.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <tuple>
#include <sstream>

namespace vell::test {

namespace {

const uint32_t kPRSAnimation = hashName("PRSAnimation");

// The expected value comes first here. A tolerance of 0 asks for equal components and is used
// where nothing may be lost to rounding.
void expectNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}
// Compares component by component, so q and -q count as different although they describe the same
// rotation. A sampler that returned the other sign would fail.
void expectNear(const Quaternion& expected, const Quaternion& actual, float tolerance = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

// The caller owns the returned tree. It may be null, so a test whose text might not parse checks
// it before use.
std::unique_ptr<DataTree> parse(const std::string& json) {
    return std::unique_ptr<DataTree>(DataTree::createFromText(json.data(), static_cast<uint32_t>(json.size())));
}

// Runs an asset service whose only configured type is PRSAnimation, read from JSON files in the
// game's "animations" directory. An asset is asked for by the hash of its file name without
// directory or extension: HashId("walk") finds animations/walk.json. Tests can add files of their
// own to that directory before they ask for them.
class PRSAnimationFiles : public AssetServiceTest {
protected:
    void SetUp() override {
        AssetServiceTest::SetUp();
        loadConfig(R"({"types": [{"id": "PRSAnimation", "paths": [{"path": "animations",
            "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})");
        // Only the creator for this type is set, so the tests go through the same registration as
        // other assets but can load nothing else.
        OuterAssetCreators outer;
        outer.prsAnimations = &PRSAnimationAssetCreator::registerAssetCreator;
        registerAssetCreators(context, outer);
        std::filesystem::create_directories(game.file("animations"));
        std::filesystem::copy_file(fixturePath("animation/walk.json"), game.file("animations/walk.json"));
    }
    // The result is null when loading fails, so check it before use. The tests that get an asset
    // release it when they are done.
    PRSAnimationAsset* get(const char* name) {
        return static_cast<PRSAnimationAsset*>(assetCast(collective->getAsset(kPRSAnimation, HashId(name)), kPRSAnimation));
    }
    // Compares hashes and not texts, because a channel named in the file by its hash has an empty
    // text. The pointer belongs to the asset and must not be used after its release.
    const PRSChannel* channel(const PRSAnimationAsset* asset, const char* name) {
        for (const auto& c : asset->getAnimation().channels)
            if (c->name.hash == HashId(name).hash) return c.get();
        // Records the failure and returns null, since a helper that returns a value cannot use
        // ASSERT; the callers stop the test themselves.
        ADD_FAILURE() << "no channel " << name;
        return nullptr;
    }
};

// Every track of the fixture, sampled forwards and then backwards through the key times, matches
// the samples python computed from the same file (walk.expected, see make_expected.py).
TEST_F(PRSAnimationFiles, SamplesMatchAnIndependentReadingOfTheFile) {
    PRSAnimationAsset* asset = get("walk");
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->assetType(), kPRSAnimation);
    EXPECT_EQ(asset->formatType(), kPRSAnimation);
    const Animation<PRSChannel>& animation = asset->getAnimation();
    EXPECT_EQ(animation.duration, 2.0f);
    EXPECT_EQ(animation.rate, 30.0f);
    // This has to stop the test on failure, as channels[1] is read below.
    ASSERT_EQ(animation.channels.size(), 4u);
    // Only the first "position_track" is read.
    EXPECT_EQ(channel(asset, "hip")->position.size(), 3u);
    // "#42" is the hash 42 itself, with no text.
    EXPECT_EQ(animation.channels[1]->name.hash, 42u);
    EXPECT_STREQ(animation.channels[1]->name.text, "");

    struct Sample {
        std::string channel, track;
        float time;
        float v[4];
    };
    // Each line holds a channel, a track, a time and three values, with a fourth value for
    // rotations only. The sample is zeroed first, so the fourth is 0 for the other tracks.
    std::vector<Sample> samples;
    std::ifstream in(fixturePath("animation/walk.expected"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Sample s{};
        fields >> s.channel >> s.track >> s.time >> s.v[0] >> s.v[1] >> s.v[2];
        if (s.track == "rotation") fields >> s.v[3];
        samples.push_back(s);
    }
    // A file that cannot be opened yields no lines, and without this check the loops below would
    // pass with nothing compared.
    ASSERT_FALSE(samples.empty());
    // A cursor remembers the key where its last search ended. Going forwards it only moves on,
    // while the reversed list makes it jump back past keys, so both ways of searching have to give
    // the same values.
    for (bool backwards : {false, true}) {
        std::vector<Sample> order = samples;
        if (backwards) std::reverse(order.begin(), order.end());
        // One set of cursors a channel, bound once, carried through the whole pass.
        std::map<std::string, std::tuple<TrackCursor<Vector3>, TrackCursor<Quaternion>, TrackCursor<Vector3>>> cursors;
        for (const Sample& s : order) {
            SCOPED_TRACE(s.channel + " " + s.track + " " + std::to_string(s.time) + (backwards ? " backwards" : ""));
            const PRSChannel* c = channel(asset, s.channel.c_str());
            ASSERT_NE(c, nullptr);
            // The lookup with count has to come before cursors[s.channel], because that operator
            // creates the entry and the cursors would then never be bound. Binding again at each
            // sample would put the cursor back at the start and hide errors in the search.
            if (!cursors.count(s.channel)) {
                auto& [p, r, sc] = cursors[s.channel];
                c->position.bind(p);
                c->rotation.bind(r);
                c->scale.bind(sc);
            }
            auto& [p, r, sc] = cursors[s.channel];
            if (s.track == "position") {
                // sample leaves its result in the cursor. The second argument is what a track
                // without keys gives: no offset for positions, the identity for rotations and a
                // factor of one for scales.
                c->position.sample(p, Vector3{0, 0, 0}, s.time);
                expectNear({s.v[0], s.v[1], s.v[2]}, p.value);
            } else if (s.track == "rotation") {
                c->rotation.sample(r, kQuaternionIdentity, s.time);
                expectNear({s.v[0], s.v[1], s.v[2], s.v[3]}, r.value);
            } else {
                c->scale.sample(sc, Vector3{1, 1, 1}, s.time);
                expectNear({s.v[0], s.v[1], s.v[2]}, sc.value);
            }
        }
    }
    // Channels and keys belong to the asset, so the release comes after the last sample.
    asset->release();
}

TEST_F(PRSAnimationFiles, BadFilesFailWithTheirMessages) {
    struct Case {
        const char* name;
        const char* json;
        // Pairs of module and message text. Each must be logged, and together they must account
        // for all errors outside the two modules left out of the count below.
        std::vector<std::pair<const char*, const char*>> messages;
    };
    // Each case has a name of its own, so none can be answered by an asset loaded for another.
    // "no-both" expects two messages, which shows that reading goes on after the first missing
    // attribute. The huge numbers are valid JSON but exceed a float's range of about 3.4e38, so
    // they become infinite when narrowed and are refused as not finite.
    const Case cases[] = {
        {"no-rate", R"({"animation": {"duration": 1}})", {{"Animation", "'rate' attribute is missing"}}},
        {"no-both", R"({"animation": {}})",
         {{"Animation", "'duration' attribute is missing"}, {"Animation", "'rate' attribute is missing"}}},
        {"no-animation", R"({"animations": {"duration": 1, "rate": 1}})",
         {{"PRSAnimationAsset", "'animation' node is missing from the root"}}},
        {"no-name", R"({"animation": {"duration": 1, "rate": 1, "channel": {"id": "a"}}})",
         {{"Animation", "Channel is missing 'name' attribute"}}},
        {"no-time", R"({"animation": {"duration": 1, "rate": 1, "channel": {"name": "a",
            "scale_track": {"key": {"value": "1,1,1"}}}}})",
         {{"AnimationTrack", "Key is missing time-attribute"}}},
        {"no-value", R"({"animation": {"duration": 1, "rate": 1, "channel": {"name": "a",
            "position_track": {"key": {"time": 0}}}}})",
         {{"AnimationTrack", "importKeyData failed"}}},
        // Values of the wrong kind are refused instead of stopping the process in the getters.
        {"time-text", R"({"animation": {"duration": 1, "rate": 1, "channel": {"name": "a",
            "position_track": {"key": {"time": "soon", "value": "1,2,3"}}}}})",
         {{"AnimationTrack", "Key time is not a finite number"}}},
        {"time-huge", R"({"animation": {"duration": 1, "rate": 1, "channel": {"name": "a",
            "position_track": {"key": {"time": 1e300, "value": "1,2,3"}}}}})",
         {{"AnimationTrack", "Key time is not a finite number"}}},
        {"rate-text", R"({"animation": {"duration": 1, "rate": "fast"}})",
         {{"Animation", "'rate' attribute is not a finite number"}}},
        {"duration-object", R"({"animation": {"duration": [1], "rate": 2}})",
         {{"Animation", "'duration' attribute is not a finite number"}}},
        {"name-number", R"({"animation": {"duration": 1, "rate": 1, "channel": {"name": 7}}})",
         {{"Animation", "Channel 'name' attribute is not a string"}}},
        {"value-number", R"({"animation": {"duration": 1, "rate": 1, "channel": {"name": "a",
            "position_track": {"key": {"time": 0, "value": 5}}}}})",
         {{"AnimationTrack", "importKeyData failed"}}},
        {"value-short", R"({"animation": {"duration": 1, "rate": 1, "channel": {"name": "a",
            "rotation_track": {"key": {"time": 0, "value": "1,2"}}}}})",
         {{"AnimationTrack", "importKeyData failed"}}},
        {"value-zero-rotation", R"({"animation": {"duration": 1, "rate": 1, "channel": {"name": "a",
            "rotation_track": {"key": {"time": 0, "value": "0,0,0,0"}}}}})",
         {{"AnimationTrack", "importKeyData failed"}}},
        {"value-infinite", R"({"animation": {"duration": 1, "rate": 1, "channel": {"name": "a",
            "scale_track": {"key": {"time": 0, "value": "1e99,1,1"}}}}})",
         {{"AnimationTrack", "importKeyData failed"}}},
        // A bad key in a later channel fails the whole file, after earlier channels were read.
        {"later-channel", R"({"animation": {"duration": 1, "rate": 1,
            "channel": {"name": "good", "position_track": {"key": {"time": 0, "value": "1,2,3"}}},
            "channel": {"name": "bad", "position_track": {"key": {"time": 0, "value": "1,2,3"}},
                        "scale_track": {"key": {"time": 1}}}}})",
         {{"AnimationTrack", "importKeyData failed"}}},
        {"not-json", R"({"animation": {"duration": 1,)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeGameFile(std::string("animations/") + c.name + ".json", c.json);
        // The capture is created anew for each case, so an error logged by an earlier one cannot
        // satisfy this one.
        LogCapture capture;
        EXPECT_EQ(collective->getAsset(kPRSAnimation, HashId(c.name)), nullptr);
        for (const auto& [module, message] : c.messages) EXPECT_TRUE(capture.contains(module, message)) << message;
        uint32_t errors = 0;
        // Records from AssetStorage and Collective are not counted, so the number covers what the
        // readers themselves say. It catches a reader that reports one fault twice or adds further
        // errors after it.
        for (const LogRecord& r : capture.records())
            if (r.level == LogError && r.module != "AssetStorage" && r.module != "Collective")
                ++errors;
        // Text that is no JSON has no messages listed; for it only the null result is checked.
        if (!c.messages.empty()) {
            EXPECT_EQ(errors, c.messages.size());
        }
    }
    // A name without a file gives null as well, just like a file that cannot be read.
    EXPECT_EQ(collective->getAsset(kPRSAnimation, HashId("missing")), nullptr);
}

// A track written in another form than an object of "key" objects loads with no keys, and is named
// once with its file, channel and track; a track of keys and an empty track say nothing.
TEST_F(PRSAnimationFiles, TracksOfAnotherFormLoadEmptyAndAreNamedOnce) {
    struct Case {
        const char* name;
        const char* track;  // the value of "position_track"
        const char* form;   // named in the line, or null for no line
        size_t keys;
    };
    // The repeated "key" name in one object is the expected form: each key is an entry of its own,
    // and "keys" loads two of them. The same data as an array loads none, but the asset itself
    // still loads.
    const Case cases[] = {
        {"array", R"([{"time": 0, "value": "0,0,0"}, {"time": 1, "value": "1,0,0"}])", "is a JSON array", 0},
        {"keys-array", R"({"key": [{"time": 0, "value": "0,0,0"}]})", "is an object without any \"key\" object", 0},
        {"text", R"("0,0,0")", "is no object", 0},
        {"keys", R"({"key": {"time": 0, "value": "0,0,0"}, "key": {"time": 1, "value": "1,0,0"}})", nullptr, 2},
        {"empty", "{}", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The track's text goes in as it stands, and the three closing braces end the channel, the
        // animation and the root.
        const std::string json = std::string(R"({"animation": {"duration": 1, "rate": 1, "channel": {"name": "mill",
            "position_track": )") + c.track + "}}}";
        const std::string file = std::string("animations/") + c.name + ".json";
        writeGameFile(file, json);
        // The capture stays open over both reads below, so its size counts the lines of the two
        // together.
        LogCapture capture;
        PRSAnimationAsset* asset = get(c.name);
        ASSERT_NE(asset, nullptr);
        const PRSChannel* mill = channel(asset, "mill");
        ASSERT_NE(mill, nullptr);
        EXPECT_EQ(mill->position.keys().size(), c.keys);
        // Read again, as a cache purge and a new scene would: the place was said already.
        Animation<PRSChannel> again;
        std::unique_ptr<DataTree> tree = parse(json);
        // The same file name is passed, so file, channel and track name the same place as before.
        // The target is a new object, so what was already said cannot be remembered in the
        // animation itself.
        ASSERT_TRUE(importPRSAnimationDocument(*tree, again, file.c_str()));
        asset->release();
        // The forms that load as written must log nothing at all, whatever the level.
        if (c.form == nullptr) {
            EXPECT_EQ(capture.size(), 0u);
            continue;
        }
        ASSERT_EQ(capture.size(), 1u);
        const LogRecord line = capture.records()[0];
        EXPECT_EQ(line.level, LogWarning);
        // The text is searched for within the message, so wording before or after it may change
        // without breaking the test.
        EXPECT_NE(line.message.find(file + ": channel 'mill': \"position_track\" " + c.form), std::string::npos)
            << line.message;
    }
}

// The writer is the reader's inverse: what a channel writes reads back key for key.
TEST(PRSChannelTest, TracksExportAndReadBack) {
    PRSChannel channel(HashId("arm"));
    // A key is written as its value followed by its time. The scale track gets no keys, so the
    // test covers a full, a single-key and an empty track.
    channel.position.mutableKeys() = {{{1, 2, 3}, 0.0f}, {{-4, 0.5f, 6}, 2.5f}};
    channel.rotation.mutableKeys() = {{{0, 0, 0.70710678f, 0.70710678f}, 1.0f}};
    std::unique_ptr<JSONDataTree> tree(JSONDataTree::create());
    DataNode* node = tree->addObject(tree->root(), "channel");
    channel.exportTracks(*tree, node);
    // Reading has to accept the missing track in turn: importTracks below still succeeds and
    // leaves the scale empty.
    EXPECT_EQ(tree->findObject(node, "scale_track"), nullptr);  // empty tracks write nothing

    const std::string text = tree->print(DataTreeCompact);
    std::unique_ptr<DataTree> back = parse(text);
    ASSERT_NE(back, nullptr) << text;
    PRSChannel read(HashId("arm"));
    // importTracks takes the channel's own node and not the root, just as exportTracks wrote into
    // that node.
    ASSERT_TRUE(read.importTracks(*back, back->findObject(back->root(), "channel")));
    ASSERT_EQ(read.position.size(), 2u);
    ASSERT_EQ(read.rotation.size(), 1u);
    EXPECT_TRUE(read.scale.empty());
    for (uint32_t i = 0; i < 2; ++i) {
        // Times and positions here have few digits and come back exactly, so they are compared
        // without tolerance.
        EXPECT_EQ(read.position.keys()[i].time, channel.position.keys()[i].time);
        expectNear(channel.position.keys()[i].value, read.position.keys()[i].value, 0.0f);
    }
    // The tree writes numbers to about seven digits.
    expectNear(channel.rotation.keys()[0].value, read.rotation.keys()[0].value, 1e-6f);
}

TEST(AnimationTrackTest, TheCursorRestsWhereTheSearchEnds) {
    Vector3Track track;
    // The x values 0, 1, 3 and 6 rise by a different amount in each segment, so a result taken
    // from the wrong segment shows.
    track.mutableKeys() = {{{0, 0, 0}, 0.0f}, {{1, 0, 0}, 1.0f}, {{3, 0, 0}, 2.0f}, {{6, 0, 0}, 3.0f}};
    TrackCursor<Vector3> cursor;
    // Binding places the cursor on the first key, before anything is sampled.
    track.bind(cursor);
    EXPECT_EQ(cursor.key, 0u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Step {
        float t;
        float x;
        uint32_t key;
    };
    // In order: forward, past the end (cursor on the second-last key), a backward jump found by
    // searching on and wrapping to the first key, and times that are not finite, which sample as
    // the first key instead of searching for ever.
    const Step steps[] = {{-1, 0, 0},   {0.5f, 0.5f, 0}, {1.5f, 2, 1}, {2.5f, 4.5f, 2}, {3, 6, 2},
                          {7, 6, 2},    {1.25f, 1.5f, 1}, {2.5f, 4.5f, 2}, {0.5f, 0.5f, 0}, {nan, 0, 0},
                          {2.5f, 4.5f, 2}, {inf, 0, 0},  {-inf, 0, 0}};
    // One cursor serves all steps, so each search starts where the step before ended, and changing
    // their order changes what is tested. The default of nines matches no expected x and would
    // show if it were used.
    for (const Step& s : steps) {
        track.sample(cursor, Vector3{9, 9, 9}, s.t);
        EXPECT_FLOAT_EQ(cursor.value.x, s.x) << s.t;
        EXPECT_EQ(cursor.key, s.key) << s.t;
    }

    // An empty track gives the user's default and leaves the cursor alone; a single key leaves
    // it alone too, and a single rotation key comes out normalised.
    Vector3Track empty;
    TrackCursor<Vector3> none;
    empty.bind(none);
    empty.sample(none, Vector3{1, 1, 1}, 5.0f);
    expectNear({1, 1, 1}, none.value, 0.0f);
    // Binding to a track without keys leaves no key to point at, and sampling does not change
    // that.
    EXPECT_EQ(none.key, TrackCursor<Vector3>::kNoKey);
    QuaternionTrack single;
    // The quaternion has length 2 and must come out as the identity. The division is exact, so no
    // tolerance is needed.
    single.mutableKeys() = {{{0, 0, 0, 2}, 4.0f}};
    TrackCursor<Quaternion> one;
    single.bind(one);
    // Times before, at and after the key give the same value, and so does NaN, since with one key
    // there is nothing to search.
    for (float t : {0.0f, 4.0f, 9.0f, nan}) {
        single.sample(one, kQuaternionIdentity, t);
        expectNear(kQuaternionIdentity, one.value, 0.0f);
        EXPECT_EQ(one.key, 0u);
    }
}

TEST(BezierTrackTest, ReadsEvaluatesAndWrites) {
    // The later key is written first, so the track has to sort by time when it is read. The "bare"
    // node has no track at all and serves further down.
    std::unique_ptr<DataTree> tree = parse(R"({"node": {"bezier3_track": {
        "key": {"time": 2, "in": "1,1,0", "out": "3,1,0", "point": "2,0,0"},
        "key": {"time": 0, "in": "0,0,0", "out": "0,1,0", "point": "0,0,0"}}},
        "bare": {}})");
    ASSERT_NE(tree, nullptr);
    BezierTrack track;
    ASSERT_TRUE(track.importBezierTrack(*tree, tree->findObject(tree->root(), "node")));
    ASSERT_EQ(track.size(), 2u);
    EXPECT_EQ(track.keys()[0].time, 0.0f);  // sorted
    // References into the track's own keys, used until the end of the test, so the track must not
    // be changed after this.
    const Bez3Point& a = track.keys()[0].value;
    const Bez3Point& b = track.keys()[1].value;
    // At the fractions 0 and 1 the curve has to meet its points exactly, or neighbouring segments
    // would not join.
    expectNear(a.point, evaluateBezierSegment(a, b, 0.0f), 0.0f);
    expectNear(b.point, evaluateBezierSegment(a, b, 1.0f), 0.0f);
    // Midpoint: (P0 + 3 P1 + 3 P2 + P3) / 8 with P1 = a.out, P2 = b.in.
    expectNear({(0 + 0 + 3 + 2) / 8.0f, (0 + 3 + 3 + 0) / 8.0f, 0}, evaluateBezierSegment(a, b, 0.5f));
    // Handles on their points: the straight line from one point to the other, reached at the
    // fraction 3f² − 2f³.
    const Bez3Point p{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, q{{5, -2, 7}, {5, -2, 7}, {5, -2, 7}};
    for (float f : {0.25f, 0.5f, 0.8f}) {
        // When the handles lie on their points, the weight of the second point is 3(1 - f)f² + f³,
        // which is this expression. At 0.25 it is 0.15625, so x is 1 + 4 * 0.15625 = 1.625 and not
        // the 2 of an even motion.
        const float s = 3 * f * f - 2 * f * f * f;
        expectNear(p.point + (q.point - p.point) * s, evaluateBezierSegment(p, q, f));
    }

    BezierTrack none;
    // A missing track is no error: the import succeeds and the track stays empty.
    EXPECT_TRUE(none.importBezierTrack(*tree, tree->findObject(tree->root(), "bare")));
    EXPECT_TRUE(none.empty());

    std::unique_ptr<JSONDataTree> out(JSONDataTree::create());
    DataNode* node = out->addObject(out->root(), "node");
    // This has to come before the filled track is written, because both use the same node and its
    // absence is checked in between.
    none.exportBezierTrack(*out, node);
    EXPECT_EQ(out->findObject(node, "bezier3_track"), nullptr);
    track.exportBezierTrack(*out, node);
    const std::string text = out->print(DataTreeCompact);
    std::unique_ptr<DataTree> back = parse(text);
    BezierTrack read;
    ASSERT_TRUE(read.importBezierTrack(*back, back->findObject(back->root(), "node"))) << text;
    ASSERT_EQ(read.size(), 2u);
    // Index 1 is the key at time 2 in both tracks. All three parts are compared, so handles
    // swapped in writing or reading would show.
    expectNear(b.in, read.keys()[1].value.in, 0.0f);
    expectNear(b.out, read.keys()[1].value.out, 0.0f);
    expectNear(b.point, read.keys()[1].value.point, 0.0f);
}

TEST(BezierTrackTest, AKeyWithoutAnyPartFailsTheTrack) {
    struct Case {
        const char* key;
        const char* message;
    };
    // Each case leaves out one part of a key, except the fourth, where "in" has two numbers
    // instead of three.
    const Case cases[] = {
        {R"({"time": 0, "out": "0,0,0", "point": "0,0,0"})", "importKeyData failed"},
        {R"({"time": 0, "in": "0,0,0", "point": "0,0,0"})", "importKeyData failed"},
        {R"({"time": 0, "in": "0,0,0", "out": "0,0,0"})", "importKeyData failed"},
        {R"({"time": 0, "in": "0,0", "out": "0,0,0", "point": "0,0,0"})", "importKeyData failed"},
        {R"({"in": "0,0,0", "out": "0,0,0", "point": "0,0,0"})", "Key is missing time-attribute"},
    };
    for (const Case& c : cases) {
        // A complete key stands before the faulty one, so the import has to fail for the whole
        // track even after it has read something usable. The two braces at the end close the track
        // and the root.
        std::unique_ptr<DataTree> tree = parse(std::string(R"({"bezier3_track": {"key": {"time": 1, "in": "1,1,1",
            "out": "1,1,1", "point": "1,1,1"}, "key": )") + c.key + "}}");
        ASSERT_NE(tree, nullptr) << c.key;
        LogCapture capture;
        BezierTrack track;
        // The root itself holds the track here, so it is passed as the node. The import reports
        // the fault by its result and a log line, not by throwing.
        EXPECT_FALSE(track.importBezierTrack(*tree, tree->root())) << c.key;
        EXPECT_TRUE(capture.contains("AnimationTrack", c.message)) << c.key;
    }
}

}  // namespace

}  // namespace vell::test
