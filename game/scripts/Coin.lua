-- A coin of the yard: when the player's sensor enters its trigger, the coin disappears, plays its
-- chime and tells the yard's scene script, once.
local Coin = Component.inheritFrom("ScriptComponent")

function Coin:onEnterCollision(own, other)
    if self.taken or other:getId() ~= "player" then return end
    self.taken = true
    own:hide()
    own:getComponentByType(SpatialSoundComponent.TYPE):play(0)
    if Demo.yardScene ~= nil then Demo.yardScene:coinTaken() end
end
