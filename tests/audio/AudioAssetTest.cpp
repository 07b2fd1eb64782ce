/*
 * Checks that WAV and Ogg Vorbis files become the expected PCM, format and rate, and that the
 * sound device receives exactly those bytes. The loading tests copy a fixture into the game's
 * sound folder, then either load an asset object directly, to see what load() itself returns, or
 * ask the collective by key, which goes through the registered creators. createBuffer() passes the
 * samples to a recording device and drops the asset's own copy, so a test that needs them must
 * read them first.
 */
#include "../assets/AssetTestSupport.h"
#include "RecordingAudio.h"

#include "audio/AudioAssetCreators.h"
#include "audio/OGGAudioAsset.h"
#include "audio/WAVAudioAsset.h"
#include "core/HashId.h"

#include <vorbis/vorbisfile.h>

#include <filesystem>

namespace vell {
namespace {

using test::fixturePath;

// The whole PCM of a file as vorbisfile gives it when read straight from the file.
std::vector<uint8_t> rawVorbisDecode(const std::string& path) {
    // Reads until ov_read gives 0 at the end or a negative error, so a damaged file yields what
    // came before the damage. The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples.
    // A call may fill less than the block, so only the bytes it reports are appended. A file that
    // cannot be opened gives an empty vector.
    OggVorbis_File file;
    std::vector<uint8_t> pcm;
    if (ov_fopen(path.c_str(), &file) != 0) return pcm;
    char block[4096];
    int link = 0;
    for (;;) {
        const long got = ov_read(&file, block, sizeof block, 0, 2, 1, &link);
        if (got <= 0) break;
        pcm.insert(pcm.end(), block, block + got);
    }
    ov_clear(&file);
    return pcm;
}

class AudioAssetTest : public test::AssetServiceTest {
protected:
    void SetUp() override {
        // The base SetUp runs first because the lines below use the inherited context.
        AssetServiceTest::SetUp();
        loadConfig(R"({"types": [{"id": "Audio", "paths": [{"path": "sounds", "extensions": [".wav", ".ogg"],
                       "type": "binary", "flags": ["source"]}]}]})");
        WAVAudioAssetCreator::registerAssetCreator(context);
        OGGAudioAssetCreator::registerAssetCreator(context);
        // The context gets the address of a fixture member, so TearDown withdraws the service
        // while both still exist.
        context->addService(hashName("AudioManager"), &device);
    }
    void TearDown() override {
        context->removeService(hashName("AudioManager"));
        AssetServiceTest::TearDown();
    }
    // Copies a fixture into the game's sound folder under the given name.
    void addSound(const std::string& fixture, const std::string& name) {
        // Overwriting lets a loop put one fixture after another under the same name and load each
        // by the same key.
        std::filesystem::create_directories(game.file("sounds"));
        std::filesystem::copy_file(fixturePath("audio/" + fixture), game.file("sounds/" + name),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The key is the file name without its extension: "w" finds w.wav. A result that is not null
    // must be released by the test.
    AudioAsset* get(const char* key) {
        return static_cast<AudioAsset*>(collective->getAsset(hashName("Audio"), HashId(key)));
    }

    test::RecordingAudio device;
};

TEST_F(AudioAssetTest, WAVFilesLoadOrAreRefusedByTheirHeader) {
    struct Case {
        const char* fixture;
        bool loads;
        int32_t format;
        uint32_t size;  // 0: the file's length minus the header
        uint32_t frequency;
        const char* message;
    } cases[] = {
        {"mono22050.wav", true, AudioFormatMono16, 0, 22050, nullptr},
        {"stereo44100.wav", true, AudioFormatStereo16, 4004, 44100, nullptr},
        // 1103 bytes of 8-bit data: whole 16-bit frames only.
        {"u8.wav", true, AudioFormatMono16, 1102, 22050, nullptr},
        // 1000 bytes hold 239 whole stereo frames after the header.
        {"truncated.wav", true, AudioFormatStereo16, 956, 44100, nullptr},
        {"s24.wav", false, 0, 0, 0, "not a WAV file, or cut short in its header"},
        {"ffmpeg.wav", false, 0, 0, 0, "not a WAV file, or cut short in its header"},
        {"header-only.wav", false, 0, 0, 0, "not a WAV file, or cut short in its header"},
        {"six.wav", false, 0, 0, 0, "unsupported WAV channel count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        addSound(c.fixture, "s.wav");
        // Captured from before the load, so the count at the end of the pass covers both load()
        // and createBuffer(): one line for the cut file, none for the other files that load.
        test::LogCapture logs;
        const bool truncated = std::string(c.fixture) == "truncated.wav";
        auto asset = std::make_unique<WAVAudioAsset>(collective.get(), HashId("s"));
        // The failure text is shared between loads; clearing it ensures that what is compared
        // below comes from this one.
        assetLoadFailure().clear();
        ASSERT_EQ(c.loads, asset->load());
        // The refusal's reason goes to the storage, which reports it with the file.
        EXPECT_EQ(assetLoadFailure(), c.message != nullptr ? c.message : "");
        if (!c.loads) continue;
        // 44 is the length of the header in these fixtures, and the samples start right behind it.
        const uint32_t size = c.size != 0 ? c.size
                                          : static_cast<uint32_t>(std::filesystem::file_size(game.file("sounds/s.wav")) - 44);
        EXPECT_EQ(c.format, asset->data().format);
        EXPECT_EQ(size, asset->data().size);
        EXPECT_EQ(c.frequency, asset->data().frequency);
        // The device gets exactly the bytes after the header: for the cut file only those present.
        const std::string file = test::readAll(game.file("sounds/s.wav"));
        asset->createBuffer();
        ASSERT_NE(nullptr, asset->buffer());
        EXPECT_EQ(nullptr, asset->samples());
        // For u8.wav the size of 1102 leaves the odd last byte out of the comparison, just as the
        // device must not get it.
        EXPECT_EQ(file.substr(44, size), std::string(device.lastBuffer->bytes.begin(), device.lastBuffer->bytes.end()));
        EXPECT_EQ(truncated ? 1u : 0u, logs.size());
    }
    // Each asset went out of scope at the end of its pass and must have released its buffer by
    // then.
    EXPECT_EQ(0, device.liveBuffers);
}

TEST_F(AudioAssetTest, HalvingAverages44100HzPairsTowardsZero) {
    // Left channel: (-3 + 0) / 2 = -1 and (7 + 1) / 2 = 4. Right channel: (3 + 0) / 2 = 1 and (-7
    // + 2) / 2 = -2, where rounding down would give -3. The fifth frame has no partner and is
    // dropped, which leaves two frames of 4 bytes, 8 in all.
    const int16_t samples[] = {-3, 3, 0, 0, 7, -7, 1, 2, 100, 100};  // five stereo frames
    AudioData data{AudioFormatStereo16, sizeof samples, 44100};
    AudioData half;
    std::unique_ptr<int16_t[]> out;
    halveSound(data, samples, half, out);
    EXPECT_EQ(AudioFormatStereo16, half.format);
    EXPECT_EQ(8u, half.size);
    EXPECT_EQ(22050u, half.frequency);
    EXPECT_EQ(-1, out[0]);
    EXPECT_EQ(1, out[1]);
    EXPECT_EQ(4, out[2]);
    EXPECT_EQ(-2, out[3]);
}

TEST_F(AudioAssetTest, ALowQualityDeviceGetsOnly44100HzWAVSoundsHalved) {
    device.lowQuality = true;
    struct Case {
        const char* fixture;
        uint32_t size;
        // The stereo file's 4004 bytes are 1001 frames; they make 500 pairs, so 2000 bytes, and
        // the odd frame is lost. The other two keep their size and rate.
        uint32_t frequency;
    } cases[] = {{"stereo44100.wav", 2000, 22050}, {"mono48000.wav", 4800, 48000}, {"mono22050.wav", 2206, 22050}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        addSound(c.fixture, "s.wav");
        auto asset = std::make_unique<WAVAudioAsset>(collective.get(), HashId("s"));
        ASSERT_TRUE(asset->load());
        // Copied now because createBuffer() drops the samples. The size is in bytes, hence half as
        // many 16-bit values.
        std::vector<int16_t> original(asset->samples(), asset->samples() + asset->data().size / 2);
        asset->createBuffer();
        const test::RecordedBuffer& buffer = *device.lastBuffer;
        EXPECT_EQ(c.size, buffer.data.size);
        EXPECT_EQ(c.frequency, buffer.data.frequency);
        // Only the halved file is both stereo and at 22050 Hz; mono22050.wav has that rate from
        // the start.
        if (c.frequency == 22050 && buffer.data.format == AudioFormatStereo16) {
            const auto* out = reinterpret_cast<const int16_t*>(buffer.bytes.data());
            for (uint32_t i = 0; i < 500 * 2; ++i) {
                const uint32_t frame = i / 2, channel = i % 2;
                // Output frame f averages input frames 2f and 2f + 1, two values each. For i = 3
                // that is frame 1, channel 1, so original[5] and original[7].
                const int32_t a = original[frame * 4 + channel], b = original[frame * 4 + 2 + channel];
                ASSERT_EQ((a + b) / 2, out[i]) << i;
            }
        }
    }
}

TEST_F(AudioAssetTest, OggVorbisDecodesAsVorbisfileDoesAndRefusesOtherLayouts) {
    struct Case {
        const char* fixture;
        bool loads;
        int32_t format;
        uint32_t frequency;
    } cases[] = {
        {"mono-oggenc.ogg", true, AudioFormatMono16, 22050},
        {"stereo-sox.ogg", true, AudioFormatStereo16, 44100},
        {"cut.ogg", true, AudioFormatStereo16, 44100},
        {"six.ogg", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        addSound(c.fixture, "m.ogg");
        auto asset = std::make_unique<OGGAudioAsset>(collective.get(), HashId("m"));
        ASSERT_EQ(c.loads, asset->load());
        if (!c.loads) continue;
        const std::vector<uint8_t> expected = rawVorbisDecode(fixturePath(std::string("audio/") + c.fixture));
        // An empty reference would match an asset that decoded nothing.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(c.format, asset->data().format);
        EXPECT_EQ(c.frequency, asset->data().frequency);
        EXPECT_EQ(expected.size(), asset->data().size);
        EXPECT_TRUE(expected == asset->pcm());
        asset->createBuffer();
        ASSERT_NE(nullptr, asset->buffer());
        EXPECT_TRUE(expected == device.lastBuffer->bytes);
        EXPECT_TRUE(asset->pcm().empty());
    }
    // The first half of a 4 s file keeps a good part of its first two seconds.
    const size_t cut = rawVorbisDecode(fixturePath("audio/cut.ogg")).size();
    // At 44100 frames of 4 bytes a second, the bounds are more than one second and less than
    // three.
    EXPECT_GT(cut, 44100u * 4);
    EXPECT_LT(cut, 44100u * 4 * 3);
}

TEST_F(AudioAssetTest, AChainedOggEndsWhereALinkChangesTheLayout) {
    // A mono 22050 Hz link followed by a stereo 44100 Hz one: only the first link's samples.
    addSound("chained.ogg", "c.ogg");
    auto asset = std::make_unique<OGGAudioAsset>(collective.get(), HashId("c"));
    ASSERT_TRUE(asset->load());
    // The chain's first link must decode to the same bytes as this file on its own. One AudioData
    // holds a single format and rate, so samples of the second link could not be described by it.
    const std::vector<uint8_t> first = rawVorbisDecode(fixturePath("audio/mono-oggenc.ogg"));
    EXPECT_EQ(AudioFormatMono16, asset->data().format);
    EXPECT_EQ(22050u, asset->data().frequency);
    EXPECT_EQ(first.size(), asset->pcm().size());
    EXPECT_TRUE(first == asset->pcm());
}

TEST_F(AudioAssetTest, EachCreatorTakesTheFilesOfItsExtension) {
    addSound("mono22050.wav", "w.wav");
    addSound("stereo-sox.ogg", "o.ogg");
    addSound("six.wav", "bad.wav");
    AudioAsset* wav = get("w");
    AudioAsset* ogg = get("o");
    ASSERT_NE(nullptr, wav);
    ASSERT_NE(nullptr, ogg);
    // The format type tells which creator made the asset; the asset type is the one both share in
    // the configuration.
    EXPECT_EQ(hashName("WAVAudio"), wav->formatType());
    EXPECT_EQ(hashName("OGGAudio"), ogg->formatType());
    EXPECT_EQ(hashName("Audio"), ogg->assetType());
    {
        test::LogCapture logs;
        // A file that fails to load and a key without a file look the same to the caller: null,
        // with nothing to release.
        EXPECT_EQ(nullptr, get("bad"));
        EXPECT_EQ(nullptr, get("missing"));
    }
    wav->release();
    ogg->release();
}

}  // namespace
}  // namespace vell
