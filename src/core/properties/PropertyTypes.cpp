/*
 * Translates type codes to script meta names and back through one table indexed by code, so its
 * entries must stay in enum order; the reverse search is linear and treats a null name like an
 * unknown one.
 */
#include "core/properties/PropertyTypes.h"

#include "core/CString.h"

namespace vell {

namespace {

const char* const kTypeNames[kPropertyTypeCount] = {
    "bool", "int",  "uint",   "enum",       "float", "vec2",    "vec3",    "vec4",     "quat",
    "string", "hashid", "hashidpath", "asset", "float[]", "vec2[]", "vec3[]", "string[]", "hashid[]",
};

}  // namespace

const char* propertyTypeName(uint32_t type) {
    return type < kPropertyTypeCount ? kTypeNames[type] : nullptr;
}

uint32_t propertyTypeFromName(const char* name) {
    if (name == nullptr) return kPropertyTypeCount;
    for (uint32_t type = 0; type < kPropertyTypeCount; ++type)
        if (equalNames(kTypeNames[type], name)) return type;
    return kPropertyTypeCount;
}

}  // namespace vell
