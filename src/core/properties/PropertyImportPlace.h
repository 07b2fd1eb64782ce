#pragma once
// Where values being read come from: the reader of an entity tree gives it to the property import,
// and both put it in front of each report, so that a mistake in a file is named where it is made:
// "templates/start.json: entity 'start/camera', component 'camera', property 'fov': ...".

#include <cstdarg>
#include <cstdint>
#include <string>

namespace vell {

class DataTree;
class ReportOnce;
struct DataNode;

struct PropertyImportPlace {
    const char* file = nullptr;       // the document's file
    const char* entity = nullptr;     // the entity's path from the document's root entity, or its id
    const char* component = nullptr;  // the component's type as the document gives it
    // Which of the entity's components of that type it is, when the entity has more than one: its
    // name when it has one of its own, else its number among them from 1 (0 when it is the only one).
    // A name that more of them share is given with the number among those of that name.
    const char* componentName = nullptr;
    uint32_t componentNumber = 0;
    // The values are an "attrs" element's, written over the template's at the instance: file and
    // entity are the instance's, and component is what the element names.
    bool attrs = false;
    // Keys of the element that its reader takes itself and that are no property; null-terminated.
    const char* const* readerKeys = nullptr;
    // A named part of the element that a report is about and that is no property (an unknown
    // key, a component's name, a child's id): it is not printed, the message names it.
    const char* item = nullptr;
    // When set, a report is made once for each place: the reporting module, the file, the entity,
    // the component (which of its type too), the property and the item.
    ReportOnce* once = nullptr;

    bool isReaderKey(const char* key) const;
    // This place with the item that a report is about.
    PropertyImportPlace about(const char* name) const {
        PropertyImportPlace place = *this;
        place.item = name;
        return place;
    }
    // The place and the property (may be null), as reports begin: without the file when withFile is
    // false (for a message whose catcher names the file itself); empty when there is nothing to say.
    std::string describe(const char* property, bool withFile = true) const;
};

// The kind of a document's value as reports name it: "a text", "a number", "an array", ...
const char* describeKind(DataTree& tree, DataNode* node);

// Logs "<place>: <message>" under the module at the level, once for the place and the property
// when the place has a ReportOnce.
void reportAtPlace(const PropertyImportPlace& place, const char* property, const char* module, int32_t level,
                   const char* format, ...) __attribute__((format(printf, 5, 6)));
void reportAtPlaceV(const PropertyImportPlace& place, const char* property, const char* module, int32_t level,
                    const char* format, va_list arguments) __attribute__((format(printf, 5, 0)));

}  // namespace vell
