// The sound subsystem against raw library calls, measured in the same run:
// - one update of the sound-source manager with 255 moving spatial sources on a loopback OpenAL
//   device, against the alSource* and alListener* calls that send the same values (and the
//   allocations per update once warm, which must be none while sources stay in their nodes);
// - a WAV asset's load against a raw read of the same file;
// - a 60 s stereo Ogg Vorbis decode (file read and decode) against a raw vorbisfile loop into a
//   presized block;
// - the music decoder over a 60 s ".m4a" against a raw libavformat, libavcodec and libswresample
//   loop over the same file.
// The Ogg and ".m4a" files are made at start with sox and ffmpeg; without them those are skipped.

#include "BenchSkip.h"
#include "AllocationCounter.h"

#include "assets/Collective.h"
#include "audio/AudioBuffer.h"
#include "audio/AudioListener.h"
#include "audio/AudioSource.h"
#include "audio/AudioSystem.h"
#include "audio/OGGAudioAsset.h"
#include "audio/WAVAudioAsset.h"
#include "audio/openal/ALAudio.h"
#include "audio/openal/MusicDecoder.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/HashId.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <vorbis/vorbisfile.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vell;
using Clock = std::chrono::steady_clock;

// Each benchmark below takes a start time, runs one side and keeps the smallest elapsed value over
// its repeats, so a round slowed by other work on the machine drops out. The raw side and the
// engine side alternate within every repeat, so both meet much the same conditions.
double elapsedNs(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// A folder of this run's generated sound files, removed at exit.
struct SoundFiles {
    std::string folder;
    SoundFiles() {
        char pattern[] = "/tmp/vell-audio-bench-XXXXXX";
        folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    }
    ~SoundFiles() { std::filesystem::remove_all(folder); }
    std::string path(const char* name) const { return folder + "/" + name; }
    // Runs a tool once to make a file, the file's path in place of "OUT"; false when it could not.
    bool make(const char* name, std::string command) {
        // The command must contain "OUT"; without it find returns npos and replace throws. The
        // quotes keep the path a single shell word. A file already made in this run is reused, so
        // the tool's time is paid once.
        const std::string target = path(name);
        if (std::filesystem::exists(target)) return true;
        command.replace(command.find("OUT"), 3, "'" + target + "'");
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0 && std::filesystem::exists(target);
    }
};

// The folder is created on the first call and shared by all the benchmarks; the static's
// destructor runs at normal process exit.
SoundFiles& files() {
    static SoundFiles instance;
    return instance;
}

// A loopback device needs no sound hardware and mixes only when the program asks it for samples.
// The unused parameter is there to fit the opener's function pointer.
ALCdevice* openLoopback(void*) {
    return alcLoopbackOpenDeviceSOFT(nullptr);
}

std::unique_ptr<ALAudio> loopbackAudio() {
    // A context on a loopback device has to be told its channel layout, sample type and frequency,
    // as there is no hardware to take them from; the 0 ends the list. The array is static because
    // the opener holds only a pointer to it, which stays valid after this function returns.
    static const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                        ALC_FLOAT_SOFT, ALC_FREQUENCY, 44100, 0};
    ALDeviceOpener opener;
    opener.open = &openLoopback;
    opener.contextAttributes = attributes;
    return std::unique_ptr<ALAudio>(ALAudio::create(false, opener));
}

// The placement below fills an 8 by 8 by 4 grid, 256 cells, so indices 0 to 254 leave just the
// last one empty and no two sources share a cell.
constexpr int kSources = 255;

void BM_SoundSourceUpdate(benchmark::State& state) {
    std::unique_ptr<ALAudio> audio = loopbackAudio();
    if (audio == nullptr) {
        skipUnavailable(state, "no loopback device");
        return;
    }
    // One second of a quiet sine at 22050 Hz: 0.06 radians a sample is about 210 Hz. At two bytes
    // a sample the buffer is 44100 bytes.
    std::vector<int16_t> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000.0 * std::sin(0.06 * static_cast<double>(i)));
    AudioBuffer* buffer = audio->createBuffer({AudioFormatMono16, static_cast<uint32_t>(tone.size() * 2), 22050}, tone.data());
    AudioSystem* system = AudioSystem::create(nullptr, audio.get());
    AudioListener* listener = system->createListener({}, {}, kQuaternionIdentity);
    listener->setTransform({}, {}, kQuaternionIdentity);
    listener->makeCurrent();
    AudioSourceDesc desc;
    // The tone lasts a second, so looping keeps a source from running out of samples while the
    // updates are measured.
    desc.looping = true;
    desc.referenceDistance = 10.0f;
    std::vector<AudioSource*> sources;
    std::vector<Vector3> places;
    for (int i = 0; i < kSources; ++i) {
        AudioSource* source = system->createSource(desc);
        // Centres of 8-unit cells, so that a small move keeps a source in its node.
        const Vector3 place{-28.0f + 8.0f * static_cast<float>(i % 8), -28.0f + 8.0f * static_cast<float>((i / 8) % 8),
                            4.0f + 8.0f * static_cast<float>(i / 64)};
        source->setTransform(place, {}, {});
        source->setBuffer(buffer);
        source->play(0.0f);
        sources.push_back(source);
        places.push_back(place);
    }
    system->update();
    // The raw baseline: as many AL sources as the device has left, each sent the same values.
    std::vector<ALuint> raw(16);
    alGenSources(static_cast<ALsizei>(raw.size()), raw.data());
    float wobble = 0.0f;
    // Flips the offset between 0 and 0.01, so every source has a new position for each update yet
    // never drifts away from its cell's centre. The offset is captured by reference and rawUpdate
    // reads the same variable, so both sides send the same positions.
    const auto move = [&] {
        wobble = wobble == 0.0f ? 0.01f : 0.0f;
        for (int i = 0; i < kSources; ++i)
            sources[static_cast<size_t>(i)]->setTransform(places[static_cast<size_t>(i)] + Vector3{wobble, 0.0f, 0.0f}, {}, {});
    };
    // Warm-up: these updates run before anything is timed or counted, so one-time allocations do
    // not show in the per-update figure. Being an even number, they leave the offset back at 0.
    for (int i = 0; i < 8; ++i) {
        move();
        system->update();
    }
    const auto rawUpdate = [&] {
        for (int i = 0; i < kSources; ++i) {
            // The 255 sets of values are dealt out over the 16 raw sources in turn, so index 16
            // lands on raw[0] again. The number of calls is what matters here: 12 for each of 255
            // sources and 3 for the listener, 3063 in all.
            const ALuint s = raw[static_cast<size_t>(i) % raw.size()];
            const Vector3 p = places[static_cast<size_t>(i)] + Vector3{wobble, 0.0f, 0.0f};
            alSourcef(s, AL_PITCH, 1.0f);
            alSourcef(s, AL_GAIN, 1.0f);
            alSourcei(s, AL_LOOPING, AL_TRUE);
            alSource3f(s, AL_POSITION, p.x, p.y, p.z);
            alSource3f(s, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            alSource3f(s, AL_DIRECTION, 0.0f, 0.0f, 0.0f);
            alSourcef(s, AL_CONE_INNER_ANGLE, 360.0f);
            alSourcef(s, AL_CONE_OUTER_ANGLE, 360.0f);
            alSourcef(s, AL_CONE_OUTER_GAIN, 1.0f);
            alSourcef(s, AL_REFERENCE_DISTANCE, 10.0f);
            alSourcef(s, AL_MAX_DISTANCE, 160.0f);
            alSourcef(s, AL_ROLLOFF_FACTOR, 1.0f);
        }
        alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
        alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        // The first three values are the direction the listener faces, +y, and the last three its
        // up vector, +z.
        const ALfloat orientation[6] = {0, 1, 0, 0, 0, 1};
        alListenerfv(AL_ORIENTATION, orientation);
    };
    // Start values above any real measurement, so the first round always replaces them.
    double ours = 1e300, baseline = 1e300;
    uint64_t allocations = 0, updates = 0;
    for (auto _ : state) {
        for (int repeat = 0; repeat < 5; ++repeat) {
            // The move stays outside both timed spans; only sending the values is compared. It
            // must come before rawUpdate, which uses the new offset.
            move();
            auto start = Clock::now();
            rawUpdate();
            baseline = std::min(baseline, elapsedNs(start));
            // The allocation count is read before the clock starts and again after the elapsed
            // time is taken, so the counting itself is not timed.
            const uint64_t before = test::allocationCount();
            start = Clock::now();
            system->update();
            ours = std::min(ours, elapsedNs(start));
            allocations += test::allocationCount() - before;
            ++updates;
        }
    }
    state.counters["update_us"] = ours / 1000.0;
    state.counters["raw_us"] = baseline / 1000.0;
    state.counters["vs_raw_al"] = ours / baseline;
    state.counters["allocs_per_update"] = static_cast<double>(allocations) / static_cast<double>(updates);
    // Teardown runs from user to used: the raw sources go while the context still exists, the
    // sources before their system, and the buffer once no source plays it. The audio object was
    // declared first, so it is destroyed last, on return.
    alDeleteSources(static_cast<ALsizei>(raw.size()), raw.data());
    for (AudioSource* source : sources) system->destroySource(source);
    listener->destroy();
    AudioSystem::destroy(system);
    buffer->release();
}
BENCHMARK(BM_SoundSourceUpdate)->Iterations(4);

// A core context whose asset service finds "Audio" sources in the generated files' folder.
struct AudioService {
    CoreContext* context = nullptr;
    std::unique_ptr<Collective> collective;
    AudioService() {
        context = CoreContext::create(CoreContextDesc{}, 0);
        context->environment()->setBasePath(FilePath(files().folder.c_str()));
        collective = std::make_unique<Collective>(context);
        // The stream is a temporary, so it is closed and its text flushed at the end of this
        // statement. A named stream still open at loadAssetsConfig could leave the file empty or
        // cut short when it is read.
        std::ofstream(files().path("files-config.json"))
            << R"({"types": [{"id": "Audio", "paths": [{"path": ")" << files().folder
            << R"(", "extensions": [".wav", ".ogg"], "type": "binary", "flags": ["source"]}]}]})";
        collective->loadAssetsConfig({}, FilePath(files().path("files-config.json").c_str()));
    }
    ~AudioService() {
        // The collective was built on the context, so it has to go first. Left to the member's own
        // destructor it would be destroyed after this body, when the context is already gone.
        collective.reset();
        CoreContext::destroy(context);
    }
};

// Returns an empty vector when the file cannot be opened or gives fewer bytes than its size. The
// allocation is part of the measured baseline, as the caller's clock is already running.
std::vector<char> readRaw(const std::string& path) {
    std::vector<char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
        std::fclose(f);
    }
    return bytes;
}

void BM_WAVLoad(benchmark::State& state) {
    if (!files().make("long.wav", "sox -n -r 44100 -c 2 -b 16 -e signed -t wavpcm OUT synth 20 sine 440")) {
        state.SkipWithError("sox is missing");
        return;
    }
    AudioService service;
    const std::string path = files().path("long.wav");
    double ours = 1e300, baseline = 1e300;
    for (auto _ : state) {
        for (int repeat = 0; repeat < 5; ++repeat) {
            auto start = Clock::now();
            std::vector<char> bytes = readRaw(path);
            benchmark::DoNotOptimize(bytes.data());
            baseline = std::min(baseline, elapsedNs(start));
            start = Clock::now();
            // The key is the file's name without its extension; the folder and ".wav" come from
            // the config AudioService wrote. 20 s of 16-bit stereo at 44100 Hz is about 3.5 MB of
            // samples.
            WAVAudioAsset asset(service.collective.get(), HashId("long"));
            if (!asset.load()) state.SkipWithError("the WAV did not load");
            benchmark::DoNotOptimize(asset.samples());
            ours = std::min(ours, elapsedNs(start));
        }
    }
    // A ratio: 1 means the load costs no more than the plain read, 2 twice as much.
    state.counters["vs_raw_read"] = ours / baseline;
}
BENCHMARK(BM_WAVLoad)->Iterations(2);

struct MemoryFile {
    const char* bytes;
    size_t size;
    size_t position;
};

void BM_OggLoad(benchmark::State& state) {
    if (!files().make("music.ogg", "sox -n -r 44100 -c 2 -b 16 OUT synth 60 sine 440 sine 660")) {
        state.SkipWithError("sox is missing");
        return;
    }
    AudioService service;
    const std::string path = files().path("music.ogg");
    double ours = 1e300, baseline = 1e300;
    for (auto _ : state) {
        for (int repeat = 0; repeat < 5; ++repeat) {
            auto start = Clock::now();
            OggVorbis_File file;
            if (ov_fopen(path.c_str(), &file) != 0) state.SkipWithError("vorbisfile cannot open the file");
            const vorbis_info* info = ov_info(&file, -1);
            // ov_pcm_total counts samples per channel, so it is multiplied by the channels and by
            // 2 bytes: 60 s at 44100 Hz in stereo is 2646000 * 2 * 2 = 10584000 bytes. The extra
            // 4096 keep the size passed to ov_read within the block even on the last call, which
            // finds the end of the stream.
            std::vector<char> pcm(static_cast<size_t>(ov_pcm_total(&file, -1)) * info->channels * 2 + 4096);
            size_t decoded = 0;
            int link = 0;
            // Asks for little-endian, 2-byte, signed samples. ov_read may return less than 4096
            // bytes, so the offset advances by what it gave; 0 at the end, or a negative error,
            // stops the loop.
            for (long got; (got = ov_read(&file, pcm.data() + decoded, 4096, 0, 2, 1, &link)) > 0;) decoded += static_cast<size_t>(got);
            // Also closes the file that ov_fopen opened, so the baseline includes the close.
            ov_clear(&file);
            benchmark::DoNotOptimize(decoded);
            baseline = std::min(baseline, elapsedNs(start));
            start = Clock::now();
            OGGAudioAsset asset(service.collective.get(), HashId("music"));
            if (!asset.load()) state.SkipWithError("the Ogg did not load");
            benchmark::DoNotOptimize(asset.pcm().data());
            ours = std::min(ours, elapsedNs(start));
        }
    }
    state.counters["vs_raw_vorbisfile"] = ours / baseline;
}
BENCHMARK(BM_OggLoad)->Iterations(1);

// Decodes a whole file with libavformat, libavcodec and libswresample to interleaved s16; frames.
size_t rawMusicDecode(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return 0;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* decoder = nullptr;
    // Picks the audio stream and sets the decoder that fits it in one call.
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    SwrContext* swr = nullptr;
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    // Input and output rates are the same, so only the sample format and channel layout are
    // converted. With no resampling, no samples are held back in the converter and it needs no
    // flush at the end.
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, codec->sample_rate, &codec->ch_layout, codec->sample_fmt,
                        codec->sample_rate, 0, nullptr);
    swr_init(swr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Room for 8192 stereo frames, well above the 1024 of a usual AAC frame. Each conversion
    // overwrites the last, as only the frame count is kept.
    std::vector<int16_t> out(8192 * 2);
    size_t frames = 0;
    const auto drain = [&] {
        // One packet may yield no frame or several, so this receives until the decoder wants more
        // input or has ended.
        while (avcodec_receive_frame(codec, frame) == 0) {
            uint8_t* target = reinterpret_cast<uint8_t*>(out.data());
            frames += static_cast<size_t>(
                swr_convert(swr, &target, 8192, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
        // av_read_frame hands over a reference each time, so it is dropped for packets of other
        // streams too. The decoder keeps its own reference to what it was sent.
        av_packet_unref(packet);
        drain();
    }
    // A null packet tells the decoder that the input is over, and the drain after it collects the
    // frames it was still holding.
    avcodec_send_packet(codec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return frames;
}

void BM_MusicDecode(benchmark::State& state) {
    if (!files().make("long.m4a", "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -ac 2 -c:a aac -b:a 96k OUT")) {
        state.SkipWithError("ffmpeg is missing");
        return;
    }
    const std::string path = files().path("long.m4a");
    double ours = 1e300, baseline = 1e300;
    // 4410 stereo frames, a tenth of a second at 44100 Hz, so the 60 s file takes about 600 reads.
    std::vector<int16_t> block(4410 * 2);
    for (auto _ : state) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            auto start = Clock::now();
            benchmark::DoNotOptimize(rawMusicDecode(path));
            baseline = std::min(baseline, elapsedNs(start));
            start = Clock::now();
            // A new decoder each round puts opening and probing the file inside the timed span, as
            // rawMusicDecode does on its side.
            MusicDecoder decoder;
            if (!decoder.open(path.c_str())) state.SkipWithError("the decoder refused the file");
            size_t frames = 0;
            // read returns frames, not samples or bytes, and 0 ends the loop.
            for (size_t got; (got = decoder.read(block.data(), 4410)) > 0;) frames += got;
            benchmark::DoNotOptimize(frames);
            ours = std::min(ours, elapsedNs(start));
        }
    }
    state.counters["vs_raw_ffmpeg"] = ours / baseline;
}
BENCHMARK(BM_MusicDecode)->Iterations(1);

}  // namespace
