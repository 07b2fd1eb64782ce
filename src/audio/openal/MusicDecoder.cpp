#include "audio/openal/MusicDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace vell {

namespace {

// Bytes of the buffer FFmpeg reads a file in memory through.
constexpr int kMemoryIOBufferSize = 16384;

struct MemorySource {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;
};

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
    if ((whence & AVSEEK_SIZE) != 0) return static_cast<int64_t>(source->size);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<int64_t>(source->position); break;
        case SEEK_END: base = static_cast<int64_t>(source->size); break;
        default: return -1;
    }
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(source->size)) return -1;
    source->position = static_cast<size_t>(target);
    return target;
}

}  // namespace

struct MusicDecoder::State {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    MemorySource memory;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool drained = false;  // the decoder was given its end

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

MusicDecoder::MusicDecoder() = default;
MusicDecoder::~MusicDecoder() = default;

bool MusicDecoder::isOpen() const {
    return state_ != nullptr;
}

void MusicDecoder::close() {
    state_.reset();
    pendingSize_ = 0;
    pendingRead_ = 0;
    channels_ = rate_ = 0;
    duration_ = 0.0;
    ended_ = false;
}

bool MusicDecoder::open(const char* path) {
    close();
    state_ = std::make_unique<State>();
    if (path == nullptr || path[0] == '\0' || avformat_open_input(&state_->format, path, nullptr, nullptr) != 0) {
        close();
        return false;
    }
    return start();
}

bool MusicDecoder::openMemory(const uint8_t* bytes, size_t size) {
    close();
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.memory = {bytes, size, 0};
    auto* buffer = static_cast<uint8_t*>(av_malloc(kMemoryIOBufferSize));
    if (buffer == nullptr) {
        close();
        return false;
    }
    s.io = avio_alloc_context(buffer, kMemoryIOBufferSize, 0, &s.memory, &memoryRead, nullptr, &memorySeek);
    if (s.io == nullptr) {
        av_free(buffer);
        close();
        return false;
    }
    s.format = avformat_alloc_context();
    if (s.format == nullptr) {
        close();
        return false;
    }
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // avformat_open_input frees the context when it fails.
    if (avformat_open_input(&s.format, nullptr, nullptr, nullptr) != 0) {
        close();
        return false;
    }
    return start();
}

bool MusicDecoder::start() {
    State& s = *state_;
    if (avformat_find_stream_info(s.format, nullptr) < 0) {
        close();
        return false;
    }
    const AVCodec* decoder = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (s.stream < 0 || decoder == nullptr) {
        close();
        return false;
    }
    const AVStream* stream = s.format->streams[s.stream];
    s.codec = avcodec_alloc_context3(decoder);
    if (s.codec == nullptr || avcodec_parameters_to_context(s.codec, stream->codecpar) < 0 ||
        avcodec_open2(s.codec, decoder, nullptr) < 0 || s.codec->sample_rate <= 0 || s.codec->ch_layout.nb_channels <= 0) {
        close();
        return false;
    }
    channels_ = s.codec->ch_layout.nb_channels == 1 ? 1 : 2;
    rate_ = s.codec->sample_rate;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels_);
    const int made = swr_alloc_set_opts2(&s.resampler, &outLayout, AV_SAMPLE_FMT_S16, rate_, &s.codec->ch_layout,
                                         s.codec->sample_fmt, rate_, 0, nullptr);
    if (made < 0 || swr_init(s.resampler) < 0) {
        close();
        return false;
    }
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (s.packet == nullptr || s.frame == nullptr) {
        close();
        return false;
    }
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        duration_ = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0) {
        duration_ = static_cast<double>(s.format->duration) / AV_TIME_BASE;
    }
    return true;
}

bool MusicDecoder::decodeMore() {
    State& s = *state_;
    for (;;) {
        const int received = avcodec_receive_frame(s.codec, s.frame);
        if (received == 0) {
            const int outFrames = swr_get_out_samples(s.resampler, s.frame->nb_samples);
            if (outFrames < 0) return false;
            const size_t needed = static_cast<size_t>(outFrames) * channels_;
            if (pending_.size() < needed) pending_.resize(needed);
            uint8_t* out = reinterpret_cast<uint8_t*>(pending_.data());
            const int converted = swr_convert(s.resampler, &out, outFrames,
                                              const_cast<const uint8_t**>(s.frame->extended_data), s.frame->nb_samples);
            av_frame_unref(s.frame);
            if (converted < 0) return false;
            pendingSize_ = static_cast<size_t>(converted) * channels_;
            pendingRead_ = 0;
            if (converted > 0) return true;
            continue;
        }
        if (received == AVERROR_EOF || s.drained) return false;
        if (received != AVERROR(EAGAIN)) return false;
        // The decoder wants input: the next packet of the stream, or its end.
        bool sent = false;
        while (!sent) {
            const int read = av_read_frame(s.format, s.packet);
            if (read < 0) {
                avcodec_send_packet(s.codec, nullptr);
                s.drained = true;
                sent = true;
                break;
            }
            if (s.packet->stream_index == s.stream) {
                const int accepted = avcodec_send_packet(s.codec, s.packet);
                av_packet_unref(s.packet);
                if (accepted < 0 && accepted != AVERROR(EAGAIN)) return false;
                sent = true;
            } else {
                av_packet_unref(s.packet);
            }
        }
    }
}

size_t MusicDecoder::read(int16_t* out, size_t maxFrames) {
    if (state_ == nullptr) return 0;
    size_t frames = 0;
    while (frames < maxFrames && !ended_) {
        if (pendingRead_ >= pendingSize_) {
            if (!decodeMore()) {
                ended_ = true;
                break;
            }
            continue;
        }
        const size_t available = (pendingSize_ - pendingRead_) / channels_;
        const size_t take = std::min(available, maxFrames - frames);
        std::memcpy(out + frames * channels_, pending_.data() + pendingRead_, take * channels_ * sizeof(int16_t));
        pendingRead_ += take * channels_;
        frames += take;
    }
    return frames;
}

bool MusicDecoder::seek(double seconds) {
    if (state_ == nullptr) return false;
    State& s = *state_;
    const AVStream* stream = s.format->streams[s.stream];
    const int64_t target = static_cast<int64_t>(seconds / av_q2d(stream->time_base));
    if (av_seek_frame(s.format, s.stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(s.codec);
    swr_init(s.resampler);
    s.drained = false;
    pendingSize_ = 0;
    pendingRead_ = 0;
    ended_ = false;
    return true;
}

}  // namespace vell
