/*
 * Finds the shared scene record through the core context's services, under an id built once on
 * first use.
 */
#include "scene/SceneServices.h"

#include "core/CoreContext.h"
#include "core/HashId.h"

namespace vell {

uint32_t sceneServicesId() {
    static const NamedId id("SceneServices");
    return id;
}

SceneServices* findSceneServices(const CoreContext* core) {
    return core != nullptr ? static_cast<SceneServices*>(core->findService(sceneServicesId())) : nullptr;
}

}  // namespace vell
