#pragma once
// The script classes of the animation components: SkeletalAnimationComponent (switch or
// cross-fade the skeleton's animations, their loop and end status, driving the bones on and off)
// and PathAnimationComponent (play, stop and choose the followed path). Each call checks that the
// object is a component of its class.

namespace vell {

class LuaScriptContext;

void registerSkeletalAnimationApi(LuaScriptContext& context);
void registerPathAnimationApi(LuaScriptContext& context);

}  // namespace vell
