/*
 * Lets scripts create and use two kinds of native object, a date with a time and a loadable asset
 * package, each kept in a heap box behind a userdata. A constructor allocates the box and hands it
 * to pushNewUserdata; from then on the methods find it through argument 1 and work on it in place.
 * The finaliser takes the box back from the script instance, releases the instance and deletes the
 * box, and skips all this when isFinalised reports it done. The script functions end with endCall,
 * whose return value Lua takes as the number of results.
 */
#include "script/bindings/TimeInfoApi.h"

#include "assets/CollectivePackage.h"
#include "core/TimeInfo.h"
#include "scene/SceneServices.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"

#include <lua.hpp>

#include <cstdio>

namespace vell {

namespace {

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// --- TimeInfo ---

const char* const kTimeInfo = "TimeInfo";

// What a TimeInfo userdata points to: the value itself and the instance that pushNewUserdata
// returned for it.
struct TimeInfoBox {
    TimeInfo time;
    ScriptInstance* instance = nullptr;
};

// Reads the six fields of the text form into time; fields the text does not supply keep theirs.
void readTimeText(const char* text, TimeInfo& time) {
    // sscanf stops at the first field that does not match, so "2024,5" sets year and month, and
    // "2024,x,7" the year alone.
    std::sscanf(text, "%d,%d,%d,%d,%d,%d", &time.year, &time.month, &time.day, &time.hour, &time.minute,
                &time.second);
}

// The expected count includes the object itself: a method with one further argument passes 2.
TimeInfoBox* timeSelf(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<TimeInfoBox*>(c.getUserdataObject(1, kTimeInfo));
}

int newTimeInfo(lua_State*) {
    LuaScriptContext& c = context();
    // The count includes index 1, so the optional text is argument 2, and a count of 1 asks for
    // the current time.
    int count = c.getArgumentCount();
    if (count != 1 && count != 2) c.raiseError("Invalid number of args, expected: 1 or 2");
    // The text is read before anything is allocated: a wrong argument raises an error.
    const char* text = count == 2 ? c.getString(2) : nullptr;
    auto* box = new TimeInfoBox();
    if (text != nullptr)
        readTimeText(text, box->time);
    else
        TimeInfo::now(box->time);
    box->instance = c.pushNewUserdata(kTimeInfo, box);
    // Without an instance no finaliser will come for the box, so it is freed here.
    if (box->instance == nullptr) delete box;
    return c.endCall();
}

int finaliseTimeInfo(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    if (!LuaScriptContext::isFinalised(state)) {
        ScriptInstance* instance = c.getInstance(1, kTimeInfo);
        // The pointer is copied out first, so deleting the box needs nothing from the instance
        // once that is released.
        auto* box = static_cast<TimeInfoBox*>(instance->nativeObject);
        c.releaseInstance(1, instance);
        delete box;
    }
    return c.endCall();
}

int isBeforeThan(lua_State* state) {
    TimeInfoBox* self = timeSelf(state, 2);
    LuaScriptContext& c = context();
    const auto* other = static_cast<TimeInfoBox*>(c.getUserdataObject(2, kTimeInfo));
    c.pushBool(TimeInfo::isBefore(self->time, other->time));
    return c.endCall();
}

// Writes the six-field form that readTimeText parses, month unshifted, so the text can go back
// through fromString. Six 32-bit numbers of at most 11 characters, five commas and the terminator
// take 72 of the 96 bytes.
int toString(lua_State* state) {
    const TimeInfo& time = timeSelf(state, 1)->time;
    char text[96];
    std::snprintf(text, sizeof(text), "%d,%d,%d,%d,%d,%d", time.year, time.month, time.day, time.hour, time.minute,
                  time.second);
    context().pushString(text);
    return context().endCall();
}

// Changes the object in place: "2025" sets the year and leaves the other five fields as they were.
int fromString(lua_State* state) {
    TimeInfoBox* self = timeSelf(state, 2);
    readTimeText(context().getString(2), self->time);
    return context().endCall();
}

// Two digits for 0 to 9, otherwise the number as it is. The buffer holds any 32-bit number plus
// one (a month as it is shown), which is why the value is wider.
void formatField(char (&out)[16], int64_t value) {
    // A negative value becomes a huge one as uint64_t and so misses the padding: 7 gives "07", 12
    // gives "12" and -5 stays "-5".
    std::snprintf(out, sizeof(out), static_cast<uint64_t>(value) <= 9 ? "0%lld" : "%lld",
                  static_cast<long long>(value));
}

// The month is stored from 0 and shown from 1: the fields 2024, 0, 5, 9, 3, 0 become "2024-01-05
// 09:03". The seconds are left out and the year is not padded.
int formatToString(lua_State* state) {
    const TimeInfo& time = timeSelf(state, 1)->time;
    char month[16], day[16], hour[16], minute[16];
    // Widened before the addition, so the largest int cannot overflow.
    formatField(month, int64_t{time.month} + 1);
    formatField(day, time.day);
    formatField(hour, time.hour);
    formatField(minute, time.minute);
    char text[96];
    std::snprintf(text, sizeof(text), "%d-%s-%s %s:%s", time.year, month, day, hour, minute);
    context().pushString(text);
    return context().endCall();
}

// --- Package ---

const char* const kPackage = "Package";

struct PackageBox {
    CollectivePackage* package = nullptr;
    ScriptInstance* instance = nullptr;
};

CollectivePackage* packageSelf(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    return static_cast<PackageBox*>(c.getUserdataObject(1, kPackage))->package;
}

int newPackage(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 3);
    LuaScriptContext& c = context();
    auto* world = static_cast<World*>(c.getObject(2, "World"));
    // The userdata gets the box before the name is read and the load is tried, so an error raised
    // after that leaves the box to the finaliser.
    auto* box = new PackageBox();
    box->instance = c.pushNewUserdata(kPackage, box);
    if (box->instance == nullptr) {
        delete box;
        return c.endCall();
    }
    const char* name = c.getString(3);
    // Missing services or a missing collective leave the package null, which ends in the same
    // error as a failed load.
    SceneServices* services = world->getServices();
    if (services != nullptr && services->collective != nullptr)
        box->package = loadPackage(services->core, services->collective, name);
    // The instance made above is collected like any other; its finaliser finds no package.
    if (box->package == nullptr) c.raiseError("Package couldn't be loaded: %s", name);
    return c.endCall();
}

// Withdraws the outstanding orders before the package goes, so no delivery reaches it afterwards.
int finalisePackage(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    if (!LuaScriptContext::isFinalised(state)) {
        ScriptInstance* instance = c.getInstance(1, kPackage);
        auto* box = static_cast<PackageBox*>(instance->nativeObject);
        // Null when newPackage could not load: then there is nothing to cancel or destroy.
        if (box->package != nullptr) {
            box->package->cancelLoads();
            destroyPackage(box->package);
        }
        c.releaseInstance(1, instance);
        delete box;
    }
    return c.endCall();
}

int loadAssets(lua_State* state) {
    packageSelf(state)->loadAssets();
    return context().endCall();
}

int isLoadComplete(lua_State* state) {
    context().pushBool(packageSelf(state)->isLoadComplete());
    return context().endCall();
}

int hasError(lua_State* state) {
    context().pushBool(packageSelf(state)->hasError());
    return context().endCall();
}

int getErrorString(lua_State* state) {
    context().pushString(packageSelf(state)->errorString());
    return context().endCall();
}

}  // namespace

// The null entry ends the table. Being static, it keeps its address valid for as long as the
// context may hold it.
void registerTimeInfoApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"isBeforeThan", isBeforeThan}, {"toString", toString}, {"fromString", fromString},
        {"formatToString", formatToString}, {nullptr, nullptr},
    };
    context.registerConstructibleClass(kTimeInfo, newTimeInfo, finaliseTimeInfo, functions);
}

void registerPackageApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"loadAssets", loadAssets}, {"isLoadComplete", isLoadComplete}, {"hasError", hasError},
        {"getErrorString", getErrorString}, {nullptr, nullptr},
    };
    context.registerConstructibleClass(kPackage, newPackage, finalisePackage, functions);
}

}  // namespace vell
