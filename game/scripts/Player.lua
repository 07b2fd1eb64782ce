-- The player: the arrow keys move its entity across the ground at "speed" metres a second (right
-- is +x, up is +y, away from the camera), no further than "reach" metres from the scene's centre.
local Player = Component.inheritFrom("ScriptComponent")

local DIAGONAL = math.sqrt(0.5)

function Player:tick(seconds)
    local world = self:getWorld()
    local dx, dy = 0, 0
    if world:isKeyDown("arrowright") then dx = dx + 1 end
    if world:isKeyDown("arrowleft") then dx = dx - 1 end
    if world:isKeyDown("arrowup") then dy = dy + 1 end
    if world:isKeyDown("arrowdown") then dy = dy - 1 end
    if dx == 0 and dy == 0 then return end
    local step = self:getPropertyByName("speed") * seconds
    if dx ~= 0 and dy ~= 0 then step = step * DIAGONAL end
    local reach = self:getPropertyByName("reach")
    local entity = self:getEntity()
    local position = entity:getLocalPosition()
    local x = vell_math.clamp(position[0] + dx * step, -reach, reach)
    local y = vell_math.clamp(position[1] + dy * step, -reach, reach)
    entity:setLocalPosition(Vec3(x, y, position[2]))
end
