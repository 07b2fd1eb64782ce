// Feeds arbitrary bytes to the PVR texture reader at every texture quality: it must read the
// levels or throw the engine's exception, and every kept level must lie inside the buffer.

#include "assets/formats/PVRTextureData.h"
#include "core/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (uint32_t quality = 0; quality < 3; ++quality) {
        try {
            vell::PVRTextureData texture;
            texture.read(data, size, quality, "fuzz");
            uint64_t sum = 0;
            for (uint32_t face = 0; face < texture.faces(); ++face)
                for (uint32_t k = 0; k < texture.levelCount(); ++k) {
                    const vell::PVRLevel& level = texture.level(k);
                    if (uint64_t(level.offset) + level.size > texture.faceBytes()) std::abort();
                    const uint8_t* bytes = texture.levelData(face, k);
                    sum += bytes[0] + bytes[level.size - 1];  // the first and last byte are readable
                }
            if (sum == 0xFFFFFFFFFFFFull) std::abort();
        } catch (const vell::Exception&) {
        }
    }
    return 0;
}
