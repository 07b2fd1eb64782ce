/*
 * Gives sound assets their type hash and looks the sound device up in the context on each call,
 * caching no pointer.
 */
#include "audio/AudioAsset.h"

#include "core/CoreContext.h"
#include "core/HashId.h"

namespace vell {

namespace {

const NamedId kAudioType("Audio");
const NamedId kAudioManagerService("AudioManager");

}  // namespace

uint32_t AudioAsset::assetType() const {
    return kAudioType;
}

Audio* AudioAsset::findDevice() const {
    return static_cast<Audio*>(context()->findService(kAudioManagerService));
}

}  // namespace vell
