-- Turns its entity about the vertical axis at "turns-per-second" (a property of LuaMeta/Spinner.lua.json,
-- set per entity in the template).
local Spinner = Component.inheritFrom("ScriptComponent")

function Spinner:init()
    self.turns = 0
end

-- Rotations are set in fixed steps.
function Spinner:tick(seconds)
    self.turns = self.turns + self:getPropertyByName("turns-per-second") * seconds
    local angle = 2 * math.pi * self.turns
    self:getEntity():setLocalRotation(Quat.rotationAxisAngle(Vec3(0, 0, 1), angle))
end
