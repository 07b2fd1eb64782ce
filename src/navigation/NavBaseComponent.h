#pragma once
// The abstract base of the navigation components ("nav-base"): finds the navigation manager in the
// core context's services. No properties, no factory.

#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class NavigationManager;

class NavBaseComponent : public Component {
public:
    NavBaseComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}

    // The hash of "nav-base".
    static uint32_t typeId();
    // Registers the abstract type, so that scripts can ask for the navigation components by it.
    static void registerType(ComponentManager& manager);
    bool isInheritedFrom(uint32_t id) const override { return id == typeId() || Component::isInheritedFrom(id); }

    // Null outside registration, or when no manager was found.
    NavigationManager* getManager() const { return manager_; }

protected:
    // Looks the manager up; when it is missing, reports "Navigation manager not initialized".
    void findManager();
    void forgetManager() { manager_ = nullptr; }

    NavigationManager* manager_ = nullptr;
};

// The manager registered in the core context of the engine, or null.
NavigationManager* findNavigationManager(const Component& component);

}  // namespace vell
