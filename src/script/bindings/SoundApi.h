#pragma once
// The script classes of the sound components: SoundComponent (the twins of "sound" and
// "spatial-sound"), ListenerComponent and AudioPlayerComponent. Each call checks that the object
// is a component of its class; a component without source, listener or player does nothing.

namespace vell {

class LuaScriptContext;

// SoundComponent, then ListenerComponent.
void registerSoundApi(LuaScriptContext& context);
// AudioPlayerComponent; the game application registers it after the rest of the script API.
void registerAudioPlayerApi(LuaScriptContext& context);

}  // namespace vell
