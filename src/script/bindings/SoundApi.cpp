/*
 * Connects three script classes to the native sound, listener and audio player components. Each
 * function gets its component through a small typed helper, reads further arguments from position
 * 2 on, forwards to the component and finishes through endCall. Sounds and listeners are
 * registered together, the audio player by a separate function.
 */
#include "script/bindings/SoundApi.h"

#include "components/AudioPlayerComponent.h"
#include "components/ListenerComponent.h"
#include "components/SoundComponent.h"
#include "script/LuaScriptContext.h"
#include "script/bindings/ComponentCall.h"

#include <lua.hpp>

namespace vell {

namespace {

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// The expected count includes self, so play passes 2 for its one argument and pause passes 1.
SoundComponent* sound(lua_State* state, int expected) {
    return beginComponentCall<SoundComponent>(state, expected, "SoundComponent");
}

int play(lua_State* state) {
    SoundComponent* component = sound(state, 2);
    component->play(context().getInt(2));
    return context().endCall();
}

int pause(lua_State* state) {
    sound(state, 1)->pause();
    return context().endCall();
}

int resume(lua_State* state) {
    sound(state, 1)->resume();
    return context().endCall();
}

// Scripts call this as "stop"; the native method is stopPlayback.
int stop(lua_State* state) {
    sound(state, 1)->stopPlayback();
    return context().endCall();
}

ListenerComponent* listener(lua_State* state, int expected) {
    return beginComponentCall<ListenerComponent>(state, expected, "ListenerComponent");
}

int setCurrent(lua_State* state) {
    listener(state, 1)->setCurrent();
    return context().endCall();
}

int isCurrent(lua_State* state) {
    // The component is fetched and asked before the result is pushed, so argument 1 is read from
    // an unchanged stack.
    context().pushBool(listener(state, 1)->isCurrent());
    return context().endCall();
}

AudioPlayerComponent* player(lua_State* state, int expected) {
    return beginComponentCall<AudioPlayerComponent>(state, expected, "AudioPlayerComponent");
}

// Scripts see this as "pause". It needs another C++ name because the function for sounds has the
// same signature in the same namespace.
int pauseMusic(lua_State* state) {
    player(state, 1)->pause();
    return context().endCall();
}

int resumeMusic(lua_State* state) {
    player(state, 1)->resume();
    return context().endCall();
}

int changeBackgroundMusic(lua_State* state) {
    AudioPlayerComponent* component = player(state, 3);
    LuaScriptContext& c = context();
    // Read in its own statement because C++ leaves the order of call arguments open; this way the
    // track is always read before the float.
    const uint32_t track = c.getUInt(2);
    component->changeBackgroundMusic(static_cast<int32_t>(track), c.getFloat(3));
    return c.endCall();
}

// Reads its arguments in the same order as changeBackgroundMusic, for the same reason.
int playJingle(lua_State* state) {
    AudioPlayerComponent* component = player(state, 3);
    LuaScriptContext& c = context();
    const uint32_t track = c.getUInt(2);
    component->playJingle(static_cast<int32_t>(track), c.getFloat(3));
    return c.endCall();
}

int isMuted(lua_State* state) {
    context().pushBool(player(state, 1)->isMuted());
    return context().endCall();
}

int mute(lua_State* state) {
    player(state, 1)->mute();
    return context().endCall();
}

int unmute(lua_State* state) {
    player(state, 1)->unmute();
    return context().endCall();
}

}  // namespace

void registerSoundApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry sounds[] = {
        {"play", play}, {"pause", pause}, {"resume", resume}, {"stop", stop}, {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", "SoundComponent", sounds);
    static const ScriptFunctionEntry listeners[] = {
        {"setCurrent", setCurrent},
        {"isCurrent", isCurrent},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", "ListenerComponent", listeners);
}

// The base is given by name, so Component has to be registered before this runs. The table maps
// "pause" and "resume" to the music functions, not to those of the sounds.
void registerAudioPlayerApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"pause", pauseMusic},
        {"resume", resumeMusic},
        {"changeBackgroundMusic", changeBackgroundMusic},
        {"playJingle", playJingle},
        {"isMuted", isMuted},
        {"mute", mute},
        {"unmute", unmute},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", "AudioPlayerComponent", functions);
}

}  // namespace vell
