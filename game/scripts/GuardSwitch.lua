-- A pressure plate: its trigger calls onEnterCollision, and when the one who stepped on it is a
-- character (the player), the sibling entity "tile" slides (GuardSlide).
local GuardSwitch = Component.inheritFrom("ScriptComponent")

-- Whether the entity, or the entity it belongs to, carries a character controller.
local function isCharacter(entity)
    while entity ~= nil do
        if entity:getComponentByType(BulletCharacterControllerComponent.TYPE) ~= nil then return true end
        entity = entity:getParent()
    end
    return false
end

function GuardSwitch:onEnterCollision(own, other)
    if not isCharacter(other) then return end
    local tile = self:getEntity():getParent():getChildById(self:getPropertyByName("tile"))
    local slide = tile and tile:getScriptComponent()
    if slide ~= nil then slide:slide() end
end
