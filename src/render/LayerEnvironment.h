#pragma once
// The lighting and fog of a layer: 28 values the renderer feeds to the shaders' per-view
// uniforms, and whether the background is filled with the fog colour before the layer draws.
// A default-constructed record holds the defaults every layer and the renderer start from.

#include "core/math/Vector3.h"

namespace vell {

struct LayerEnvironment {
    Vector3 colour{0.1f, 0.1f, 0.1f};  // fog colour, also the background fill
    Vector3 ambient{0.05f, 0.05f, 0.05f};
    Vector3 ground{0.0f, 0.0f, 0.0f};
    Vector3 horizon{0.0f, 0.0f, 0.0f};
    Vector3 sky{0.0f, 0.0f, 0.0f};
    Vector3 sun{1.0f, 1.0f, 1.0f};
    Vector3 skyDirection{0.0f, 0.0f, 1.0f};  // unit vectors
    Vector3 sunDirection{0.0f, 0.0f, 1.0f};
    float layerFogStart = 0.0f;
    float layerFogRange = 1.0f;
    float distanceFogStart = 0.0f;
    float distanceFogRange = 16.0f;
    bool fill = true;
};

}  // namespace vell
