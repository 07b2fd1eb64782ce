#pragma once
// Decodes the audio stream of a compressed music file (".m4a" and whatever else FFmpeg reads) into
// interleaved signed 16-bit samples at the stream's own rate: mono stays mono, anything with more
// channels is mixed to stereo. One thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vell {

class MusicDecoder {
public:
    MusicDecoder();
    ~MusicDecoder();
    MusicDecoder(const MusicDecoder&) = delete;
    MusicDecoder& operator=(const MusicDecoder&) = delete;

    // Opens a file; false (and closed) when it has no audio stream FFmpeg can decode.
    bool open(const char* path);
    // The same over bytes in memory, which must outlive the decoder's use of them.
    bool openMemory(const uint8_t* bytes, size_t size);
    void close();
    bool isOpen() const;

    // 1 or 2.
    int channels() const { return channels_; }
    int rate() const { return rate_; }
    // Seconds; 0 when the file does not say.
    double duration() const { return duration_; }

    // Up to maxFrames frames into out; fewer only at the end of the stream, 0 after it. A
    // decoding error ends the stream.
    size_t read(int16_t* out, size_t maxFrames);
    // Back to the given second; false when the stream cannot seek there.
    bool seek(double seconds);

private:
    struct State;
    bool start();
    // Decodes the next packet's samples into pending_; false at the end.
    bool decodeMore();

    std::unique_ptr<State> state_;
    int channels_ = 0;
    int rate_ = 0;
    double duration_ = 0.0;
    std::vector<int16_t> pending_;  // the last decoded samples; grows only
    size_t pendingSize_ = 0;        // samples of pending_ that hold decoded sound
    size_t pendingRead_ = 0;        // samples of those already read
    bool ended_ = false;
};

}  // namespace vell
