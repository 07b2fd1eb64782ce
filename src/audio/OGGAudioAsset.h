#pragma once
// An "Audio" asset decoded from an Ogg Vorbis file (".ogg") into 16-bit PCM. Only mono and stereo
// streams are taken; the samples are never halved for a low-quality device.

#include "audio/Audio.h"
#include "audio/AudioAsset.h"

#include <cstdint>
#include <vector>

namespace vell {

// Decodes a whole Ogg Vorbis file held in memory. False when it is not one the decoder can open or
// its first stream is neither mono nor stereo. A decoding error ends the PCM where it occurred, and
// so does a later chained stream whose channel count or rate differs from the first one's.
bool decodeOggVorbis(const uint8_t* bytes, size_t size, AudioData& data, std::vector<uint8_t>& pcm);

class OGGAudioAsset : public AudioAsset {
public:
    using AudioAsset::AudioAsset;
    ~OGGAudioAsset() override;

    // The hash of "OGGAudio".
    uint32_t formatType() const override;
    // Reads and decodes the binary source ending in ".ogg"; false for none, another extension, a
    // file the decoder cannot open and a refused channel count. Logs nothing.
    bool load() override;
    void createBuffer() override;
    AudioBuffer* buffer() const override { return buffer_; }

    const AudioData& data() const { return data_; }
    // The decoded samples; empty after createBuffer.
    const std::vector<uint8_t>& pcm() const { return pcm_; }

private:
    AudioData data_;
    std::vector<uint8_t> pcm_;
    AudioBuffer* buffer_ = nullptr;
};

}  // namespace vell
