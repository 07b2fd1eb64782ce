#pragma once
// The script class ImageComponent (derived from RenderableComponent): where the image lies on the
// screen (centre and half size in the viewport's -1 to 1 frame) and the sort key of its render
// object.

namespace vell {

class LuaScriptContext;

void registerImageApi(LuaScriptContext& context);

}  // namespace vell
