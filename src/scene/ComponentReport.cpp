#include "scene/ComponentReport.h"

#include "core/Hash.h"
#include "core/Log.h"
#include "core/properties/PropertyImportPlace.h"
#include "scene/Component.h"
#include "scene/Entity.h"
#include "scene/EntityTree.h"
#include "scene/SceneServices.h"
#include "scene/VellContext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace vell {

namespace {

// The component's name when it has one other than its type, else null.
const char* ownName(const Component& component) {
    return std::strcmp(component.getName(), component.getTypeName()) != 0 ? component.getName() : nullptr;
}

// Which of its entity's components of its type the component is, when there are more of them: by
// its name when it has one other than its type, else by its number among them; by its name and
// its number among those of that name when others of its type share the name.
void placeAmongItsType(const Component& component, PropertyImportPlace& place) {
    const Entity* entity = component.getEntityConst();
    const char* name = ownName(component);
    uint32_t count = 0;
    uint32_t number = 0;
    uint32_t named = 0;
    uint32_t numberNamed = 0;
    for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
        const Component* other = entity->getComponents()[i];
        if (other->getClassId() != component.getClassId()) continue;
        ++count;
        if (other == &component) number = count;
        const char* otherName = ownName(*other);
        if (name == nullptr || otherName == nullptr || std::strcmp(otherName, name) != 0) continue;
        ++named;
        if (other == &component) numberNamed = named;
    }
    if (count < 2) return;
    place.componentName = name;
    if (name == nullptr)
        place.componentNumber = number;
    else if (named > 1)
        place.componentNumber = numberNamed;
}

// Where an instance's "attrs" element wrote the property's value: the file and the path of the
// instance's element, and below it the component's entity. False when an attrs element did not
// write it, or its instance is not found where it was.
bool findAttrsSource(const SceneServices& services, const Component& component, const char* property,
                     EntitySource& source) {
    if (property == nullptr) return false;
    const PropertyContainer& properties = component.getProperties();
    const uint32_t index = properties.findIndex(hashName(property));
    if (index == properties.count()) return false;
    const uint8_t depth = component.getAttrsDepth(index);
    if (depth == Component::kNotFromAttrs) return false;
    std::string below;
    const Entity* instance = component.getEntityConst();
    for (uint8_t i = 0; i < depth && instance != nullptr; ++i) {
        below = "/" + std::string(instance->getName()) + below;
        instance = instance->getParent();
    }
    if (instance == nullptr || !instance->hasTemplate() || instance->getParent() == nullptr) return false;
    EntitySource placed = findEntitySource(services, instance->getParent());
    if (placed.file.empty()) return false;
    source.file = placed.file;
    source.path = placed.path + "/" + instance->getName() + below;
    return true;
}

__attribute__((format(printf, 6, 0))) void reportAtComponentV(const Component& component, const char* property,
                                                              const char* item, const char* module, int32_t level,
                                                              const char* format, va_list arguments) {
    VellContext* engine = component.getContext();
    const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
    PropertyImportPlace place;
    EntitySource source;
    if (services != nullptr && findAttrsSource(*services, component, property, source)) {
        // Named as the attrs element names it.
        place.component = component.getName();
        place.attrs = true;
    } else {
        source = services != nullptr ? findEntitySource(*services, component.getEntityConst())
                                     : EntitySource{std::string(), component.getEntityName()};
        place.component = component.getTypeName();
        placeAmongItsType(component, place);
    }
    place.file = source.file.empty() ? nullptr : source.file.c_str();
    place.entity = source.path.c_str();
    place.item = item;
    place.once = services != nullptr ? services->readerReports : nullptr;
    reportAtPlaceV(place, property, module, level, format, arguments);
}

}  // namespace

void reportAtComponent(const Component& component, const char* property, const char* module, int32_t level,
                       const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    reportAtComponentV(component, property, nullptr, module, level, format, arguments);
    va_end(arguments);
}

void reportAtComponentItem(const Component& component, const char* property, const char* item, const char* module,
                           int32_t level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    reportAtComponentV(component, property, item, module, level, format, arguments);
    va_end(arguments);
}

}  // namespace vell
