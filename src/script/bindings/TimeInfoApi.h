#pragma once
// TimeInfo (a calendar date and time scripts take from the clock, keep as text, compare and print)
// and Package (an asset package whose assets scripts order in the background and poll): two
// constructible classes, registered in that order.

namespace vell {

class LuaScriptContext;

void registerTimeInfoApi(LuaScriptContext& context);
void registerPackageApi(LuaScriptContext& context);

}  // namespace vell
