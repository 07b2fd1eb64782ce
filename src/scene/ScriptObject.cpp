/*
 * Wraps one number as a single-element argument array and forwards it to callMethod.
 */
#include "scene/ScriptObject.h"

#include "scene/ScriptCallScope.h"

namespace vell {

ScriptCallResult ScriptObject::callMethodWithNumber(const char* name, double number) {
    const ScriptArgument argument(number);
    return callMethod(name, &argument, 1);
}

}  // namespace vell
