#include "scene/ComponentReport.h"

#include "core/Log.h"
#include "core/properties/PropertyImportPlace.h"
#include "scene/Component.h"
#include "scene/EntityTree.h"
#include "scene/SceneServices.h"
#include "scene/VellContext.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vell {

namespace {

__attribute__((format(printf, 6, 0))) void reportAtComponentV(const Component& component, const char* property,
                                                              const char* item, const char* module, int32_t level,
                                                              const char* format, va_list arguments) {
    VellContext* engine = component.getContext();
    const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
    const EntitySource source = services != nullptr ? findEntitySource(*services, component.getEntityConst())
                                                    : EntitySource{std::string(), component.getEntityName()};
    PropertyImportPlace place;
    place.file = source.file.empty() ? nullptr : source.file.c_str();
    place.entity = source.path.c_str();
    place.component = component.getTypeName();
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
