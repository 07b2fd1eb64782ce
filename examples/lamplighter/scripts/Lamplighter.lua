-- The guide's 3-D example: a yard at dusk. The sun casts the crate's and the lamplighter's
-- shadows through a depth map drawn first in every frame; a red lamp burns in light layer 0;
-- Space makes the lamplighter raise the arm and lights the blue lamp of light layer 1.
local Lamplighter = Component.inheritFrom("ScriptComponent")

local VIEW = 0            -- the screen's viewport
local SHADOW_VIEW = 1     -- the sun's view, drawn into the depth target
local SHADOW_TARGET = 1   -- "rt0" of game-config.json, which texture sets read as "@rt0"
local SHADOW_SIZE = 1024  -- pixels on each side of the depth target, as configured
-- The direction towards the sun, as the sky's "sun-dir"; the shadow camera aims at the ground
-- SHADOW_RANGE / its fov × 0.45 metres ahead of the main camera (here 7.5 m).
local SUN = {0.6, -0.3, 0.5}
local SHADOW_RANGE = 333

function Lamplighter:init()
    local world = self:getWorld()
    local yard = self:getEntity()
    self.camera = yard:getChildById("camera"):getComponentByType(CameraComponent.TYPE)
    self.shadowCamera = yard:getChildById("camera-root"):getChildById("shadow-camera")
        :getComponentByType(CameraComponent.TYPE)
    world:createViewport(SHADOW_VIEW)
    world:setViewportLayers(SHADOW_VIEW, {"shadow"})
    world:setViewportRenderTarget(SHADOW_VIEW, SHADOW_TARGET, 0)
    world:setViewportSize(SHADOW_VIEW, Vec2(SHADOW_SIZE, SHADOW_SIZE))
    world:setViewportCamera(SHADOW_VIEW, self.shadowCamera)
    world:createViewport(VIEW)
    world:setViewportLayers(VIEW, {"world"})
    world:setViewportRenderTarget(VIEW, 0, 0)
    world:setViewportCamera(VIEW, self.camera)
    world:setViewportRenderingOrder({SHADOW_VIEW, VIEW})
    self.steps = 0
end

function Lamplighter:preTick(seconds)
    local world = self:getWorld()
    local size = world:getScreenPixelSize()
    if size[0] > 0 and size[1] > 0 and size[0] ~= self.width then
        self.width = size[0]
        world:setViewportSize(VIEW, size)
    end
    if world:isKeyPressed("space") then self.lightUp = true end
end

function Lamplighter:tick(seconds)
    local world = self:getWorld()
    if not world:areAllEntitiesLoaded() then return end
    self.shadowCamera:updateShadowSetup(self.camera, Vec3(SUN[1], SUN[2], SUN[3]), SHADOW_RANGE)
    if self.lightUp then
        self.lightUp = false
        local yard = self:getEntity()
        yard:getChildById("lamplighter"):getComponentByType(SkeletalAnimationComponent.TYPE)
            :changeAnimation("raise", 0, 0, false)
        yard:getChildById("lamp-1"):getComponentByName("omni-light"):setPropertyByName("enabled", true)
    end
    self.steps = self.steps + 1
    if self.steps % 60 == 0 then self:tellPlaces() end
end

-- Prints where the places the reference test reads lie on the screen (x and y from -1 to 1, y up).
function Lamplighter:tellPlaces()
    local yard = self:getEntity()
    local lamplighter = yard:getChildById("lamplighter")
    local places = {
        ["shadow-spot"] = yard:getChildById("shadow-spot"),
        ["sun-spot"] = yard:getChildById("sun-spot"),
        ["pool-0"] = yard:getChildById("lamp-0"):getChildById("pool"),
        ["pool-1"] = yard:getChildById("lamp-1"):getChildById("pool"),
        ["hand"] = lamplighter:findChildById("hand"),
        ["hand-at-rest"] = lamplighter:getChildById("hand-at-rest"),
        ["glow-add"] = yard:getChildById("glow-add"),
        ["glow-adda"] = yard:getChildById("glow-adda"),
        ["sign"] = yard:getChildById("sign"),
    }
    self.camera:updateViewportWorldState()
    for name, entity in pairs(places) do
        local p = entity:getWorldPosition()
        local seen, at = self.camera:getScreenPos(Vec3(p[0], p[1], p[2]))
        if seen then print(string.format("place %s %.4f %.4f", name, at[0], at[1])) end
    end
end
