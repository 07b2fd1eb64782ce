#pragma once
// Reports about a component of a world that name where its data was written, as the reader of
// entity files does: "templates/start.json: entity 'start/box', component 'static-mesh', property
// 'layers': ...", once for every entity made from that file.

#include <cstdint>

namespace vell {

class Component;

// Logs "<file>: entity '<path>', component '<type>', property '<property>': <message>" under the
// module at the level, the first time the module reports at this place (findEntitySource gives the
// file and the path; property may be null). A component whose entity has more of its type is
// named by its name, else its number among them ("component 'hinge-constraint' number 2"), and by
// its name and its number among those of that name when the name repeats ("named 'hinge' number
// 2"); a value an instance's "attrs" element wrote is named where that element is ("<instance's
// file>: entity '<instance's path>', attrs of component '<name>'"). It reads the template again
// when nothing holds it: for reports, not for every frame.
void reportAtComponent(const Component& component, const char* property, const char* module, int32_t level,
                       const char* format, ...) __attribute__((format(printf, 5, 6)));
// The same for a report about one item of the place (a name in the property's list, a character),
// which the message names: once for each item.
void reportAtComponentItem(const Component& component, const char* property, const char* item, const char* module,
                           int32_t level, const char* format, ...) __attribute__((format(printf, 6, 7)));

}  // namespace vell
