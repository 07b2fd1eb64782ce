-- The first scene's script: draws the scene through viewport 0 seen by its camera, and moves the
-- box from side to side.
local Mover = Component.inheritFrom("ScriptComponent")

function Mover:init()
    local world = self:getWorld()
    world:createViewport(0)
    world:setViewportLayers(0, {"world"})
    world:setViewportRenderTarget(0, 0, 0)
    local camera = self:getEntity():getChildById("camera")
    world:setViewportCamera(0, camera:getComponentByType(CameraComponent.TYPE))
    world:setViewportRenderingOrder({0})
    self.box = self:getEntity():getChildById("box")
    self.time = 0
end

-- The screen is 0 x 0 during init: the viewport gets its size once the size is known.
function Mover:preTick(seconds)
    local size = self:getWorld():getScreenPixelSize()
    if size[0] > 0 and size[1] > 0 and (size[0] ~= self.width or size[1] ~= self.height) then
        self.width, self.height = size[0], size[1]
        self:getWorld():setViewportSize(0, size)
    end
end

-- Moves happen in fixed steps.
function Mover:tick(seconds)
    self.time = self.time + seconds
    self.box:setLocalPosition(Vec3(2 * math.sin(self.time), 0, 0))
end
