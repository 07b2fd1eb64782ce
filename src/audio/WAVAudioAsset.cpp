/*
 * Reads WAV files with a fixed 44-byte header and passes their samples to the sound device, at
 * half rate where the device asks for low quality. load keeps the whole file open in memory and
 * only points samples_ into it, so no samples are copied. createBuffer uploads from that pointer,
 * halving first if needed, then drops both pointer and file.
 */
#include "audio/WAVAudioAsset.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioLimits.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/HashId.h"
#include "core/Log.h"

#include <algorithm>
#include <cstring>

namespace vell {

namespace {

const char* const kModule = "WAVAudioAsset";
const NamedId kWAVAudioFormat("WAVAudio");

uint32_t readLE32(const uint8_t* p) {
    // Each byte is widened before its shift, since a byte of 128 or more shifted by 24 would
    // overflow a signed int. Bytes 44 AC 00 00 (hex) give 44100.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

int16_t readLE16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

// Compares four bytes without a length check; the caller must know that offset + 4 lies inside the
// bytes.
bool tagAt(const uint8_t* bytes, uint32_t offset, const char* tag) {
    return std::memcmp(bytes + offset, tag, 4) == 0;
}

uint32_t frameBytes(int32_t format) {
    return format == AudioFormatStereo16 ? 4u : 2u;
}

}  // namespace

// The header is reset first, so a refused file leaves no values of an earlier parse. At least one
// byte must follow the 44-byte header, which also puts the fixed offsets read below within bounds.
WAVParseResult parseWAVHeader(const uint8_t* bytes, uint32_t size, WAVHeader& header) {
    header = WAVHeader{};
    if (size <= kWAVHeaderSize || !tagAt(bytes, 0, "RIFF") || !tagAt(bytes, 8, "WAVE") || !tagAt(bytes, 12, "fmt ") ||
        !tagAt(bytes, 36, "data"))
        return WAVNotWAV;
    const int16_t channels = readLE16(bytes + 22);
    if (channels == 2) {
        header.data.format = AudioFormatStereo16;
    } else if (channels == 1) {
        header.data.format = AudioFormatMono16;
    } else {
        return WAVUnsupportedChannels;
    }
    header.data.frequency = readLE32(bytes + 24);
    header.sampleOffset = kWAVHeaderSize;
    // Whole frames only: the device refuses a partial one (8-bit data of odd length has one).
    const uint32_t promised = readLE32(bytes + 40);
    const uint32_t present = size - kWAVHeaderSize;
    const uint32_t frame = frameBytes(header.data.format);
    // The smaller count is rounded down to whole frames: stereo with 1000 bytes promised and 403
    // present keeps 400. Rounding alone does not count as clamping, because the result compares
    // the unrounded counts.
    header.data.size = std::min(promised, present) / frame * frame;
    return promised > present ? WAVSizeClamped : WAVParsed;
}

// Mono frames 10, 20, 30, 41, 7 become 15 and 35, and the 7 is dropped; outData.size is then 4
// bytes. The output rate comes from kHalvedWAVRate and not from data.frequency, so only sounds at
// that rate may be passed in.
void halveSound(const AudioData& data, const int16_t* samples, AudioData& outData, std::unique_ptr<int16_t[]>& out) {
    const uint32_t channels = data.format == AudioFormatStereo16 ? 2 : 1;
    const uint32_t frames = data.size / (2 * channels);
    const uint32_t half = frames / 2;
    out.reset(new int16_t[static_cast<size_t>(half) * channels]);
    for (uint32_t i = 0; i < half; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            // Held in 32 bits because two samples near 32767 would overflow 16.
            const int32_t a = samples[(2 * i) * channels + c];
            const int32_t b = samples[(2 * i + 1) * channels + c];
            out[i * channels + c] = static_cast<int16_t>((a + b) / 2);
        }
    }
    outData.format = data.format;
    outData.size = half * channels * 2;
    outData.frequency = kHalvedWAVRate / 2;
}

WAVAudioAsset::~WAVAudioAsset() {
    if (buffer_ != nullptr) buffer_->release();
}

uint32_t WAVAudioAsset::formatType() const {
    return kWAVAudioFormat;
}

bool WAVAudioAsset::load() {
    FilePath path;
    if (!findFilePath(AssetFileBinary, nullptr, path) || !path.endsWith(".wav")) return false;
    file_ = openStream(AssetFileBinary, nullptr);
    if (file_ == nullptr) return false;
    WAVHeader header;
    switch (parseWAVHeader(file_->data(), file_->size(), header)) {
        case WAVNotWAV:
            file_.reset();
            return failLoad("not a WAV file, or cut short in its header");
        case WAVUnsupportedChannels:
            data_.format = AudioFormatNone;
            file_.reset();
            return failLoad("unsupported WAV channel count");
        case WAVSizeClamped:
            log(kModule, LogWarning, "WAV file %s is shorter than its header says; %u bytes of samples kept",
                path.c_str(), header.data.size);
            break;
        case WAVParsed:
            break;
    }
    data_ = header.data;
    // Points into file_'s bytes, so it is valid only while file_ is held.
    samples_ = reinterpret_cast<const int16_t*>(file_->data() + header.sampleOffset);
    return true;
}

void WAVAudioAsset::createBuffer() {
    // A null samples_ means that nothing was loaded or that the upload is already done.
    if (buffer_ != nullptr || samples_ == nullptr) return;
    Audio* device = findDevice();
    if (device == nullptr) return;
    // Only sounds at exactly this rate are halved; others go up unchanged even on a low-quality
    // device.
    if (device->isLowQuality() && data_.frequency == kHalvedWAVRate) {
        AudioData halfData;
        std::unique_ptr<int16_t[]> half;
        halveSound(data_, samples_, halfData, half);
        buffer_ = device->createBuffer(halfData, half.get());
    } else {
        buffer_ = device->createBuffer(data_, samples_);
    }
    // Cleared together with the file, so the pointer cannot outlive the bytes it refers to.
    samples_ = nullptr;
    file_.reset();
}

}  // namespace vell
