#pragma once
// The script class VehicleComponent: steering and brakes per wheel, the vehicle, tyre and control
// parameters changed from tables of named numbers, and vehicle and wheel information.

namespace vell {

class LuaScriptContext;

void registerVehicleApi(LuaScriptContext& context);

}  // namespace vell
