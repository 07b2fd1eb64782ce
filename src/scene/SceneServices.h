#pragma once
// The parts of the engine context that worlds, entity-tree files and templates use. The engine
// context owns those parts and keeps this record up to date (run flags, fatal-error flag, screen
// scale), and registers it with the core context as the service "SceneServices", through which
// template assets reach it from their asset service.

#include "core/CoreLimits.h"

#include <cstdint>

namespace vell {

class Collective;
class CoreContext;
class EntityContext;
class EntityTagTable;
class InputManager;
class ReportOnce;
class VellContext;

struct SceneServices {
    CoreContext* core = nullptr;
    VellContext* engine = nullptr;      // handed back to entities and components; may be null
    Collective* collective = nullptr;   // templates are found here
    EntityContext* entities = nullptr;  // entities, and through it the component manager
    EntityTagTable* tags = nullptr;
    InputManager* input = nullptr;
    ReportOnce* readerReports = nullptr;  // each problem of a file or a script line is said once
    uint32_t runFlags = 0;              // RunFlags
    uint8_t fatalError = 0;             // set by a failed script call; ends the game
    // The script call the first failure that set fatalError was reached from, directly or through
    // a request it made ("" when none): the end of the game names it.
    char fatalPlace[kRequestPlaceSize] = {};
    int32_t scaleMode = 1;              // the display's, for the render pass
    float pixelDensity = 1.0f;
    float screenWidth = 0.0f;           // the screen in points, for views sized like it
    float screenHeight = 0.0f;
};

// The id the record is registered under.
uint32_t sceneServicesId();
// The record registered with the core context, or null.
SceneServices* findSceneServices(const CoreContext* core);

}  // namespace vell
