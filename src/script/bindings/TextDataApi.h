#pragma once
// The script class TextDataComponent (derived from Component): whether the text's last layout
// has finished, and the text to lay out given as a pointer to 0-terminated UTF-32 code points.

namespace vell {

class LuaScriptContext;

void registerTextDataApi(LuaScriptContext& context);

}  // namespace vell
