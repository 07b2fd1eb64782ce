-- The start screen: the title over a fountain under the evening sky, with its music. Space, a
-- left click or the first game pad's first button starts a new run; when the save exists,
-- "Continue" is shown, and the C key or a click on it continues the saved run. Either switches to
-- the yard. Escape ends the game. The scene draws through the
-- demo's viewport, seen by its camera, and keeps that viewport the size of the screen (which
-- changes with the window and with full screen; a screen of no pixels keeps the last size).
local StartScene = Component.inheritFrom("ScriptComponent")

-- The prompt's brightness swings between these once every PULSE seconds of game time.
local PULSE = 2.0
local DIM, BRIGHT = 0.55, 1.0

function StartScene:init()
    local world = self:getWorld()
    local scene = self:getEntity()
    local viewport = Demo.VIEWPORT
    world:createViewport(viewport)
    world:setViewportLayers(viewport, {"background", "world", "interface"})
    world:setViewportRenderTarget(viewport, 0, 0)
    local camera = scene:getChildById("start-camera"):getComponentByType(CameraComponent.TYPE)
    world:setViewportCamera(viewport, camera)
    world:setViewportRenderingOrder({viewport})
    self:fitViewport()

    self.prompt = scene:getChildById("start-prompt"):getComponentInheritedFrom(MaterialComponent.TYPE)
    self.continueEntity = scene:getChildById("start-continue")
    self.time = 0
    local music = scene:getChildById("start-music"):getComponentByType(AudioPlayerComponent.TYPE)
    music:changeBackgroundMusic(0, 1)
    -- "Continue" waits for the save to be found.
    self.save = self:getContainerManager():get(Demo.SAVE)
end

function StartScene:preTick(seconds)
    if not self.leaving then self:fitViewport() end
end

function StartScene:tick(seconds)
    if self.leaving then return end
    self.time = self.time + seconds
    self:checkSave()
    local world = self:getWorld()
    if world:isKeyPressed("esc") then
        self.leaving = true
        world:requestExit()
    elseif self.canContinue and (world:isKeyPressed("c") or self:continueClicked()) then
        self:start(true)
    elseif world:isKeyPressed("space") or world:getNumClicks() > 0 or self:padPressed() then
        self:start(false)
    else
        local swing = 0.5 - 0.5 * math.cos(2 * math.pi * self.time / PULSE)
        local level = DIM + (BRIGHT - DIM) * swing
        self.prompt:setColor(Vec4(level, level, level, 1))
    end
end

-- Whether the first game pad's first button is down.
function StartScene:padPressed()
    local world = self:getWorld()
    world:updateJoyState(0)
    local pad = world:getJoyState(0)
    return pad ~= nil and pad.numButtons >= 1 and pad.buttons[1] == true
end

function StartScene:checkSave()
    local save = self.save
    if save == nil then return end
    if save:isCompleted() then
        self.canContinue = true
        self.continueEntity:show()
    elseif not save:notFound() and not save:hasFailed() then
        return
    end
    self.save = nil
end

-- Whether a click of this frame began and ended on the "Continue" text.
function StartScene:continueClicked()
    local world = self:getWorld()
    local image = self.continueEntity:getComponentByType(ImageComponent.TYPE)
    local centre, half = image:calculateRelativeScreenPositionAndSize()
    for i = 0, world:getNumClicks() - 1 do
        local first, last = world:getClickFirstPosition(i), world:getClickPosition(i)
        local inside = true
        for _, p in ipairs({first, last}) do
            if math.abs(p[0] - centre[0]) > half[0] or math.abs(p[1] - centre[1]) > half[1] then inside = false end
        end
        if inside then return true end
    end
    return false
end

function StartScene:start(continueRun)
    self.leaving = true
    Demo.continueRun = continueRun
    Demo.switchTo(self, "yard")
end

function StartScene:fitViewport()
    local world = self:getWorld()
    local size = world:getScreenPixelSize()
    local width, height = size[0], size[1]
    if width > 0 and height > 0 and (width ~= self.width or height ~= self.height) then
        self.width, self.height = width, height
        world:setViewportSize(Demo.VIEWPORT, size)
    end
end
