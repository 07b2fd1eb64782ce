-- The yard's guard: a navigation agent that walks its patrol between "point-a" and "point-b" over
-- the guard corner's tiles at "speed" metres a second, resting "rest" seconds at each end. The
-- first time it reaches "point-b" it sets Demo.guardReached. A walk that ends short of the point
-- (its path was cut by a tile that moved, or only a partial path was found) asks again from where
-- it stands. The skeleton plays "walk" while it moves and "idle" while it rests.
local Guard = Component.inheritFrom("ScriptComponent")

-- How near a patrol point counts as there, in metres (a point is reached at the centre of its cell).
local ARRIVED = 1.0
-- Side of the corner's floor tiles, in metres.
local TILE = 4
-- Seconds before asking again after a request found no cell or a walk ended short.
local RETRY = 0.25
-- Fastest turn, radians a second.
local TURN_RATE = 6.0
-- Seconds over which the animations cross-fade.
local BLEND = 0.2

function Guard:init()
    self.targetName = "point-b"
    self.state = "place"
    self.wait = 0
    self.yaw = 0
    self.animation = nil
    self:play("idle")
end

function Guard:navigation()
    return self:getEntity():getComponentByType(NavigationComponent.TYPE)
end

function Guard:play(name)
    if self.animation == name then return end
    local skeleton = self:getEntity():getComponentByType(SkeletalAnimationComponent.TYPE)
    -- The first animation starts at once; later ones fade in.
    skeleton:changeAnimation(name, 0, self.animation and BLEND or 0, true)
    self.animation = name
end

-- Puts the agent where the entity stands once the tiles are in place; false until then.
function Guard:place(nav)
    self.manager = self.manager or NavigationManager(self:getWorld())
    if self.manager:isLoading() then return false end
    nav:resetPosition(self:getEntity():getWorldPosition())
    return nav:getCurrentTile() ~= nil
end

-- Moves the agent onto the nearest cell of the corner's tiles (the tile it stood on slid away).
-- The corner's tiles are TILE metres square, their grids starting at the tile's position.
function Guard:recover(nav)
    local position = nav:getPosition()
    local best, bestDistance = nil, nil
    for _, child in ipairs(self:getEntity():getParent():getChildren()) do
        local tile = child:getComponentByType(NavTileComponent.TYPE)
        if tile ~= nil then
            local corner = tile:getPosition()
            local x = vell_math.clamp(position[0], corner[0] + 0.5, corner[0] + TILE - 0.5)
            local y = vell_math.clamp(position[1], corner[1] + 0.5, corner[1] + TILE - 0.5)
            local found, point = tile:getNearestPointOnTile(Vec3(x, y, corner[2]), 2)
            if found then
                local distance = math.sqrt((point[0] - position[0]) ^ 2 + (point[1] - position[1]) ^ 2)
                if bestDistance == nil or distance < bestDistance then
                    best, bestDistance = Vec3(point[0], point[1], point[2]), distance
                end
            end
        end
    end
    if best ~= nil then nav:resetPosition(best) end
end

function Guard:rest(seconds)
    self.state = "rest"
    self.wait = seconds
    self:play("idle")
end

function Guard:arrive(nav)
    local target = self:getPropertyByName(self.targetName)
    if Vec3.distance(nav:getPosition(), target) > ARRIVED then
        self:rest(RETRY)
        return
    end
    if self.targetName == "point-b" then
        Demo.guardReached = true
        self.targetName = "point-a"
    else
        self.targetName = "point-b"
    end
    self:rest(self:getPropertyByName("rest"))
end

-- The entity follows the agent and turns towards where it heads.
function Guard:follow(nav)
    local entity = self:getEntity()
    local position = nav:getPosition()
    local ahead = nav:getCurrentTargetPoint()
    local dx, dy = ahead[0] - position[0], ahead[1] - position[1]
    entity:setWorldPosition(position)
    if dx * dx + dy * dy < 1e-4 then return end
    self.turnTo = math.atan2(dy, dx) - 0.5 * math.pi
end

function Guard:turn(seconds)
    if self.turnTo == nil then return end
    local delta = math.fmod(self.turnTo - self.yaw + 3 * math.pi, 2 * math.pi) - math.pi
    local step = TURN_RATE * seconds
    self.yaw = self.yaw + vell_math.clamp(delta, -step, step)
    self:getEntity():setLocalRotation(Quat.rotationAxisAngle(Vec3(0, 0, 1), self.yaw))
end

function Guard:tick(seconds)
    local nav = self:navigation()
    if self.state == "place" then
        if self:place(nav) then self.state = "ask" end
    elseif self.state == "rest" then
        self.wait = self.wait - seconds
        if self.wait <= 0 then self.state = "ask" end
    elseif self.state == "ask" then
        if nav:calculatePath(self:getPropertyByName(self.targetName)) then
            self.state = "path"
        else
            self:recover(nav)
            self:rest(RETRY)
        end
    elseif self.state == "path" then
        if nav:hasPath() then
            self.state = "walk"
            self:play("walk")
        end
    elseif self.state == "walk" then
        local more = nav:move(self:getPropertyByName("speed") * seconds)
        self:follow(nav)
        if not more then self:arrive(nav) end
    end
    self:turn(seconds)
end
