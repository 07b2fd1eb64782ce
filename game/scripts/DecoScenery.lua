-- The yard's scenery: starts the windmill's sails and the platform's round trip, swings the rope
-- hanging from its post, and draws the scene's shadow view (Shadow.lua), aimed along the sun ahead
-- of the yard's camera.
local DecoScenery = Component.inheritFrom("ScriptComponent")

-- The rope: hangs from the end of its post's arm, ROPE_LENGTH metres in ROPE_POINTS points, and
-- swings with a lag down its length.
local ROPE_POINTS = 14
local ROPE_LENGTH = 1.9
local ROPE_SWING = 0.2          -- radians at the bottom end
local ROPE_PERIOD = 2.8         -- seconds
local ROPE_ARM = {1.08, 0.0, 2.76}
-- The direction towards the sun (as the sky's) and the reach of the shadow view, in metres.
local SUN = {-0.4, -0.55, 0.73}
local SHADOW_RANGE = 40

function DecoScenery:init()
    self.time = 0
end

function DecoScenery:tick(seconds)
    self.time = self.time + seconds
    if not self.started then self:start() end
    self:swingRope()
    self:aimShadow()
end

function DecoScenery:start()
    self.started = true
    local entity = self:getEntity()
    local windmill = entity:getChildById("deco-windmill")
    windmill:getComponentByType(SkeletalAnimationComponent.TYPE):changeAnimation("turn", 0, 0, true)
    local platform = entity:getChildById("deco-platform")
    platform:getComponentByType(PathAnimationComponent.TYPE):setPath(entity:getChildById("deco-platform-path"))
    -- Kept as numbers: the vectors scripts get are recycled after the step.
    local top = entity:getChildById("deco-rope-post"):getWorldPoint(Vec3(ROPE_ARM[1], ROPE_ARM[2], ROPE_ARM[3]))
    self.ropeTop = {top[0], top[1], top[2]}
    self.rope = entity:getChildById("deco-rope"):getComponentByType(ChainComponent.TYPE)
    self:attachShadow()
end

function DecoScenery:swingRope()
    local x, y, z = self.ropeTop[1], self.ropeTop[2], self.ropeTop[3]
    local phase = 2 * math.pi * self.time / ROPE_PERIOD
    self.rope:resetRoute()
    self.rope:addRoutePoint(Vec3(x, y, z))
    local step = ROPE_LENGTH / (ROPE_POINTS - 1)
    for i = 1, ROPE_POINTS - 1 do
        local along = i / (ROPE_POINTS - 1)
        local angle = ROPE_SWING * along * math.sin(phase - 1.2 * along)
        x = x + step * math.sin(angle) * 0.8
        y = y + step * math.sin(angle) * 0.6
        z = z - step * math.cos(angle)
        self.rope:addRoutePoint(Vec3(x, y, z))
    end
end

-- The shadow camera is the scene's ("camera-root/shadow-camera" of the scene this scenery
-- belongs to); its view is drawn when the scene is the running one, whose camera the world uses.
function DecoScenery:attachShadow()
    local scene = self:getEntity():getParent()
    local root = scene ~= nil and scene:getChildById("camera-root") or nil
    local cameraEntity = root ~= nil and root:getChildById("shadow-camera") or nil
    if cameraEntity == nil then return end
    self.shadowCamera = cameraEntity:getComponentByType(CameraComponent.TYPE)
    if Shadow ~= nil and scene:getId() == Demo.SCENE_ROOT then Shadow.attach(self:getWorld(), self.shadowCamera) end
end

-- The yard's camera is the entity "camera" of the scene this scenery belongs to.
function DecoScenery:aimShadow()
    if self.shadowCamera == nil then return end
    local scene = self:getEntity():getParent()
    local cameraEntity = scene ~= nil and scene:findChildById("camera") or nil
    if cameraEntity == nil or cameraEntity:getComponentByType(LookAtComponent.TYPE) == nil then return end
    local camera = cameraEntity:getComponentByType(CameraComponent.TYPE)
    if camera == nil then return end
    self.shadowCamera:updateShadowSetup(camera, Vec3(SUN[1], SUN[2], SUN[3]), SHADOW_RANGE)
end
