// Feeds arbitrary bytes, as a file held in memory, to the Ogg Vorbis decoder of the audio assets:
// it must decode or refuse them, and what it decodes must be whole frames of its format.

#include "audio/Audio.h"
#include "audio/OGGAudioAsset.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// libvorbisfile 1.3.7 loses 8 bytes on some broken headers (a plain ov_fopen of the same bytes
// does too); the decoder cannot free them. Leak checks skip that library's allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    vell::AudioData description;
    std::vector<uint8_t> pcm;
    if (!vell::decodeOggVorbis(bytes.data(), bytes.size(), description, pcm)) return 0;
    const uint32_t frame = description.format == vell::AudioFormatStereo16 ? 4 : 2;
    if (description.format == vell::AudioFormatNone || description.size != pcm.size() || description.size % frame != 0)
        std::abort();
    return 0;
}
