-- Bloom for a scene's viewport, when the launcher's post-processing choice asked for it (the
-- engine's extra parameters then hold "bloom-enabled") and the game configuration gives the two
-- render targets: the scene goes into target SCENE_TARGET (the size of the screen) instead of onto
-- the screen; the viewport BRIGHT_VIEWPORT draws its bright parts (layer "bloom") into the
-- 256 x 256 texture of a render-target material lent to target GLOW_TARGET; SCREEN_VIEWPORT draws
-- the "interface" layer onto the screen, where one image lays the scene with the blurred glow
-- added under the HUD. The images live in the yard's scenery (entity "deco-bloom"), whose
-- DecoBloom script routes the viewports once they can draw: until then the scene stays on the
-- screen.
Bloom = {
    SCENE_TARGET = 1,
    GLOW_TARGET = 2,
    BRIGHT_VIEWPORT = 30,
    SCREEN_VIEWPORT = 31,
    -- The scene viewport that asked for bloom and is not yet routed (nil: none).
    requested = nil,
    -- Whether BRIGHT_VIEWPORT and SCREEN_VIEWPORT exist: viewports outlive scenes.
    viewportsMade = false,
}

-- Whether bloom is to be drawn: chosen in the launcher and possible with the configured targets.
function Bloom.isEnabled(world)
    local params = world:getSystemInfo("extra-params") or ""
    return string.find(params, "bloom-enabled", 1, true) ~= nil
        and world:doesRenderTargetExist(Bloom.SCENE_TARGET) and world:doesRenderTargetExist(Bloom.GLOW_TARGET)
end

-- Asks for bloom on the scene's viewport (made by the caller, drawing its layers onto the
-- screen); answers whether bloom will be drawn. Without bloom the viewport is left as it is.
function Bloom.attach(world, viewport)
    Bloom.requested = nil
    if not Bloom.isEnabled(world) then return false end
    Bloom.requested = viewport
    return true
end

-- Routes the requested viewport through the targets (called by DecoBloom once its images are
-- ready); the rendering order becomes the scene, the bright pass, the screen (after the sun's
-- shadow view, see Shadow.lua).
function Bloom.route(world)
    local viewport = Bloom.requested
    if viewport == nil then return false end
    Bloom.requested = nil
    if not Bloom.viewportsMade then
        world:createViewport(Bloom.BRIGHT_VIEWPORT)
        world:createViewport(Bloom.SCREEN_VIEWPORT)
        Bloom.viewportsMade = true
    end
    world:setViewportLayers(viewport, {"background", "world", "sky"})
    world:setViewportRenderTarget(viewport, Bloom.SCENE_TARGET, 0)
    world:setViewportLayers(Bloom.BRIGHT_VIEWPORT, {"bloom"})
    world:setViewportRenderTarget(Bloom.BRIGHT_VIEWPORT, Bloom.GLOW_TARGET, 0)
    world:setViewportLayers(Bloom.SCREEN_VIEWPORT, {"interface"})
    world:setViewportRenderTarget(Bloom.SCREEN_VIEWPORT, 0, 0)
    local order = {viewport, Bloom.BRIGHT_VIEWPORT, Bloom.SCREEN_VIEWPORT}
    if Shadow ~= nil then Shadow.setOrder(world, order) else world:setViewportRenderingOrder(order) end
    Bloom.fit(world, world:getScreenPixelSize())
    return true
end

-- Gives the bloom's viewports the screen's size (the scene's viewport is its scene's business).
function Bloom.fit(world, size)
    if not Bloom.viewportsMade or size[0] <= 0 or size[1] <= 0 then return end
    world:setViewportSize(Bloom.BRIGHT_VIEWPORT, size)
    world:setViewportSize(Bloom.SCREEN_VIEWPORT, size)
end
