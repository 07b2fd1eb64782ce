-- The bloom's images (see Bloom.lua): once the scene has asked for bloom and every entity has
-- loaded, lends the glow's render-target material to the glow target, shows the two images and
-- routes the viewports; then keeps the bloom's viewports the size of the screen.
local DecoBloom = Component.inheritFrom("ScriptComponent")

local IMAGES = {"deco-bright", "deco-bloom-image"}

function DecoBloom:tick(seconds)
    if self.routed or Bloom.requested == nil then return end
    local world = self:getWorld()
    if not world:areAllEntitiesLoaded() then return end
    local entity = self:getEntity()
    entity:getChildById("deco-glow"):getComponentByType(RTMaterialComponent.TYPE):bind(Bloom.GLOW_TARGET)
    for _, id in ipairs(IMAGES) do
        entity:getChildById(id):getComponentByType(ImageComponent.TYPE):show()
    end
    self.routed = Bloom.route(world)
end

function DecoBloom:preTick(seconds)
    if not self.routed then return end
    local world = self:getWorld()
    local size = world:getScreenPixelSize()
    if size[0] ~= self.width or size[1] ~= self.height then
        self.width, self.height = size[0], size[1]
        Bloom.fit(world, size)
    end
end
