// Feeds arbitrary bytes to the WAV header reader: it must take the file or refuse it, and the
// samples it promises, halved or not, must lie inside the bytes.

#include "audio/Audio.h"
#include "audio/WAVAudioAsset.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    // A copy of exactly the input's length, so a read past it is a finding.
    std::vector<uint8_t> bytes(data, data + size);
    vell::WAVHeader header;
    const vell::WAVParseResult result = vell::parseWAVHeader(bytes.data(), static_cast<uint32_t>(size), header);
    if (result != vell::WAVParsed && result != vell::WAVSizeClamped) return 0;
    if (header.sampleOffset + static_cast<uint64_t>(header.data.size) > size) std::abort();
    // The samples as the device would copy them, then halved as for a low-quality device.
    std::vector<int16_t> samples(header.data.size / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + header.sampleOffset, samples.size() * 2);
    vell::AudioData half;
    std::unique_ptr<int16_t[]> out;
    vell::halveSound(header.data, samples.data(), half, out);
    if (half.size > header.data.size / 2 + 4) std::abort();
    return 0;
}
