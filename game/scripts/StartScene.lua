-- The start scene's own script: it draws the scene through viewport 0 onto the screen, seen by
-- the camera entity "camera", and keeps that viewport the size of the screen (which changes with
-- the window and with full screen; a screen of no pixels keeps the last size).
local StartScene = Component.inheritFrom("ScriptComponent")

local VIEWPORT = 0

function StartScene:init()
    local world = self:getWorld()
    world:createViewport(VIEWPORT)
    world:setViewportLayers(VIEWPORT, {"background", "world", "interface"})
    world:setViewportRenderTarget(VIEWPORT, 0, 0)
    local camera = world:findEntity("camera"):getComponentByType(CameraComponent.TYPE)
    world:setViewportCamera(VIEWPORT, camera)
    world:setViewportRenderingOrder({VIEWPORT})
    self:fitViewport()
end

function StartScene:preTick(seconds)
    self:fitViewport()
end

function StartScene:fitViewport()
    local world = self:getWorld()
    local size = world:getScreenPixelSize()
    local width, height = size[0], size[1]
    if width > 0 and height > 0 and (width ~= self.width or height ~= self.height) then
        self.width, self.height = width, height
        world:setViewportSize(VIEWPORT, size)
    end
end
