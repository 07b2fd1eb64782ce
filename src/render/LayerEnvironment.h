#pragma once
// The lighting and fog of a layer: 28 values the renderer feeds to the shaders' per-view
// uniforms, and whether the background is filled with the fog colour before the layer draws.
// BackgroundSettings writes the defaults.

#include "core/math/Vector3.h"

namespace vell {

struct LayerEnvironment {
    Vector3 colour;  // fog colour, also the background fill
    Vector3 ambient;
    Vector3 ground;
    Vector3 horizon;
    Vector3 sky;
    Vector3 sun;
    Vector3 skyDirection;  // unit vectors
    Vector3 sunDirection;
    float layerFogStart = 0.0f;
    float layerFogRange = 0.0f;
    float distanceFogStart = 0.0f;
    float distanceFogRange = 0.0f;
    bool fill = false;
};

}  // namespace vell
