-- The sun's shadow view: viewport VIEWPORT draws the "shadow" layer, seen from the running scene's
-- shadow camera, into the depth target TARGET, before every other viewport. The layer holds the
-- casters' second drawables (material and mesh "shadow-caster", depth only), never the drawables
-- that sample the depth target, which would read what the pass is writing. The world hands the
-- same view to the shaders as u_shadow0MVP when the camera is at
-- "scene-root/camera-root/shadow-camera"; the draw styles that start with the "SunShadow" parts
-- compare against the depth target through their texture sets' channel "shadow0" ("@rt2").
-- Viewports outlive scenes: a scene's viewports are put in order through Shadow.setOrder, so that
-- the shadow view stays first, and a leaving scene detaches the view.
Shadow = {
    TARGET = 3,         -- "rt2" of the game configuration
    VIEWPORT = 29,
    SIZE = 512,         -- pixels on each side of the depth target, as configured
    -- Whether VIEWPORT exists, and whether it draws (it is then first in the rendering order).
    viewportMade = false,
    attached = false,
    -- The running scene's own viewports in their order, as last given to Shadow.setOrder (nil: none).
    sceneOrder = nil,
}

-- Whether the game configuration gives the depth target.
function Shadow.isEnabled(world)
    return world:doesRenderTargetExist(Shadow.TARGET)
end

-- Draws the shadow view from camera (a camera component) first in every frame from now on; the
-- scene's viewports follow in the order last given, or Demo.VIEWPORT alone. Answers whether the
-- view is drawn.
function Shadow.attach(world, camera)
    if not Shadow.isEnabled(world) then return false end
    if not Shadow.viewportMade then
        world:createViewport(Shadow.VIEWPORT)
        Shadow.viewportMade = true
    end
    world:setViewportLayers(Shadow.VIEWPORT, {"shadow"})
    world:setViewportRenderTarget(Shadow.VIEWPORT, Shadow.TARGET, 0)
    world:setViewportSize(Shadow.VIEWPORT, Vec2(Shadow.SIZE, Shadow.SIZE))
    world:setViewportCamera(Shadow.VIEWPORT, camera)
    Shadow.attached = true
    Shadow.setOrder(world, Shadow.sceneOrder or {Demo.VIEWPORT})
    return true
end

-- Stops drawing the shadow view (its camera goes with the leaving scene) and forgets the scene's order.
function Shadow.detach(world)
    if Shadow.attached then
        Shadow.attached = false
        world:resetViewportCamera(Shadow.VIEWPORT)
        world:setViewportRenderingOrder(Shadow.sceneOrder or {})
    end
    Shadow.sceneOrder = nil
end

-- Sets the rendering order of the scene's viewports (a list of ids), after the shadow view when
-- it is drawn.
function Shadow.setOrder(world, ids)
    Shadow.sceneOrder = ids
    local order = {}
    if Shadow.attached then order[1] = Shadow.VIEWPORT end
    for _, id in ipairs(ids) do order[#order + 1] = id end
    world:setViewportRenderingOrder(order)
end
