/*
 * Writes the default colours, directions and fog values into the given environment record. The
 * object itself has no fields, so it can be dropped once constructed, and constructing another
 * over the same record overwrites these values again.
 */
#include "scene/BackgroundSettings.h"

#include "render/LayerEnvironment.h"

namespace vell {

BackgroundSettings::BackgroundSettings(LayerEnvironment& environment) {
    environment.colour = {0.1f, 0.1f, 0.1f};
    environment.ambient = {0.05f, 0.05f, 0.05f};
    environment.ground = kVector3Zero;
    environment.horizon = kVector3Zero;
    environment.sky = kVector3Zero;
    environment.sun = kVector3One;
    environment.skyDirection = kVector3UnitZ;
    environment.sunDirection = kVector3UnitZ;
    environment.layerFogStart = 0.0f;
    environment.layerFogRange = 1.0f;
    environment.distanceFogStart = 0.0f;
    environment.distanceFogRange = 16.0f;
    environment.fill = true;
}

}  // namespace vell
