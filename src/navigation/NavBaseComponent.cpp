/*
 * Registers the navigation base type and looks up the navigation manager through the component's
 * engine context and that context's core services.
 */
#include "navigation/NavBaseComponent.h"

#include "core/CoreContext.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "navigation/NavigationManager.h"
#include "scene/ComponentManager.h"
#include "scene/VellContext.h"

namespace vell {

uint32_t NavBaseComponent::typeId() {
    static const NamedId id("nav-base");
    return id;
}

void NavBaseComponent::registerType(ComponentManager& manager) {
    manager.beginType("NavBaseComponent", static_cast<int32_t>(typeId()), 0);
    manager.endType(static_cast<int32_t>(typeId()));
}

// Stays silent when a link in the chain is null; findManager does the reporting.
NavigationManager* findNavigationManager(const Component& component) {
    const VellContext* engine = component.getContext();
    const CoreContext* core = engine != nullptr ? engine->getCoreContext() : nullptr;
    if (core == nullptr) return nullptr;
    // The cast is unchecked: whatever is registered under this name must be a NavigationManager.
    return static_cast<NavigationManager*>(core->findService(hashName(NavigationManager::serviceName())));
}

void NavBaseComponent::findManager() {
    manager_ = findNavigationManager(*this);
    if (manager_ == nullptr) logError("Navigation manager not initialized");
}

}  // namespace vell
