#pragma once
// The launcher's choices, kept between runs under the settings key "LauncherConfig" as these 16
// bytes in host byte order. The member initialisers are the first-run choices.

#include <cstdint>

namespace vell {

struct LauncherConfigData {
    // Size of the stored record.
    static constexpr uint32_t kSize = 16;
    // Item counts of the two-item pop-ups, and the anti-aliasing indices that mean something
    // (0 none; 1, 2, 3 for 2, 4, 8 samples).
    static constexpr uint32_t kPostProcessingItems = 2;
    static constexpr uint32_t kTextureQualityItems = 2;
    static constexpr uint32_t kAntialiasingIndices = 4;

    // 0 no post-processing, 1 bloom.
    uint32_t postProcessingSelectionIndex_ = 1;
    // 0 high-quality textures, 1 low-quality textures.
    uint32_t textureQualitySelectionIndex_ = 0;
    // 0 none; 1, 2, 3 for 2, 4, 8 samples.
    uint32_t antialiasingSelectionIndex_ = 0;
    bool startInFullScreen_ = true;
    // Swap interval 0 instead of the configured one.
    bool disableVerticalSync_ = false;
    // Render at one pixel per point.
    bool disableRetina_ = true;
    uint8_t reserved_ = 0;

    // The record from stored bytes. Fewer than kSize bytes (first run, damaged value) give the
    // first-run choices. The bytes are outside input: each flag byte is read as an integer,
    // non-zero meaning true, and an index outside its pop-up's items takes its first-run value.
    static LauncherConfigData fromBytes(const uint8_t* bytes, uint32_t count);
    // The kSize bytes to store: flags as 0 or 1, the reserved byte 0.
    void toBytes(uint8_t (&bytes)[kSize]) const;
};

static_assert(sizeof(LauncherConfigData) == LauncherConfigData::kSize, "the stored record is 16 bytes");

}  // namespace vell
