/*
 * Packs the launcher's choices into a fixed 16-byte record and unpacks them again, both directions
 * sharing the offsets below. Reading starts from a default-constructed object and checks each
 * index as it is taken; writing clears the buffer and then fills the same places.
 */
#include "app/linux/LauncherConfigData.h"

#include <cstring>

namespace vell {

namespace {

// Field offsets of the stored record.
constexpr uint32_t kPostProcessingOffset = 0;
constexpr uint32_t kTextureQualityOffset = 4;
constexpr uint32_t kAntialiasingOffset = 8;
constexpr uint32_t kFullScreenOffset = 12;
constexpr uint32_t kVerticalSyncOffset = 13;
constexpr uint32_t kRetinaOffset = 14;

// Copying with memcpy works at any alignment. The limit is exclusive: with limit 2 a stored 1 is
// kept, and a stored 2 gives the fallback.
uint32_t readIndex(const uint8_t* bytes, uint32_t offset, uint32_t limit, uint32_t fallback) {
    uint32_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value < limit ? value : fallback;
}

void writeIndex(uint8_t* bytes, uint32_t offset, uint32_t value) {
    std::memcpy(bytes + offset, &value, sizeof(value));
}

}  // namespace

LauncherConfigData LauncherConfigData::fromBytes(const uint8_t* bytes, uint32_t count) {
    const LauncherConfigData defaults;
    // A short record is refused whole, so no field mixes stored and missing bytes; a longer count
    // is accepted and the bytes past the record are not looked at.
    if (bytes == nullptr || count < kSize) return defaults;
    LauncherConfigData data;
    data.postProcessingSelectionIndex_ = readIndex(bytes, kPostProcessingOffset, kPostProcessingItems,
                                                   defaults.postProcessingSelectionIndex_);
    data.textureQualitySelectionIndex_ = readIndex(bytes, kTextureQualityOffset, kTextureQualityItems,
                                                   defaults.textureQualitySelectionIndex_);
    // Any index outside 1 to 3 already means no multisampling; taking the default keeps the
    // pop-up's selection one of its items.
    data.antialiasingSelectionIndex_ = readIndex(bytes, kAntialiasingOffset, kAntialiasingIndices,
                                                 defaults.antialiasingSelectionIndex_);
    // Compared as integers because a bool whose byte is neither 0 nor 1 has undefined behaviour
    // when read.
    data.startInFullScreen_ = bytes[kFullScreenOffset] != 0;
    data.disableVerticalSync_ = bytes[kVerticalSyncOffset] != 0;
    data.disableRetina_ = bytes[kRetinaOffset] != 0;
    return data;
}

void LauncherConfigData::toBytes(uint8_t (&bytes)[kSize]) const {
    // The fields cover bytes 0 to 14; clearing first gives byte 15 a fixed value.
    std::memset(bytes, 0, kSize);
    writeIndex(bytes, kPostProcessingOffset, postProcessingSelectionIndex_);
    writeIndex(bytes, kTextureQualityOffset, textureQualitySelectionIndex_);
    writeIndex(bytes, kAntialiasingOffset, antialiasingSelectionIndex_);
    bytes[kFullScreenOffset] = startInFullScreen_ ? 1 : 0;
    bytes[kVerticalSyncOffset] = disableVerticalSync_ ? 1 : 0;
    bytes[kRetinaOffset] = disableRetina_ ? 1 : 0;
}

}  // namespace vell
