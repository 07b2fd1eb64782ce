-- A coin of the yard: when the player's sensor enters its trigger, the coin disappears, plays its
-- chime and tells the yard's scene script, once. A coin taken in the saved run is gone at once.
local Coin = Component.inheritFrom("ScriptComponent")

function Coin:onEnterCollision(own, other)
    if self.taken or other:getId() ~= "player" then return end
    self:takeQuietly()
    own:getComponentByType(SpatialSoundComponent.TYPE):play(0)
    if Demo.yardScene ~= nil then Demo.yardScene:coinTaken(own:getId()) end
end

function Coin:takeQuietly()
    self.taken = true
    self:getEntity():hide()
end
