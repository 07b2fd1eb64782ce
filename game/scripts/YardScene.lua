-- The yard scene's own script: it draws the yard through viewport 0 seen by the "camera" entity,
-- which follows the player; keeps the score and its HUD (the "Score" text, an icon per coin taken,
-- and a line at the bottom: the controls for the first seconds, later what went wrong); on a
-- "Continue" run reads the save back first (runs + 1, and everything else as it was saved: score,
-- the coins taken, the player and the crate where they were, whether the guard reached its point);
-- and on Escape writes the save "demo-save" and then asks the game to end. A save that cannot be
-- written is said on screen and the game goes on; the next Escape tries again and ends the game.
--
-- Collision filter bits of the yard (group and mask, written as bit strings in the templates):
--   bit 0  solid: the floor, walls, ledge, door and crates collide with each other, the player's
--          character sweeps against them and the player pushes what it touches among them;
--   bit 1  seen by the player's sensor: the coins' and the slide tile's trigger boxes.
-- The player's sensor sphere has no group at all (a filter name that is not in the world's table)
-- so that the character's own ghost object never pairs with it.
local YardScene = Component.inheritFrom("ScriptComponent")

local VIEWPORT = Demo.VIEWPORT or 0
local COINS = 3
-- The camera's place behind and above the player, and how fast it closes in (per second).
local CAMERA_OFFSET = {0, -8, 5.5}
local CAMERA_FOLLOW = 4
-- The mouse wheel moves the camera in (up) or out (down) by a tenth a notch, within six notches.
local ZOOM_STEP = 0.9
local ZOOM_NOTCHES = 6
local ACHIEVEMENT = "yard-first-coin"
-- Seconds of game time the controls are shown for.
local HINT_SECONDS = 6
local HINT = "Walk: arrows or stick    Jump: space or pad button    Zoom: wheel    Esc: save and quit"
local SAVE_FAILED = "The run could not be saved (see the log). Esc tries again and quits."

local function coinId(i) return "coin-" .. i end

function YardScene:init()
    local world = self:getWorld()
    world:createViewport(VIEWPORT)
    -- The sky after the world: it only fills what the world left empty.
    world:setViewportLayers(VIEWPORT, {"background", "world", "sky", "interface"})
    world:setViewportRenderTarget(VIEWPORT, 0, 0)
    local root = self:getEntity()
    self.camera = root:getChildById("camera")
    world:setViewportCamera(VIEWPORT, self.camera:getComponentByType(CameraComponent.TYPE))
    world:setViewportRenderingOrder({VIEWPORT})
    if Bloom ~= nil then Bloom.attach(world, VIEWPORT) end
    self:fitViewport()

    self.player = root:getChildById("player")
    self.crate = root:getChildById("layout"):getChildById("push-crate")
    self.scoreText = root:getChildById("hud"):getChildById("score"):getComponentByType(TextDataComponent.TYPE)
    self.notice = root:getChildById("hud"):getChildById("notice")
    self:say(HINT)
    self.hintLeft = HINT_SECONDS
    self.score, self.coins, self.runs = 0, 0, 1
    -- The ids of the coins taken, as keys.
    self.taken = {}
    self.state = "playing"
    Demo.yardScene = self
    Demo.yardFrozen = false
    Demo.guardReached = false
    -- The save is always fetched: a "Continue" run starts from it, and Escape writes into it.
    self.save = self:getContainerManager():get(Demo.SAVE)
    if Demo.continueRun then
        self.state = "loading"
        Demo.yardFrozen = true
    end
    self.cameraShare = 1
    self:showScore()
end

function YardScene:preTick(seconds)
    self:fitViewport()
    local wheel = self:getWorld():getWheelDelta()[1]
    if wheel ~= 0 then
        local notches = (self.zoomNotches or 0) + (wheel > 0 and 1 or -1)
        self.zoomNotches = math.max(-ZOOM_NOTCHES, math.min(ZOOM_NOTCHES, notches))
    end
    if self:getWorld():isKeyPressed("esc") then self.wantsSave = true end
    if self.state == "playing" then
        if self.wantsSave then self:writeSave() end
    elseif self.state == "saving" then
        if self.save:isCompleted() or (self.save:hasFailed() and self.saveFailed) then
            if self.save:hasFailed() then util.error("YardScene: the save could not be written again; the game ends") end
            self.state = "done"
            self:getWorld():requestExit()
        elseif self.save:hasFailed() then
            -- The run goes on: the player reads why, and the next Escape tries again.
            util.error("YardScene: the save could not be written")
            self.saveFailed = true
            self.wantsSave = false
            self.hintLeft = nil
            self:say(SAVE_FAILED)
            self.state = "playing"
            Demo.yardFrozen = false
        end
    end
end

-- Shows the line at the bottom of the screen.
function YardScene:say(text)
    self.notice:getComponentByType(TextDataComponent.TYPE):setPropertyByName("text", text)
    self.notice:show()
end

-- Transforms change only in fixed steps: the camera follows there (at once after a jump of the
-- player, such as the one a "Continue" makes).
function YardScene:tick(seconds)
    if self.state == "loading" then self:readSave() end
    if self.hintLeft ~= nil then
        self.hintLeft = self.hintLeft - seconds
        if self.hintLeft <= 0 then
            self.hintLeft = nil
            self.notice:hide()
        end
    end
    self:placeCamera(self.cameraShare or math.min(1, CAMERA_FOLLOW * seconds))
    self.cameraShare = nil
end

-- The camera moves part of the way towards its place behind the player; the look-at turns it.
function YardScene:placeCamera(share)
    local p = self.player:getLocalPosition()
    local c = self.camera:getLocalPosition()
    local zoom = ZOOM_STEP ^ (self.zoomNotches or 0)
    local x = p[0] + CAMERA_OFFSET[1] * zoom
    local y = p[1] + CAMERA_OFFSET[2] * zoom
    local z = p[2] + CAMERA_OFFSET[3] * zoom
    self.camera:setLocalPosition(Vec3(c[0] + (x - c[0]) * share, c[1] + (y - c[1]) * share,
                                      c[2] + (z - c[2]) * share))
end

function YardScene:fitViewport()
    local world = self:getWorld()
    local size = world:getScreenPixelSize()
    local width, height = size[0], size[1]
    if width > 0 and height > 0 and (width ~= self.width or height ~= self.height) then
        self.width, self.height = width, height
        world:setViewportSize(VIEWPORT, size)
    end
end

function YardScene:showScore()
    self.scoreText:setPropertyByName("text", "Score " .. tostring(self.score))
    local hud = self:getEntity():getChildById("hud")
    for i = 0, COINS - 1 do
        local icon = hud:getChildById("coin-icon-" .. i)
        if i < self.coins then icon:show() else icon:hide() end
    end
end

-- Called by a coin the player took, with the coin entity's id.
function YardScene:coinTaken(id)
    self.taken[id] = true
    self.score = self.score + 1
    self.coins = self.coins + 1
    if self.coins == 1 then self:getWorld():reportAchievement(ACHIEVEMENT) end
    self:showScore()
end

-- A "Continue" run: once the save has arrived, the yard becomes what the save holds: the score,
-- the run count (one more), the coins taken (gone from the yard, their icons shown), the player and
-- the crate where they stood, and whether the guard has reached its point. A missing or broken save
-- starts a fresh run.
function YardScene:readSave()
    local save = self.save
    if save:isCompleted() then
        local root = save:getRootSlot()
        self.score = save:getInt(root, "score", 0)
        self.runs = save:getInt(root, "runs", 0) + 1
        self.coins = math.max(0, math.min(COINS, save:getInt(root, "coins", 0)))
        local taken = save:getChildSlot(root, "coins-taken")
        local layout = self:getEntity():getChildById("layout")
        local marked = 0
        for i = 0, COINS - 1 do
            if save:getBool(taken, coinId(i), false) then marked = marked + 1 end
        end
        for i = 0, COINS - 1 do
            -- A save that names no coin had its coins taken in order.
            if save:getBool(taken, coinId(i), false) or (marked == 0 and i < self.coins) then
                layout:getChildById(coinId(i)):getScriptComponent():takeQuietly()
                self.taken[coinId(i)] = true
            end
        end
        -- Bodies take their place when they register: register the player and the crate again there.
        local position = save:getVec3(root, "position", self.player:getLocalPosition())
        self.player:deconstruct()
        self.player:resetLocalPosition(Vec3(position[0], position[1], position[2]))
        self.player:construct()
        local crate = save:getVec3(root, "crate", self.crate:getWorldPosition())
        self.crate:deconstruct()
        self.crate:resetWorldPosition(Vec3(crate[0], crate[1], crate[2]))
        self.crate:construct()
        Demo.guardReached = save:getBool(root, "guard-reached", false)
        self.cameraShare = 1
        self:showScore()
    elseif save:notFound() or save:hasFailed() then
        util.warning("YardScene: no save to continue from")
    else
        return
    end
    self.state = "playing"
    Demo.yardFrozen = false
end

-- Escape: the save gets the run's state and is written; the game ends once it is on disk. Until
-- the save has been fetched the request waits.
function YardScene:writeSave()
    local save = self.save
    if not (save:isCompleted() or save:notFound() or save:hasFailed()) then return end
    Demo.yardFrozen = true
    local root = save:getRootSlot()
    save:setInt(root, "score", self.score)
    save:setInt(root, "coins", self.coins)
    local taken = save:getChildSlot(root, "coins-taken")
    for i = 0, COINS - 1 do save:setBool(taken, coinId(i), self.taken[coinId(i)] == true) end
    save:setInt(root, "runs", self.runs)
    save:setVec3(root, "position", self.player:getLocalPosition())
    save:setVec3(root, "crate", self.crate:getWorldPosition())
    save:setBool(root, "guard-reached", Demo.guardReached == true)
    save:saveAs(Demo.SAVE)
    self.state = "saving"
end
