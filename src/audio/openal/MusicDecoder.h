#pragma once
// Decodes the audio stream of a compressed music file (".m4a" and whatever else FFmpeg reads) into
// interleaved signed 16-bit samples at the stream's own rate: mono stays mono, anything with more
// channels is mixed to stereo. The decoding is done by the music module (MusicModule.h), loaded by
// the first open of a file; without it every open fails. One thread at a time.

#include <cstddef>
#include <cstdint>

struct VellMusicModuleApi;
struct VellMusicStream;

namespace vell {

class MusicModule;

class MusicDecoder {
public:
    // module: the module to decode through (it must outlive the decoder); null takes the
    // process's module when a track is first opened.
    explicit MusicDecoder(const MusicModule* module = nullptr);
    ~MusicDecoder();
    MusicDecoder(const MusicDecoder&) = delete;
    MusicDecoder& operator=(const MusicDecoder&) = delete;

    // Opens a file; false (and closed) when it has no audio stream FFmpeg can decode, or when
    // there is no module to decode with. An empty path loads no module.
    bool open(const char* path);
    // The same over bytes in memory, which must outlive the decoder's use of them.
    bool openMemory(const uint8_t* bytes, size_t size);
    void close();
    bool isOpen() const { return stream_ != nullptr; }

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
    // The module, loading the process's one on first need; null when there is none.
    const VellMusicModuleApi* module();
    bool started(VellMusicStream* stream);

    const MusicModule* module_;
    const VellMusicModuleApi* api_ = nullptr;
    VellMusicStream* stream_ = nullptr;
    int channels_ = 0;
    int rate_ = 0;
    double duration_ = 0.0;
};

}  // namespace vell
