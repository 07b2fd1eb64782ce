/*
 * Gives scripts access to the properties of any component, by index or by name, and builds script
 * classes with inheritFrom. A property call resolves the component with begin, turns argument 2
 * into an index with checkedIndex or keyIndex, and passes it to a helper shared by both forms:
 * pushValue and setAndNotify for single values, pushElement and readElement for list elements. The
 * property's type picks the conversion. Bad indices, names and list positions are script errors,
 * while the validity queries answer false instead.
 */
#include "script/bindings/ComponentApi.h"

#include "core/Hash.h"
#include "core/NamePath.h"
#include "core/properties/PropertyContainer.h"
#include "core/properties/PropertyDefinitions.h"
#include "core/properties/PropertySlot.h"
#include "scene/Component.h"
#include "script/LuaScriptContext.h"
#include "script/ScriptLimits.h"

#include <lua.hpp>

#include <cstdio>

namespace vell {

namespace {

const char* const kClass = "Component";
// Resolved through this slot, the object may be of a derived class; begin needs no more than the
// Component part.
ScriptClassSlot selfClass{kClass};

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// Reads self after the count check.
Component* begin(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<Component*>(c.getObject(1, selfClass));
}

// The property index of argument 2: its low 8 bits, so 256 + i addresses i.
uint32_t readIndex(LuaScriptContext& c) { return static_cast<uint32_t>(c.getInt(2)) & 0xFFu; }

// The check follows the masking, so the error names the masked number: 259 is taken as 3, and -1
// is refused as 255.
uint32_t checkedIndex(LuaScriptContext& c, const PropertyContainer& properties) {
    uint32_t index = readIndex(c);
    if (index >= properties.count()) c.raiseError("Invalid property index: %d", static_cast<int>(index));
    return index;
}

uint32_t keyIndex(LuaScriptContext& c, const PropertyContainer& properties) {
    const char* key = c.getString(2);
    uint32_t index = properties.findIndex(hashName(key));
    // findIndex answers count() for an unknown name, which is one past the last valid index. The
    // raise leaves the function, so callers get only usable indices.
    if (index == properties.count()) c.raiseError("Invalid property id: %s", key);
    return index;
}

// Scripts see the text of an id, not its hash.
void pushId(LuaScriptContext& c, const HashId& id) { c.pushString(id.text); }

// Enums leave as their number, ids and asset references as text, and entity paths are formatted
// into text first. What remains for the default case are lists, which need an element index and so
// have their own calls.
void pushValue(LuaScriptContext& c, const PropertyContainer& properties, uint32_t index) {
    const PropertyValue& value = properties.value(index);
    switch (properties.type(index)) {
        case PropertyBool: c.pushBool(value.boolValue); break;
        case PropertyInt: c.pushInt(value.intValue); break;
        case PropertyUInt:
        case PropertyEnum: c.pushUInt(value.uintValue); break;
        case PropertyFloat: c.pushFloat(value.floatValue); break;
        case PropertyVector2: c.pushVec2(value.vector2); break;
        case PropertyVector3: c.pushVec3(value.vector3); break;
        case PropertyVector4: c.pushVec4(value.vector4); break;
        case PropertyQuaternion: c.pushQuat(value.quaternion); break;
        case PropertyString: c.pushString(value.string().c_str()); break;
        case PropertyHashId:
        case PropertyAssetRef: pushId(c, value.hashId()); break;
        case PropertyEntityPath: {
            char text[kEntityPathTextSize];
            value.entityPath().toString(text, sizeof(text));
            c.pushString(text);
            break;
        }
        default: c.raiseError("Use getListProperty for property Lists");
    }
}

// An enum's value indexes its names: the components and renderers know no other.
uint32_t readEnum(LuaScriptContext& c, const PropertyContainer& properties, uint32_t index, int argument) {
    // Read as a signed Lua integer, so that -1 is still seen as negative; converted to unsigned
    // first, it would show up as a huge number in the error text. With three names, 0 to 2 pass
    // and 3 is refused; an enum without names refuses every number.
    const lua_Integer number = luaL_checkinteger(c.getState(), argument);
    const uint32_t count = properties.enumValueCount(index);
    if (number < 0 || number >= static_cast<lua_Integer>(count))
        c.raiseError("Invalid value %lld for property %s: it has %u values, from 0", static_cast<long long>(number),
                     properties.definition(index).name, count);
    return static_cast<uint32_t>(number);
}

// The counterpart of pushValue: it accepts for each type what pushValue hands out, so a value read
// from one property can be written to another of the same type.
void readValue(LuaScriptContext& c, PropertyContainer& properties, uint32_t index, int argument) {
    PropertyValue& value = properties.mutableValue(index);
    switch (properties.type(index)) {
        case PropertyBool: value.boolValue = c.getBool(argument); break;
        case PropertyInt: value.intValue = c.getInt(argument); break;
        case PropertyUInt: value.uintValue = c.getUInt(argument); break;
        // A refused number raises before the assignment, so the property keeps its old value.
        case PropertyEnum: value.uintValue = readEnum(c, properties, index, argument); break;
        case PropertyFloat: value.floatValue = c.getFloat(argument); break;
        case PropertyVector2: value.vector2 = c.getVec2(argument); break;
        case PropertyVector3: value.vector3 = c.getVec3(argument); break;
        case PropertyVector4: value.vector4 = c.getVec4(argument); break;
        case PropertyQuaternion: value.quaternion = c.getQuat(argument); break;
        case PropertyString: value.string() = c.getString(argument); break;
        case PropertyHashId:
        case PropertyAssetRef: value.hashId().set(c.getString(argument)); break;
        case PropertyEntityPath: value.entityPath().parse(c.getString(argument)); break;
        default: c.raiseError("Use setListProperty for property Lists");
    }
}

// The length of a list property; 0 (without a report) for any other property.
uint32_t listLength(const PropertyContainer& properties, uint32_t index) {
    // The length 0 makes every element index out of bounds, which is how elementIndex refuses a
    // property that is no list.
    if (!isListPropertyType(properties.type(index))) return 0;
    return property_utils::arraySize(properties.slot(index));
}

// The element index of argument 3, checked against the list's length; argument 2 names the list.
uint32_t elementIndex(LuaScriptContext& c, const PropertyContainer& properties, uint32_t index) {
    uint32_t element = c.getUInt(3);
    if (element >= listLength(properties, index)) {
        // Argument 2 may be a name or an index; lua_tostring turns a number into text, so the
        // message shows either. It gives null for other types, hence the "?".
        const char* name = lua_tostring(c.getState(), 2);
        c.raiseError("Property out of bounds: %s", name != nullptr ? name : "?");
    }
    return element;
}

void pushElement(LuaScriptContext& c, const PropertyContainer& properties, uint32_t index) {
    // Tested before the element index, so that a single property gets this hint and not the
    // out-of-bounds message.
    if (!isListPropertyType(properties.type(index))) c.raiseError("Use getProperty for single properties.");
    uint32_t element = elementIndex(c, properties, index);
    const PropertyValue& value = properties.value(index);
    switch (properties.type(index)) {
        case PropertyFloatArray: c.pushFloat(value.floatList()[element]); break;
        case PropertyVector2Array: c.pushVec2(value.vector2List()[element]); break;
        case PropertyVector3Array: c.pushVec3(value.vector3List()[element]); break;
        case PropertyStringArray: c.pushString(value.stringList()[element].c_str()); break;
        // The other list types are handled above, so this case must hold ids. A new list type that
        // stores something else needs its own case here and in readElement.
        default: pushId(c, value.hashIdList()[element]); break;
    }
}

void readElement(LuaScriptContext& c, PropertyContainer& properties, uint32_t index) {
    // Also the guard against single properties: their length counts as 0, so the call raises here
    // and the default case below is reached only by lists.
    uint32_t element = elementIndex(c, properties, index);
    PropertyValue& value = properties.mutableValue(index);
    switch (properties.type(index)) {
        // The new value is argument 4, after the object, the list and the element index.
        case PropertyFloatArray: value.floatList()[element] = c.getFloat(4); break;
        case PropertyVector2Array: value.vector2List()[element] = c.getVec2(4); break;
        case PropertyVector3Array: value.vector3List()[element] = c.getVec3(4); break;
        case PropertyStringArray: value.stringList()[element] = c.getString(4); break;
        default: value.hashIdList()[element].set(c.getString(4)); break;
    }
}

bool isValid(const PropertyContainer& properties, uint32_t index) {
    // An index past the end is an answer, not an error. The lookup by name relies on this: an
    // unknown name arrives here as count().
    if (index >= properties.count()) return false;
    uint32_t type = properties.type(index);
    // Ids and asset references are valid only with a hash other than 0; every other type is valid
    // by existing.
    if (type == PropertyHashId || type == PropertyAssetRef) return properties.value(index).hashId().hash != 0;
    return true;
}

void setAndNotify(LuaScriptContext& c, Component* component, uint32_t index) {
    PropertyContainer& properties = component->getMutableProperties();
    // The value is stored before the notification, so listeners find the new one. An argument that
    // raises ends the call with no notification, and a value equal to the old one is notified too.
    readValue(c, properties, index, 3);
    // The notification takes a list of 8-bit indices, here with one entry; the container's limit
    // of 32 properties keeps the index well within range.
    const auto changed = static_cast<uint8_t>(index);
    properties.notifyChanged(&changed, 1);
}

// Makes the table of the class whose file is running and returns it. For a class Door based on
// Component it creates the globals Door and Door_mt; objects with Door_mt look a method up in
// Door, and what Door lacks is found in Component. The lookup is live, so methods added to the
// base later are found as well.
int inheritFrom(lua_State* state) {
    LuaScriptContext& c = context();
    const char* className = c.getCurrentClassName();
    // Outside a class file there is no class to make: replacing the last class's table would
    // strip its later objects of their methods.
    if (className[0] == '\0') c.raiseError("Component.inheritFrom called outside a script class file");
    int type = lua_type(state, 1);
    // The base may be given by name or as the class table itself. Numbers are let in with strings
    // because Lua converts them to text.
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        lua_getglobal(state, lua_tostring(state, 1));
    else
        lua_pushvalue(state, 1);
    // Kept as an absolute index, since the pushes below would shift a negative one.
    int base = lua_gettop(state);
    // A misspelt base would give a class without methods, failing only at their first call.
    if (!lua_istable(state, base)) {
        if (type == LUA_TSTRING || type == LUA_TNUMBER)
            return luaL_error(state, "Component.inheritFrom: no class named '%s'", lua_tostring(state, 1));
        return luaL_error(state, "Component.inheritFrom: the base is %s, not a class", luaL_typename(state, 1));
    }

    lua_newtable(state);
    // setglobal pops the copy; the original stays on the stack for the steps below and as the
    // result.
    lua_pushvalue(state, -1);
    lua_setglobal(state, className);

    char metatableName[kScriptMetatableNameSize];
    std::snprintf(metatableName, sizeof(metatableName), "%s_mt", className);
    lua_newtable(state);
    // At this point -2 is the class table, just under the new metatable. This link serves the
    // objects of the class.
    lua_pushvalue(state, -2);
    lua_setfield(state, -2, "__index");
    lua_setglobal(state, metatableName);

    // A second metatable, for the class table itself: it links the class to its base, while the
    // one above links objects to the class.
    lua_newtable(state);
    lua_pushvalue(state, base);
    lua_setfield(state, -2, "__index");
    lua_setmetatable(state, -2);
    // One result, the class table: setmetatable has popped the table above it.
    return 1;
}

int getId(lua_State* state) {
    Component* component = begin(state, 1);
    context().pushString(component->getName());
    return context().endCall();
}

int isPropertyValid(lua_State* state) {
    Component* component = begin(state, 2);
    LuaScriptContext& c = context();
    // Uses readIndex and not checkedIndex, so that an index past the end gives false where
    // getProperty would raise.
    c.pushBool(isValid(component->getProperties(), readIndex(c)));
    return c.endCall();
}

int getProperty(lua_State* state) {
    Component* component = begin(state, 2);
    LuaScriptContext& c = context();
    pushValue(c, component->getProperties(), checkedIndex(c, component->getProperties()));
    return c.endCall();
}

int setProperty(lua_State* state) {
    Component* component = begin(state, 3);
    LuaScriptContext& c = context();
    // The index is checked before setAndNotify is entered, so a bad one raises with nothing
    // changed or notified.
    setAndNotify(c, component, checkedIndex(c, component->getProperties()));
    return c.endCall();
}

int getListProperty(lua_State* state) {
    Component* component = begin(state, 3);
    LuaScriptContext& c = context();
    pushElement(c, component->getProperties(), checkedIndex(c, component->getProperties()));
    return c.endCall();
}

int setListProperty(lua_State* state) {
    Component* component = begin(state, 4);
    LuaScriptContext& c = context();
    readElement(c, component->getMutableProperties(), checkedIndex(c, component->getProperties()));
    return c.endCall();
}

int getListPropertyCount(lua_State* state) {
    Component* component = begin(state, 2);
    LuaScriptContext& c = context();
    const PropertyContainer& properties = component->getProperties();
    c.pushUInt(property_utils::arraySize(properties.slot(checkedIndex(c, properties))));
    return c.endCall();
}

int isPropertyValidByName(lua_State* state) {
    Component* component = begin(state, 2);
    LuaScriptContext& c = context();
    const PropertyContainer& properties = component->getProperties();
    // The result of findIndex is passed on unchecked; keyIndex would raise for an unknown name,
    // which this query must answer with false.
    c.pushBool(isValid(properties, properties.findIndex(hashName(c.getString(2)))));
    return c.endCall();
}

int getPropertyByName(lua_State* state) {
    Component* component = begin(state, 2);
    LuaScriptContext& c = context();
    pushValue(c, component->getProperties(), keyIndex(c, component->getProperties()));
    return c.endCall();
}

int setPropertyByName(lua_State* state) {
    Component* component = begin(state, 3);
    LuaScriptContext& c = context();
    setAndNotify(c, component, keyIndex(c, component->getProperties()));
    return c.endCall();
}

int getListPropertyByName(lua_State* state) {
    Component* component = begin(state, 3);
    LuaScriptContext& c = context();
    pushElement(c, component->getProperties(), keyIndex(c, component->getProperties()));
    return c.endCall();
}

int setListPropertyByName(lua_State* state) {
    Component* component = begin(state, 4);
    LuaScriptContext& c = context();
    readElement(c, component->getMutableProperties(), keyIndex(c, component->getProperties()));
    return c.endCall();
}

int getListPropertyCountByName(lua_State* state) {
    Component* component = begin(state, 2);
    LuaScriptContext& c = context();
    const PropertyContainer& properties = component->getProperties();
    c.pushUInt(property_utils::arraySize(properties.slot(keyIndex(c, properties))));
    return c.endCall();
}

}  // namespace

void registerComponentApi(LuaScriptContext& context) {
    // inheritFrom is called on the class, with the base as argument 1; the other entries expect a
    // component there. The pair of nulls ends the table.
    static const ScriptFunctionEntry functions[] = {
        {"inheritFrom", inheritFrom},
        {"getId", getId},
        {"isPropertyValid", isPropertyValid},
        {"getProperty", getProperty},
        {"setProperty", setProperty},
        {"getListProperty", getListProperty},
        {"setListProperty", setListProperty},
        {"getListPropertyCount", getListPropertyCount},
        {"isPropertyValidByName", isPropertyValidByName},
        {"getPropertyByName", getPropertyByName},
        {"setPropertyByName", setPropertyByName},
        {"getListPropertyByName", getListPropertyByName},
        {"setListPropertyByName", setListPropertyByName},
        {"getListPropertyCountByName", getListPropertyCountByName},
        {nullptr, nullptr},
    };
    context.registerClass(kClass, functions);
}

}  // namespace vell
