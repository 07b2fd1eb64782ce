-- A floor tile that slides by "offset" when told to (GuardSwitch calls slide) and back again the
-- next time. The slab glides at "speed" metres a second; its nav tile follows in whole-metre steps,
-- each as the slab passes the half metre, so agents' paths over it are cut and asked again. A step
-- the navigation refuses (another tile in the way) ends the slide there.
local GuardSlide = Component.inheritFrom("ScriptComponent")

function GuardSlide:init()
    self.moving = false
    self.out = false
end

-- Starts a slide unless one is under way or the tile is not placed yet; true when it starts.
function GuardSlide:slide()
    local tile = self:getEntity():getComponentByType(NavTileComponent.TYPE)
    if self.moving or tile == nil then return false end
    -- Vectors made here are temporaries of this tick: the slide keeps plain numbers.
    local offset = self:getPropertyByName("offset")
    local sign = self.out and -1 or 1
    local start = self:getEntity():getLocalPosition()
    self.startX, self.startY, self.startZ = start[0], start[1], start[2]
    self.length = Vec3.length(offset)
    self.dx, self.dy = sign * offset[0] / self.length, sign * offset[1] / self.length
    self.travelled = 0
    self.steps = 0
    self.moving = true
    tile:moveBegin()
    return true
end

function GuardSlide:tick(seconds)
    if not self.moving then return end
    local tile = self:getEntity():getComponentByType(NavTileComponent.TYPE)
    self.travelled = math.min(self.travelled + self:getPropertyByName("speed") * seconds, self.length)
    local finished = self.travelled >= self.length
    while self.steps < math.floor(self.travelled + 0.5) and self.steps < self.length do
        local applied = tile:move(Vec3(self.dx, self.dy, 0))
        if Vec3.length(applied) < 0.5 then
            self.travelled = self.steps
            finished = true
            break
        end
        self.steps = self.steps + 1
    end
    local s = self.travelled
    self:getEntity():setLocalPosition(Vec3(self.startX + s * self.dx, self.startY + s * self.dy, self.startZ))
    if finished then
        tile:moveEnd()
        self.moving = false
        self.out = not self.out
    end
end
