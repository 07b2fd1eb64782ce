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
    // Keys of the element that its reader takes itself and that are no property; null-terminated.
    const char* const* readerKeys = nullptr;
    // When set, each distinct report is made once.
    ReportOnce* once = nullptr;

    bool isReaderKey(const char* key) const;
    // The place and the property (may be null), as reports begin: without the file when withFile is
    // false (for a message whose catcher names the file itself); empty when there is nothing to say.
    std::string describe(const char* property, bool withFile = true) const;
};

// The kind of a document's value as reports name it: "a text", "a number", "an array", ...
const char* describeKind(DataTree& tree, DataNode* node);

// Logs "<place>: <message>" under the module at the level, once when the place says so.
void reportAtPlace(const PropertyImportPlace& place, const char* property, const char* module, int32_t level,
                   const char* format, ...) __attribute__((format(printf, 5, 6)));
void reportAtPlaceV(const PropertyImportPlace& place, const char* property, const char* module, int32_t level,
                    const char* format, va_list arguments) __attribute__((format(printf, 5, 0)));

}  // namespace vell
