-- The demo's shared state: what the start scene hands to the yard, and the name of the save.
Demo = {
    SAVE = "demo-save",
    -- Set by the start scene when the player chose "Continue": the yard reads the save back.
    continueRun = false,
    -- Every scene draws through this viewport, which its script makes in "init".
    VIEWPORT = 0,
    -- The name of the running scene's root entity, whatever its template: the world finds the
    -- scene's shadow camera under it ("scene-root/camera-root/shadow-camera").
    SCENE_ROOT = "scene-root",
    -- The switch under way: {leaving = the old scene's name, name = the template to make}, or nil.
    pendingSwitch = nil,
}

-- Replaces the running scene by a new one made from the template name, under the same parent and
-- named Demo.SCENE_ROOT like the first. current is the leaving scene's root entity or a script
-- component on it. The leaving scene's viewport and shadow view go at once, the scene itself at
-- the end of the frame; from the next frame on a helper entity ("start-switch") waits until it is
-- gone (so the two scenes never share the name), lets the navigation drop what the old scene
-- built, makes the new scene and lets go of the assets nothing uses any more. A switch asked for
-- while another is under way is ignored; the answer tells which.
function Demo.switchTo(current, name)
    if Demo.pendingSwitch ~= nil then return false end
    local scene, world
    if current.getEntity ~= nil then
        scene, world = current:getEntity(), current:getWorld()
    else
        scene, world = current, current:getScriptComponent():getWorld()
    end
    local parent = scene:getParent()
    Demo.pendingSwitch = {leaving = scene:getId(), name = name}
    world:removeViewport(Demo.VIEWPORT)
    if Shadow ~= nil then Shadow.detach(world) end
    scene:markForDeletion()
    parent:createChildEntity("start-switch", "scene-switch"):construct()
    return true
end
