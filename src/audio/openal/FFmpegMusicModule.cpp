// The music decoding module (see MusicModule.h): FFmpeg's libavformat, libavcodec and
// libswresample decoding a track into interleaved signed 16-bit samples at the stream's own rate.
// Built as a shared object of its own, outside the engine's libraries, so that only a game that
// plays music maps FFmpeg. One thread at a time per stream.

#include "audio/openal/MusicModule.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Bytes of the buffer FFmpeg reads a file in memory through.
constexpr int kMemoryIOBufferSize = 16384;

// The place FFmpeg's reads have reached in the caller's bytes, which are borrowed, not copied.
// position stays between 0 and size: memoryRead moves it by at most what is left and memorySeek
// refuses a target outside, so the subtraction in memoryRead cannot wrap.
struct MemorySource {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// Gives what is left when that is less than asked: with 10 bytes left, a request for 16384 returns
// 10 and the next returns AVERROR_EOF, the value by which FFmpeg knows the end.
int memoryRead(void* opaque, uint8_t* out, int size) {
    auto* source = static_cast<MemorySource*>(opaque);
    const size_t left = source->size - source->position;
    const size_t count = std::min(left, static_cast<size_t>(size));
    if (count == 0) return AVERROR_EOF;
    std::memcpy(out, source->bytes + source->position, count);
    source->position += count;
    return static_cast<int>(count);
}

int64_t memorySeek(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<MemorySource*>(opaque);
    // With AVSEEK_SIZE FFmpeg asks for the total length; the position must not move.
    if ((whence & AVSEEK_SIZE) != 0) return static_cast<int64_t>(source->size);
    int64_t base = 0;
    // AVSEEK_FORCE is a flag that may be set on top of the origin, so it is masked off before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<int64_t>(source->position); break;
        case SEEK_END: base = static_cast<int64_t>(source->size); break;
        default: return -1;
    }
    const int64_t target = base + offset;
    // A target equal to size is allowed and makes the next read report the end. With 1000 bytes,
    // SEEK_END and -128 give 872, while SEEK_SET and 1001 are refused.
    if (target < 0 || target > static_cast<int64_t>(source->size)) return -1;
    source->position = static_cast<size_t>(target);
    return target;
}

}  // namespace

// Owns every FFmpeg object of one track. The pointers start null, so an open that fails at any
// step can simply delete the stream and the destructor frees what was made so far.
struct VellMusicStream {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    // Used by openMemory alone. The AVIOContext keeps the address of this member, so the stream
    // must not be moved or copied while it is open.
    MemorySource memory;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool drained = false;  // the decoder was given its end
    int channels = 0;
    int rate = 0;
    double duration = 0.0;
    std::vector<int16_t> pending;  // the last decoded samples; grows only
    size_t pendingSize = 0;        // samples of pending that hold decoded sound
    size_t pendingRead = 0;        // samples of those already read
    bool ended = false;

    ~VellMusicStream() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        // Closing the format leaves a custom AVIOContext alone, so it is freed here, after the
        // format that reads through it. The buffer is taken from io because FFmpeg may have
        // replaced the one first given, and avio_context_free does not free it.
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Finds the audio stream and readies decoder and resampler on an opened format context.
    bool start() {
        if (avformat_find_stream_info(format, nullptr) < 0) return false;
        const AVCodec* decoder = nullptr;
        // Also picks the decoder; a stream for which FFmpeg has none counts as not found.
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0 || decoder == nullptr) return false;
        const AVStream* audio = format->streams[stream];
        codec = avcodec_alloc_context3(decoder);
        if (codec == nullptr || avcodec_parameters_to_context(codec, audio->codecpar) < 0 ||
            avcodec_open2(codec, decoder, nullptr) < 0 || codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0)
            return false;
        // Anything above one channel comes out as two: a track of 6 channels is mixed down by the
        // resampler set up below.
        channels = codec->ch_layout.nb_channels == 1 ? 1 : 2;
        rate = codec->sample_rate;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        // The rate is the same on both sides, so the conversion changes only the sample format and
        // the channel layout.
        const int made = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_S16, rate, &codec->ch_layout,
                                             codec->sample_fmt, rate, 0, nullptr);
        if (made < 0 || swr_init(resampler) < 0) return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (packet == nullptr || frame == nullptr) return false;
        // The audio stream's own length is preferred, counted in its time base: 441000 ticks of
        // 1/44100 s are 10 seconds. Failing that, the container's length is taken, in units of
        // 1/AV_TIME_BASE s; with neither, duration stays 0.
        if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0) {
            duration = static_cast<double>(audio->duration) * av_q2d(audio->time_base);
        } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
            duration = static_cast<double>(format->duration) / AV_TIME_BASE;
        }
        return true;
    }

    // Decodes the next packet's samples into pending; false at the end.
    bool decodeMore() {
        for (;;) {
            // Frames are asked for before packets are sent, since one packet may give several
            // frames or none; input is fed only when the decoder answers EAGAIN.
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                // An upper bound, so pending is sized by it, while pendingSize below comes from
                // the count really converted. Both are in samples: 1024 stereo frames need 2048.
                const int outFrames = swr_get_out_samples(resampler, frame->nb_samples);
                if (outFrames < 0) return false;
                const size_t needed = static_cast<size_t>(outFrames) * channels;
                if (pending.size() < needed) pending.resize(needed);
                uint8_t* out = reinterpret_cast<uint8_t*>(pending.data());
                const int converted = swr_convert(resampler, &out, outFrames,
                                                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                av_frame_unref(frame);
                if (converted < 0) return false;
                pendingSize = static_cast<size_t>(converted) * channels;
                pendingRead = 0;
                // A frame that yields no samples is no end of the track; the loop goes on to the
                // next one.
                if (converted > 0) return true;
                continue;
            }
            // Once drained there is no more input to give, so any answer but a frame ends the
            // track.
            if (received == AVERROR_EOF || drained) return false;
            if (received != AVERROR(EAGAIN)) return false;
            // The decoder wants input: the next packet of the stream, or its end.
            bool sent = false;
            // Packets of other streams in the file, such as a cover picture, are dropped until one
            // of the audio stream turns up.
            while (!sent) {
                const int read = av_read_frame(format, packet);
                if (read < 0) {
                    // A null packet tells the decoder that no more input comes, so that it gives
                    // out the frames it still holds before it reports AVERROR_EOF. A read error is
                    // treated as the end in the same way.
                    avcodec_send_packet(codec, nullptr);
                    drained = true;
                    sent = true;
                    break;
                }
                if (packet->stream_index == stream) {
                    const int accepted = avcodec_send_packet(codec, packet);
                    av_packet_unref(packet);
                    if (accepted < 0 && accepted != AVERROR(EAGAIN)) return false;
                    sent = true;
                } else {
                    av_packet_unref(packet);
                }
            }
        }
    }
};

namespace {

// Takes over the stream: it comes back ready to read, or is deleted and null is returned.
VellMusicStream* started(VellMusicStream* stream) {
    if (stream->start()) return stream;
    delete stream;
    return nullptr;
}

VellMusicStream* openFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    auto* stream = new (std::nothrow) VellMusicStream();
    if (stream == nullptr) return nullptr;
    if (avformat_open_input(&stream->format, path, nullptr, nullptr) != 0) {
        delete stream;
        return nullptr;
    }
    return started(stream);
}

VellMusicStream* openMemory(const uint8_t* bytes, size_t size) {
    auto* stream = new (std::nothrow) VellMusicStream();
    if (stream == nullptr) return nullptr;
    VellMusicStream& s = *stream;
    s.memory = {bytes, size, 0};
    // Must come from av_malloc, because FFmpeg may free or replace this buffer itself.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kMemoryIOBufferSize));
    if (buffer == nullptr) {
        delete stream;
        return nullptr;
    }
    s.io = avio_alloc_context(buffer, kMemoryIOBufferSize, 0, &s.memory, &memoryRead, nullptr, &memorySeek);
    if (s.io == nullptr) {
        // No context owns the buffer yet, so the destructor would not find it. From here on it is
        // reached through io.
        av_free(buffer);
        delete stream;
        return nullptr;
    }
    s.format = avformat_alloc_context();
    if (s.format == nullptr) {
        delete stream;
        return nullptr;
    }
    // Both must be set before avformat_open_input, which then reads through memoryRead and
    // memorySeek instead of opening a path.
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // avformat_open_input frees the context when it fails.
    if (avformat_open_input(&s.format, nullptr, nullptr, nullptr) != 0) {
        delete stream;
        return nullptr;
    }
    return started(stream);
}

void close(VellMusicStream* stream) { delete stream; }

int channels(const VellMusicStream* stream) { return stream->channels; }

int rate(const VellMusicStream* stream) { return stream->rate; }

double duration(const VellMusicStream* stream) { return stream->duration; }

// Copies from pending and decodes again whenever that is used up. With maxFrames 4410 and decoded
// blocks of 1024 frames, it takes four whole blocks and 314 frames of a fifth; the other 710 wait
// in pending for the next call.
size_t read(VellMusicStream* stream, int16_t* out, size_t maxFrames) {
    VellMusicStream& s = *stream;
    size_t frames = 0;
    while (frames < maxFrames && !s.ended) {
        if (s.pendingRead >= s.pendingSize) {
            if (!s.decodeMore()) {
                // Stays set, so later calls return 0 without touching the decoder, until a seek
                // clears it.
                s.ended = true;
                break;
            }
            continue;
        }
        const size_t channelCount = static_cast<size_t>(s.channels);
        const size_t available = (s.pendingSize - s.pendingRead) / channelCount;
        const size_t take = std::min(available, maxFrames - frames);
        std::memcpy(out + frames * channelCount, s.pending.data() + s.pendingRead, take * channelCount * sizeof(int16_t));
        s.pendingRead += take * channelCount;
        frames += take;
    }
    return frames;
}

// A refused seek returns before anything is changed, so the stream goes on, or stays ended, as it
// was.
int seek(VellMusicStream* stream, double seconds) {
    VellMusicStream& s = *stream;
    const AVStream* audio = s.format->streams[s.stream];
    // Seconds become ticks of the stream's time base: 2.5 s at 1/44100 is 110250. The backward
    // flag picks a point at or before the target, so sound may resume slightly earlier than asked.
    const int64_t target = static_cast<int64_t>(seconds / av_q2d(audio->time_base));
    if (av_seek_frame(s.format, s.stream, target, AVSEEK_FLAG_BACKWARD) < 0) return 0;
    // Drops the frames held from the old place and lets a drained decoder take packets again. The
    // resampler and pending are emptied too, or old samples would be heard after the jump.
    avcodec_flush_buffers(s.codec);
    swr_init(s.resampler);
    s.drained = false;
    s.pendingSize = 0;
    s.pendingRead = 0;
    s.ended = false;
    return 1;
}

// Filled by position, so the order must match the fields of VellMusicModuleApi; several share a
// signature and the compiler would not notice a swap of those.
const VellMusicModuleApi kApi = {VELL_MUSIC_MODULE_VERSION, &openFile, &openMemory, &close, &channels, &rate,
                                 &duration, &read, &seek};

}  // namespace

// C linkage keeps the name unmangled and default visibility exports it, both of which the loader's
// dlsym needs.
extern "C" __attribute__((visibility("default"))) const VellMusicModuleApi* vellMusicModuleApi(void) { return &kApi; }
