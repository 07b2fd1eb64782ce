/*
 * Turns the place a value was read from into the prefix of a log message and logs the two
 * together. Both report functions end in reportAtPlaceV(), which first drops repeats, then formats
 * the message and puts the described place in front.
 */
#include "core/properties/PropertyImportPlace.h"

#include "core/CString.h"
#include "core/DataTree.h"
#include "core/Log.h"
#include "core/ReportOnce.h"

#include <cstdarg>
#include <cstdio>

namespace vell {

// Without a list no key belongs to the reader.
bool PropertyImportPlace::isReaderKey(const char* key) const {
    if (readerKeys == nullptr) return false;
    for (const char* const* k = readerKeys; *k != nullptr; ++k)
        if (equalNames(*k, key)) return true;
    return false;
}

std::string PropertyImportPlace::describe(const char* property, bool withFile) const {
    std::string parts;
    // Puts the comma before every part but the first, so absent parts leave no stray separator.
    const auto add = [&parts](const std::string& text) { parts += (parts.empty() ? "" : ", ") + text; };
    if (entity != nullptr) add(std::string("entity '") + entity + "'");
    if (component != nullptr) {
        std::string text = std::string(attrs ? "attrs of component '" : "component '") + component + "'";
        if (componentName != nullptr) text += std::string(" named '") + componentName + "'";
        if (componentNumber != 0) text += " number " + std::to_string(componentNumber);
        add(text);
    }
    if (property != nullptr) add(std::string("property '") + property + "'");
    if (!withFile || file == nullptr) return parts;
    // The file is set off by a colon: "a.json: entity 'door', component 'light' number 2". With
    // nothing else known it stands alone.
    return parts.empty() ? std::string(file) : std::string(file) + ": " + parts;
}

// The first kind that fits wins, so the order counts for a node that converts to several. An
// object is what remains.
const char* describeKind(DataTree& tree, DataNode* node) {
    if (tree.isConvertible(node, DataKindString)) return "a text";
    if (tree.isConvertible(node, DataKindBool)) return "true or false";
    if (tree.isConvertible(node, DataKindInt)) return "a number";
    if (tree.isConvertible(node, DataKindNull)) return "null";
    if (tree.isConvertible(node, DataKindArray)) return "an array";
    return "an object";
}

// A variadic function cannot pass its "..." on, so the arguments travel as a va_list.
void reportAtPlace(const PropertyImportPlace& place, const char* property, const char* module, int32_t level,
                   const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    reportAtPlaceV(place, property, module, level, format, arguments);
    va_end(arguments);
}

void reportAtPlaceV(const PropertyImportPlace& place, const char* property, const char* module, int32_t level,
                    const char* format, va_list arguments) {
    // Asked before any formatting, so a repeat costs no text work. Message and level are not part
    // of the key: a different message about the same place and item is dropped as well.
    if (place.once != nullptr && !place.once->first(ReportPlace(module)
                                                        .file(place.file)
                                                        .entity(place.entity)
                                                        .component(place.component)
                                                        .componentName(place.componentName)
                                                        .componentNumber(place.componentNumber)
                                                        .property(property)
                                                        .item(place.item)))
        return;
    // A longer message is cut to fit the buffer.
    char message[kLogLineSize];
    std::vsnprintf(message, sizeof(message), format, arguments);
    const std::string where = place.describe(property);
    // The finished message goes in as an argument, so percent signs in it are not read as format
    // codes.
    log(module, level, "%s%s%s", where.c_str(), where.empty() ? "" : ": ", message);
}

}  // namespace vell
