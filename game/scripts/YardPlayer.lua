-- The yard's player: a walking character. The arrow keys (or the first game pad's stick) set its
-- walking velocity of "speed" metres a second (right is +x, up is +y), space (or the pad's first
-- button) jumps; the entity follows the character's sphere. What the player walks into and can
-- move (a crate, the door) is pushed along, at most at PUSH_SPEED.
local YardPlayer = Component.inheritFrom("ScriptComponent")

local DIAGONAL = math.sqrt(0.5)
local DEAD_ZONE = 0.25
-- How far ahead of the sphere's surface a body counts as touched.
local PUSH_REACH = 0.3
-- Share of the missing speed made up by each frame's impulse, and the speed pushed bodies reach.
local PUSH_SHARE = 0.5
local PUSH_SPEED = 3
local SOLID_BIT = 0

function YardPlayer:init()
    local entity = self:getEntity()
    local world = self:getWorld()
    self.character = entity:getComponentByType(BulletCharacterControllerComponent.TYPE)
    self.radius = self.character:getPropertyByName("radius")
    self.ray = RayTestRequest(world)
    self.filter = RayTestFilter(world)
    self.filter:setMaskBits({SOLID_BIT})
    -- A pad button still held from the start screen is no jump: only a new press is.
    self.padJump = true
end

-- The direction the player asks for: keys first, else the pad's stick; (0, 0) when none.
function YardPlayer:wantedDirection(pad)
    local world = self:getWorld()
    local dx, dy = 0, 0
    if world:isKeyDown("arrowright") then dx = dx + 1 end
    if world:isKeyDown("arrowleft") then dx = dx - 1 end
    if world:isKeyDown("arrowup") then dy = dy + 1 end
    if world:isKeyDown("arrowdown") then dy = dy - 1 end
    if dx ~= 0 and dy ~= 0 then return dx * DIAGONAL, dy * DIAGONAL end
    if dx ~= 0 or dy ~= 0 then return dx, dy end
    if pad ~= nil and pad.numAxes >= 2 then
        local x, y = pad.axes[1], pad.axes[2]  -- the engine reads the stick with y up
        local l = math.sqrt(x * x + y * y)
        if l > DEAD_ZONE then
            if l > 1 then x, y = x / l, y / l end
            return x, y
        end
    end
    return 0, 0
end

function YardPlayer:wantsJump(pad)
    local world = self:getWorld()
    if world:isKeyPressed("space") then return true end
    if pad ~= nil and pad.numButtons >= 1 and pad.buttons[1] then
        local pressed = not self.padJump
        self.padJump = true
        return pressed
    end
    self.padJump = false
    return false
end

function YardPlayer:preTick(seconds)
    if Demo.yardFrozen then
        self.character:setWalkDirection(Vec3(0, 0, 0))
        return
    end
    local world = self:getWorld()
    world:updateJoyState(0)
    local pad = world:getJoyState(0)
    local speed = self:getPropertyByName("speed")
    local dx, dy = self:wantedDirection(pad)
    self.character:setWalkDirection(Vec3(dx * speed, dy * speed, 0))
    if self:wantsJump(pad) then self.character:jump() end
    if dx ~= 0 or dy ~= 0 then self:push(dx, dy, math.min(speed, PUSH_SPEED)) end
end

-- Pushes the moving body straight ahead, if one is within reach: an impulse at the touched point
-- (at its centre's height, so that a crate slides rather than tips) that makes up part of the
-- speed it lacks along the walking direction.
function YardPlayer:push(dx, dy, speed)
    local from = self.character:getPosition()
    local reach = self.radius + PUSH_REACH
    local to = Vec3(from[0] + dx * reach, from[1] + dy * reach, from[2])
    self.ray:rayTestClosestSync(from, to, self.filter)
    if self.ray:getNumHits() == 0 then return end
    local hit = self.ray:getHitEntity(0)
    if hit == nil then return end
    local body = hit:getComponentByType(PhysicsComponent.TYPE)
    if body == nil or not body:getPropertyByName("is-moving") then return end
    local point = self.ray:getHitWorldPosition(0)
    local centre = body:getCenterOfMassPosition()
    local relative = Vec3(point[0] - centre[0], point[1] - centre[1], 0)
    local velocity = body:getVelocityInLocalPoint(relative)
    local missing = speed - (velocity[0] * dx + velocity[1] * dy)
    if missing <= 0 then return end
    local impulse = body:getPropertyByName("mass") * missing * PUSH_SHARE
    body:activate()
    body:applyImpulse(Vec3(dx * impulse, dy * impulse, 0), relative)
end

-- Each fixed step: the entity shows where the character went.
function YardPlayer:tick(seconds)
    self:getEntity():setLocalPosition(self.character:getPosition())
end
