-- The second half of Demo.switchTo: once the leaving scene has been deleted, makes the next one.
local SceneSwitch = Component.inheritFrom("ScriptComponent")

function SceneSwitch:tick(seconds)
    local pending = Demo.pendingSwitch
    local entity = self:getEntity()
    if pending == nil or self.done then return end
    local parent = entity:getParent()
    if parent:getChildById(pending.leaving) ~= nil then return end
    self.done = true
    local world = self:getWorld()
    -- The old scene's tiles are gone: the navigation may drop its meshes before new ones come.
    if NavigationManager ~= nil then NavigationManager(world):cleanup() end
    Demo.pendingSwitch = nil
    local scene = parent:createChildEntity(pending.name, Demo.SCENE_ROOT)
    -- A scene that cannot be made ends the game: its template's reports say why.
    if scene == nil then error("No scene template " .. pending.name .. " could be made", 0) end
    scene:construct()
    world:requestAssetCleanup()
    entity:markForDeletion()
end
