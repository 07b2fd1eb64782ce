-- A blocker on the guard's floor: a blocking navigation agent that takes the cell under its entity
-- once the tiles are in place, so that other agents' paths go round it.
local GuardBlocker = Component.inheritFrom("ScriptComponent")

function GuardBlocker:tick(seconds)
    local manager = NavigationManager(self:getWorld())
    if manager:isLoading() then return end
    local nav = self:getEntity():getComponentByType(NavigationComponent.TYPE)
    nav:resetPosition(self:getEntity():getWorldPosition())
    -- Placed: nothing more to do.
    if nav:getCurrentTile() ~= nil then self:sleep() end
end
