#pragma once
// Base of the assets of type "Audio": a whole sound held as 16-bit PCM until its first user asks
// for the device buffer, which the asset then owns until it is destroyed.

#include "assets/Asset.h"

#include <cstdint>

namespace vell {

class Audio;
class AudioBuffer;

class AudioAsset : public Asset {
public:
    using Asset::Asset;

    // The hash of "Audio".
    uint32_t assetType() const override;
    // Makes the device buffer once, through the service "AudioManager", and drops the asset's own
    // copy of the samples. Without the service nothing is made and the samples stay.
    virtual void createBuffer() = 0;
    // The buffer made by createBuffer; null before.
    virtual AudioBuffer* buffer() const = 0;

protected:
    // The sound device registered as "AudioManager"; null when there is none.
    Audio* findDevice() const;
};

}  // namespace vell
