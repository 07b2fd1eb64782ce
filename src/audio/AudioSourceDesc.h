#pragma once
// The description of a sound source. It begins with the device's voice parameters, so a
// description can be handed to AudioSourceImpl::setParams as it is.

#include "audio/AudioSourceImpl.h"

namespace vell {

struct AudioSourceDesc : AudioSourceParams {
    float referenceDistance = 1.0f;  // distance at which the gain is 1
    float rolloffFactor = 1.0f;      // of the inverse-distance attenuation
    bool nonSpatial = false;         // no place: no transform, cone or distance is sent; heard everywhere
    float coneInnerAngle = 360.0f;   // degrees
    float coneOuterAngle = 360.0f;   // degrees
    float coneOuterGain = 1.0f;      // gain outside the outer cone
};

}  // namespace vell
