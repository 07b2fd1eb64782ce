-- The crate yard's scene: draws the world and the text through viewport 0, and when space is
-- pressed saves where the crates lie and how far the spinner has turned, rings the chime and says so.
local Yard = Component.inheritFrom("ScriptComponent")

local SAVE = "crate-yard"

function Yard:init()
    local world = self:getWorld()
    world:createViewport(0)
    world:setViewportLayers(0, {"world", "interface"})
    world:setViewportRenderTarget(0, 0, 0)
    local camera = self:getEntity():getChildById("camera")
    world:setViewportCamera(0, camera:getComponentByType(CameraComponent.TYPE))
    world:setViewportRenderingOrder({0})
    self.message = self:getEntity():getChildById("message"):getComponentByType(TextDataComponent.TYPE)
    self.chime = self:getEntity():getChildById("chime"):getComponentByType(SoundComponent.TYPE)
    self.spinner = self:getEntity():getChildById("spinner")
    -- The save is fetched at once: it is written into when space is pressed.
    self.save = self:getContainerManager():get(SAVE)
    self.time = 0
end

-- The screen is 0 x 0 during init: the viewport gets its size once the size is known.
function Yard:preTick(seconds)
    local size = self:getWorld():getScreenPixelSize()
    if size[0] > 0 and size[1] > 0 and (size[0] ~= self.width or size[1] ~= self.height) then
        self.width, self.height = size[0], size[1]
        self:getWorld():setViewportSize(0, size)
    end
    if self:getWorld():isKeyPressed("space") then self:writeSave() end
end

function Yard:tick(seconds)
    self.time = self.time + seconds
end

function Yard:writeSave()
    local save = self.save
    if not (save:isCompleted() or save:notFound() or save:hasFailed()) then return end
    local root = save:getRootSlot()
    save:setNumber(root, "time", self.time)
    for i = 1, 3 do
        local crate = self:getEntity():getChildById("crate-" .. i)
        save:setVec3(root, "crate-" .. i, crate:getWorldPosition())
    end
    save:setVec3(root, "spinner-x-axis", Vec3.rotateByQuat(Vec3(1, 0, 0), self.spinner:getLocalRotation()))
    save:saveAs(SAVE)
    self.chime:play(0)
    self.message:setPropertyByName("text", "Saved")
end
