#pragma once
// An "Audio" asset read from a canonical 16-bit WAV file (".wav"): a 44-byte header of RIFF, a
// 16-byte "fmt " chunk and the "data" chunk right after it; every other layout is refused. The
// samples are always taken as signed 16-bit, whatever the header's sample size says.

#include "audio/Audio.h"
#include "audio/AudioAsset.h"
#include "core/FileStream.h"

#include <cstdint>
#include <memory>

namespace vell {

// What the header of a WAV file gives.
struct WAVHeader {
    AudioData data;
    uint32_t sampleOffset = 0;  // bytes from the file's start to the first sample
};

enum WAVParseResult : int32_t {
    WAVParsed = 0,
    WAVNotWAV = 1,              // too short, or a tag does not match
    WAVUnsupportedChannels = 2, // neither mono nor stereo
    WAVSizeClamped = 3,         // parsed; the header promised more sample bytes than follow it
};

// Reads the header of a file's bytes. The size is rounded down to whole frames and clamped to the
// bytes that follow the header, so the samples never reach past the file.
WAVParseResult parseWAVHeader(const uint8_t* bytes, uint32_t size, WAVHeader& header);

// A 44100 Hz sound at half rate: frame i is the mean of frames 2i and 2i+1 per channel, the sum
// of the two taken in 32 bits and divided truncating towards zero; a last odd frame is dropped.
// out gets the samples and outData their description (same format, 22050 Hz).
void halveSound(const AudioData& data, const int16_t* samples, AudioData& outData, std::unique_ptr<int16_t[]>& out);

class WAVAudioAsset : public AudioAsset {
public:
    using AudioAsset::AudioAsset;
    ~WAVAudioAsset() override;

    // The hash of "WAVAudio".
    uint32_t formatType() const override;
    // Reads the binary source ending in ".wav". False for none, another extension, an unreadable
    // file, a file that is not a canonical WAV ("Not a WAV file") or one neither mono nor stereo
    // ("Unsupported WAV channel count").
    bool load() override;
    // On a low-quality device a 44100 Hz sound is halved first; the file is dropped afterwards.
    void createBuffer() override;
    AudioBuffer* buffer() const override { return buffer_; }

    const AudioData& data() const { return data_; }
    // The first sample inside the file; null after createBuffer.
    const int16_t* samples() const { return samples_; }

private:
    std::unique_ptr<FileStream> file_;
    AudioData data_;
    const int16_t* samples_ = nullptr;
    AudioBuffer* buffer_ = nullptr;
};

}  // namespace vell
