// Feeds arbitrary bytes, as a music file held in memory, to the music player's decoder: it must
// open and decode them to their end, or refuse them.

#include "audio/openal/MusicDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    vell::MusicDecoder decoder;
    if (!decoder.openMemory(bytes.data(), bytes.size())) return 0;
    if (decoder.channels() != 1 && decoder.channels() != 2) std::abort();
    std::vector<int16_t> block(4096 * 2);
    // Bounded, so that a stream claiming hours of silence cannot hold the run.
    for (int i = 0; i < 256 && decoder.read(block.data(), 4096) > 0; ++i) {
    }
    decoder.seek(0.0);
    decoder.read(block.data(), 4096);
    return 0;
}
