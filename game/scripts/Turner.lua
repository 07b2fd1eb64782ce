-- Turns its entity about the vertical axis at "degrees-per-second".
local Turner = Component.inheritFrom("ScriptComponent")

function Turner:tick(seconds)
    local speed = vell_math.toRadian(self:getPropertyByName("degrees-per-second"))
    self.angle = math.fmod((self.angle or 0) + speed * seconds, 2 * math.pi)
    self:getEntity():setLocalRotation(Quat.rotationAxisAngle(Vec3(0, 0, 1), self.angle))
end
