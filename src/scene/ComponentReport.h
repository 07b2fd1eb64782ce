#pragma once
// Reports about a component of a world, named where it was made: the template's file and the
// entity's path in it (or from the world's root), the component's type and the property, each
// distinct report once. For a mistake met while the game runs, not for every frame.

#include <cstdint>

namespace vell {

class Component;

// Logs "<file>: entity '<path>', component '<type>', property '<property>': <message>" under the
// module at the level, the first time that text is made; property may be null.
void reportAtComponent(const Component& component, const char* property, const char* module, int32_t level,
                       const char* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace vell
