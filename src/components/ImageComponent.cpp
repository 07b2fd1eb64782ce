/*
 * Draws an image as an upright rectangle on the screen, either as one quad or, with
 * "stretch-scaling", as a nine-slice grid. Registration needs a material with a shader before it
 * allocates the renderable object; drawing code then gets back to the component through the
 * function table and the object's owner pointer. Placement, drawing and the visibility test share
 * computeScreenRect, which works in a frame from -1 to 1 on both axes. For animated images, ticks
 * blend a set of values from previous_ towards the properties into current_.
 */
#include "components/ImageComponent.h"

#include "assets/formats/MeshData.h"
#include "components/MaterialComponent.h"
#include "core/HashId.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/RenderUtils.h"
#include "render/RenderableObject.h"
#include "render/Viewport.h"
#include "gpu/Renderer.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererShader.h"
#include "scene/ComponentManager.h"
#include "scene/SpatialComponent.h"

#include <cmath>

namespace vell {

namespace {

const NamedId kImageType("image");

// Drawn values follow a change at once.
constexpr int32_t kRuntimePropertyFlags = 4;

// The nine-slice grid: 4 × 4 vertices, 9 cells of two triangles.
constexpr uint32_t kSliceVertices = 16;
// 9 cells × 2 triangles × 3 corners.
constexpr uint32_t kSliceIndices = 54;

// A length in the screen frame rounded to whole device pixels of a grid of that many pixels.
float snapLength(float length, float pixels) { return 2.0f * std::floor(length * pixels / 2.0f + 0.5f) / pixels; }
// A coordinate of the screen frame moved to the nearest pixel edge (halves go up).
float snapCoordinate(float value, float pixels) {
    // The frame is 2 wide, so (value + 1) · pixels / 2 counts pixels from the lower edge. With 800
    // pixels, 0.0013 lies at 400.52, goes to pixel 401 and comes back as 0.0025.
    return 2.0f * std::floor((value + 1.0f) * pixels / 2.0f + 0.5f) / pixels - 1.0f;
}

// Linear: a = 0 gives from and a = 1 gives to.
Vector2 blend(const Vector2& from, const Vector2& to, float a) {
    return Vector2{from.x * (1.0f - a) + to.x * a, from.y * (1.0f - a) + to.y * a};
}

}  // namespace

// These are static functions that take the renderable object and find the component in its owner
// field, so owner must be set before the object joins a layer.
const RenderableFunctions ImageComponent::kDrawFunctions{&ImageComponent::draw, nullptr, &ImageComponent::bindMaterial,
                                                         &ImageComponent::isVisible, &ImageComponent::unbindMaterial};

ImageComponent::ImageComponent(Entity* entity, uint32_t id, const char* name) : RenderableComponent(entity, id, name) {}

ImageComponent::~ImageComponent() {
    // Unregistration frees the mesh; this only guards against a leak.
    delete mesh_;
}

uint32_t ImageComponent::typeId() { return kImageType; }

void ImageComponent::registerType(ComponentManager& manager) {
    manager.beginType("ImageComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(RenderableComponent::typeId()));
    manager.setFactory(&ImageComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The properties are read by index constants, so the order of these additions has to agree
    // with them. A new property in the middle would shift all that follow.
    properties->addVector2("uv-offset", Vector2{0.0f, 0.0f}, kRuntimePropertyFlags);
    properties->addVector2("uv-scale", Vector2{1.0f, 1.0f}, kRuntimePropertyFlags);
    properties->addVector2("anchor", Vector2{0.0f, 0.0f}, kRuntimePropertyFlags);
    properties->addVector2("image-relative-size", Vector2{1.0f, 1.0f}, kRuntimePropertyFlags);
    properties->addVector2("image-pixel-size", Vector2{0.0f, 0.0f}, kRuntimePropertyFlags);
    properties->addBool("override-position", false);
    properties->addVector2("position", Vector2{0.0f, 0.0f}, kRuntimePropertyFlags);
    properties->addBool("position-in-pixels", false);
    properties->addBool("stretch-scaling", false);
    properties->addVector2("image-border", Vector2{0.0f, 0.0f}, kRuntimePropertyFlags);
    properties->addVector2("offset", Vector2{0.0f, 0.0f}, kRuntimePropertyFlags);
    properties->addBool("mirror-x", false);
    properties->addBool("mirror-y", false);
    properties->addBool("animated", false);
    properties->addVector2("image-scale", Vector2{1.0f, 1.0f}, kRuntimePropertyFlags);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* ImageComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new ImageComponent(entity, instanceId, instanceName);
}

bool ImageComponent::isInheritedFrom(uint32_t id) const {
    return id == typeId() || RenderableComponent::isInheritedFrom(id);
}

// Collects the values that take part in the tick blend. The braces fill Values by position, so
// their order has to follow its fields.
ImageComponent::Values ImageComponent::readProperties() const {
    const PropertyContainer& properties = getProperties();
    return Values{properties.value(UVOffsetProperty).vector2, properties.value(UVScaleProperty).vector2,
                  properties.value(AnchorProperty).vector2, properties.value(PositionProperty).vector2,
                  properties.value(ImageScaleProperty).vector2};
}

void ImageComponent::onRegister() {
    setRegistered();
    // This and the other early returns leave object_ null, which the later methods treat as not
    // drawable.
    if (!resolveMaterialAndLayers()) return;
    MaterialComponent* material = getMaterialComponent();
    RendererMaterial* rendererMaterial = material->getRendererMaterial();
    if (rendererMaterial == nullptr) {
        logError("Unable to get RendererMaterial");
        return;
    }
    RendererShader* shader = rendererMaterial->getShader();
    if (shader == nullptr) {
        logError("No shader");
        return;
    }
    // Uniform locations belong to one shader, so a new registration has them looked up again at
    // the next draw.
    uniformsPending_ = true;
    object_ = allocateRenderableObject();
    if (object_ == nullptr) return;
    object_->sortKey = getZOrder();
    object_->shader = shader;
    object_->materialKey = reinterpret_cast<uintptr_t>(rendererMaterial);
    // Has the visibility decided by isVisible from the table, since the image is placed on the
    // screen and not in the world.
    object_->visibilityMode = VisibilityCustom;
    object_->owner = this;
    object_->functions = &kDrawFunctions;
    // Needs object_, and sets its depth order before the object can reach a layer.
    onMaterialBlendChanged();

    current_ = readProperties();
    // Both ends start equal, so the first blend does not sweep in from default values.
    previous_ = current_;
    updateLayerPresence();
    const PropertyContainer& properties = getProperties();
    // The ticks are decided here once, so "animated" has to be set before registration for the
    // blend to run.
    if (properties.value(AnimatedProperty).boolValue) {
        registerTicks(-8, TickFixedTick, &ImageComponent::onFixedTick);
        registerTicks(0, TickPreRender, &ImageComponent::onPreRender);
    }
    if (properties.value(StretchScalingProperty).boolValue) createNineSliceMesh();
}

void ImageComponent::createNineSliceMesh() {
    delete mesh_;
    mesh_ = new MeshData();
    mesh_->drawMode = DRAW_MODE_TRIANGLES;
    VertexData& vertices = mesh_->vertexData;
    vertices.allocate(VERTEX_POSITION_2D | VERTEX_UV0, kSliceVertices);
    // Placeholders: the size can change from frame to frame, so drawNineSlice writes the real
    // positions at each draw.
    float positions[kSliceVertices * 2] = {};
    float uvs[kSliceVertices * 2];
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t column = 0; column < 4; ++column) {
            const uint32_t v = 4 * row + column;
            // The texture is cut into equal thirds on both axes, whatever the border's size on the
            // screen.
            uvs[2 * v] = float(column) / 3.0f;
            uvs[2 * v + 1] = float(row) / 3.0f;
        }
    vertices.setAttributes(positions, nullptr, nullptr, uvs, nullptr, nullptr, nullptr, nullptr, nullptr);
    mesh_->indexData.allocate(kSliceIndices);
    uint32_t* index = mesh_->indexData.indices;
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t column = 0; column < 3; ++column) {
            // The cell's first corner; v + 1 is its neighbour in the row and v + 4 the one in the
            // next row. Row 1, column 2 gives v = 6 and the triangles 6, 7, 10 and 10, 7, 11.
            // Columns and rows stop at 3, because the fourth vertex line just closes the last
            // cell.
            const uint32_t v = 4 * row + column;
            const uint32_t cell[6] = {v, v + 1, v + 4, v + 4, v + 1, v + 5};
            for (uint32_t corner : cell) *index++ = corner;
        }
}

void ImageComponent::onUnregister() {
    // Also called for a component that never registered: only what exists is let go.
    releaseMaterialAndLayers();
    // Comes after the release above, so the object has left its layers and the material before its
    // mesh and the object itself are freed.
    delete mesh_;
    mesh_ = nullptr;
    if (object_ != nullptr) {
        freeRenderableObject(object_);
        object_ = nullptr;
    }
    unregisterTicks();
}

void ImageComponent::addToLayers() { addObjectToLayers(object_); }

void ImageComponent::removeFromLayers() { removeObjectFromLayers(object_); }

void ImageComponent::setZOrder(int32_t zOrder) {
    if (object_ == nullptr) return;
    object_->sortKey = zOrder;
    // Objects on layers are sorted by this key, so a change has to be passed on. Off the layers,
    // storing it is enough for the next time the object is added.
    if (isOnLayers()) updateObjectInLayers(object_);
}

// Sets both ends of the blend, so the UVs jump. If an offset went from 0.75 back to 0 with
// previous_ left alone, the frames until the next tick would slide backwards across the texture.
void ImageComponent::resetUV() {
    const PropertyContainer& properties = getProperties();
    previous_.uvOffset = current_.uvOffset = properties.value(UVOffsetProperty).vector2;
    previous_.uvScale = current_.uvScale = properties.value(UVScaleProperty).vector2;
}

void ImageComponent::onFixedTick(void* component, const TickEvent*) {
    auto* self = static_cast<ImageComponent*>(component);
    // Takes the values of this tick as the start of the blend; onPreRender goes from here towards
    // what the properties hold when the frame is drawn.
    self->previous_ = self->readProperties();
}

void ImageComponent::onPreRender(void* component, const TickEvent* event) {
    auto* self = static_cast<ImageComponent*>(component);
    const Values target = self->readProperties();
    const float a = event->alpha;
    // With position x at 0 on the tick, 0.4 in the properties now and alpha 0.25, the image is
    // drawn at 0.1. previous_ is not changed, so several frames between two ticks all start from
    // the same values.
    self->current_.uvOffset = blend(self->previous_.uvOffset, target.uvOffset, a);
    self->current_.uvScale = blend(self->previous_.uvScale, target.uvScale, a);
    self->current_.anchor = blend(self->previous_.anchor, target.anchor, a);
    self->current_.position = blend(self->previous_.position, target.position, a);
    self->current_.imageScale = blend(self->previous_.imageScale, target.imageScale, a);
}

// Uses the renderer's current viewport, or a default one when there is no renderer.
void ImageComponent::computeScreenRect(Matrix33* transform, Vector2* centre, Vector2* halfSize) const {
    static const Viewport none{};
    const Renderer* renderer = getRenderer();
    computeScreenRect(renderer != nullptr ? renderer->getViewport() : none, transform, centre, halfSize);
}

// Finds one corner p and a signed size, from which all results follow. The steps depend on their
// order: position, conversion from pixels, size, mirroring, anchor, rounding. Each of the three
// outputs may be null.
void ImageComponent::computeScreenRect(const Viewport& viewport, Matrix33* transform, Vector2* centre,
                                       Vector2* halfSize) const {
    const float w = viewport.width;
    const float h = viewport.height;
    const float k = viewport.scaleFactor;
    const float columns = w * viewport.pixelScale;
    const float rows = h * viewport.pixelScale;
    // Written as a negated test so that NaN also ends here and never reaches the divisions below.
    if (!(w > 0.0f && h > 0.0f && columns > 0.0f && rows > 0.0f)) {
        // No viewport to place the image in: the zero rectangle.
        if (transform != nullptr) *transform = Matrix33{};
        if (centre != nullptr) *centre = Vector2{0.0f, 0.0f};
        if (halfSize != nullptr) *halfSize = Vector2{0.0f, 0.0f};
        return;
    }
    const PropertyContainer& properties = getProperties();
    const bool animated = properties.value(AnimatedProperty).boolValue;

    Vector2 p;
    if (properties.value(OverridePositionProperty).boolValue) {
        // Ticks keep current_ moving just for animated images; for the others the position is
        // taken straight from the property.
        p = animated ? current_.position : properties.value(PositionProperty).vector2;
    } else if (const SpatialComponent* spatial = getSpatialConst(); spatial != nullptr) {
        const Matrix44& matrix = spatial->getRenderMatrix();
        // Elements 12 and 13 are the matrix's x and y translation. They are used as screen
        // coordinates directly, with no camera applied.
        p = Vector2{matrix[12], matrix[13]};
    }
    // Without a spatial the image sits at the viewport's centre.
    p = p + properties.value(OffsetProperty).vector2;
    // Comes after the offset was added, so "position-in-pixels" applies to the sum of both. With a
    // width of 800 and a scale factor of 1, 100 pixels become 0.25.
    if (properties.value(PositionInPixelsProperty).boolValue) p = Vector2{2.0f * k * p.x / w, 2.0f * k * p.y / h};

    Vector2 pixelSize;
    const MaterialComponent* material = getMaterialComponent();
    const MaterialFrame* frame = material != nullptr ? material->getFrame() : nullptr;
    if (frame != nullptr) {
        pixelSize = frame->size;
        // A material frame's offset is always in pixels, so it is converted here whatever
        // "position-in-pixels" says. The frame's size likewise replaces "image-pixel-size".
        p = p + Vector2{2.0f * k * frame->offset.x / w, 2.0f * k * frame->offset.y / h};
    } else {
        pixelSize = properties.value(ImagePixelSizeProperty).vector2;
    }
    // Both axes must be near 0 for the relative size to be used. A pixel size of (64, 0) counts as
    // given and yields a height of 0.
    const bool noPixelSize = std::fabs(pixelSize.x) <= 1e-5f && std::fabs(pixelSize.y) <= 1e-5f;
    const Vector2 r = noPixelSize ? properties.value(ImageRelativeSizeProperty).vector2
                                  : Vector2{k * pixelSize.x / w, k * pixelSize.y / h};
    // r is a share of the viewport and the frame is 2 wide, hence the factor 2: 200 of 800 pixels
    // give r = 0.25 and a size of 0.5.
    Vector2 size{2.0f * r.x * current_.imageScale.x, 2.0f * r.y * current_.imageScale.y};
    // Mirroring makes the size negative, and the anchor step below uses that sign. An image
    // centred on its anchor stays in place: for size -0.5 the corner lies at +0.25 and the far
    // edge at -0.25.
    if (properties.value(MirrorXProperty).boolValue) size.x = -size.x;
    if (properties.value(MirrorYProperty).boolValue) size.y = -size.y;

    const Vector2 q = animated ? current_.anchor : properties.value(AnchorProperty).vector2;
    // Moves p from the anchor to the corner. An anchor of -1 subtracts nothing, 0 subtracts half
    // the size and 1 the whole size.
    p = p - Vector2{(q.x + 1.0f) * size.x / 2.0f, (q.y + 1.0f) * size.y / 2.0f};

    // Corner and size are rounded separately: a corner on a pixel edge plus a whole number of
    // pixels puts the opposite edge on a pixel edge too.
    p = Vector2{snapCoordinate(p.x, columns), snapCoordinate(p.y, rows)};
    size = Vector2{snapLength(size.x, columns), snapLength(size.y, rows)};

    if (centre != nullptr) *centre = p + size / 2.0f;
    if (halfSize != nullptr) *halfSize = size / 2.0f;
    // Maps 0 to p and 1 to p + size on each axis, with the translation in elements 6 and 7, where
    // isVisible reads it.
    if (transform != nullptr) *transform = Matrix33{{size.x, 0.0f, 0.0f, 0.0f, size.y, 0.0f, p.x, p.y, 1.0f}};
}

void ImageComponent::calculateRelativeScreenPositionAndSize(Vector2& centre, Vector2& halfSize) const {
    computeScreenRect(nullptr, &centre, &halfSize);
}

bool ImageComponent::isVisible(const RenderableObject* object, const Viewport* viewport) {
    const auto* self = static_cast<const ImageComponent*>(object->owner);
    Matrix33 m;
    if (viewport != nullptr)
        self->computeScreenRect(*viewport, &m, nullptr, nullptr);
    else
        self->computeScreenRect(&m, nullptr, nullptr);
    // The corners M·(±1, ±1): the rectangle widened by its own width to the left and its own
    // height downwards.
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
    // The first corner sets the bounds. Starting from the zeros instead would always take in the
    // screen's centre, and no image would ever be culled.
    bool first = true;
    for (float u : {-1.0f, 1.0f})
        for (float v : {-1.0f, 1.0f}) {
            const float x = m[0] * u + m[3] * v + m[6];
            const float y = m[1] * u + m[4] * v + m[7];
            // Minimum and maximum are taken over all corners because a mirrored image has a
            // negative size, which swaps its edges.
            minX = first ? x : std::fmin(minX, x);
            maxX = first ? x : std::fmax(maxX, x);
            minY = first ? y : std::fmin(minY, y);
            maxY = first ? y : std::fmax(maxY, y);
            first = false;
        }
    // Overlap with the frame, touching edges included. The widened bounds contain the real
    // rectangle, so the test may keep an image just off the screen but does not drop one that
    // shows.
    return maxX >= -1.0f && maxY >= -1.0f && minX <= 1.0f && minY <= 1.0f;
}

void ImageComponent::bindMaterial(RenderableObject* object) {
    // The material is used without a null check: the object is allocated after onRegister has
    // found the material, so it must stay resolved while the object can be drawn.
    static_cast<ImageComponent*>(object->owner)->getMaterialComponent()->bindRendererMaterial();
}

void ImageComponent::unbindMaterial(RenderableObject* object) {
    static_cast<ImageComponent*>(object->owner)->getMaterialComponent()->unbindRendererMaterial();
}

// A blended image is drawn with the blended objects of its z-order, after the opaque ones.
void ImageComponent::onMaterialBlendChanged() {
    // Does nothing without an object; onRegister calls this itself once it has one.
    if (object_ != nullptr) object_->depthOrder = materialBlends() ? DepthOrderBackToFront : DepthOrderFrontToBack;
}

void ImageComponent::draw(RenderableObject* object) { static_cast<ImageComponent*>(object->owner)->drawImage(); }

void ImageComponent::drawImage() {
    Renderer* renderer = getRenderer();
    MaterialComponent* material = getMaterialComponent();
    if (renderer == nullptr || material == nullptr || object_ == nullptr) return;
    RendererShader& shader = *object_->shader;
    // Looked up at the first draw after registration and kept, which saves a search by name in
    // each frame.
    if (uniformsPending_) {
        uvOffsetLocation_ = shader.getUniformLocation("u_uvOffset");
        uvScaleLocation_ = shader.getUniformLocation("u_uvScale");
        uniformsPending_ = false;
    }
    const MaterialFrame* frame = material->getFrame();
    // A material frame brings its own UV rectangle, which takes precedence over the component's.
    const Vector2& uvOffset = frame != nullptr ? frame->uvOffset : current_.uvOffset;
    const Vector2& uvScale = frame != nullptr ? frame->uvScale : current_.uvScale;
    // -1 means the shader has no such uniform, so an image may use a shader without UV controls.
    if (uvOffsetLocation_ != -1) shader.setVector2(uvOffsetLocation_, uvOffset);
    if (uvScaleLocation_ != -1) shader.setVector2(uvScaleLocation_, uvScale);
    // Paired with restoreRenderState below; a return added in between would leak this material's
    // state into later draws.
    material->applyOwnRenderState();
    if (mesh_ == nullptr) {
        Matrix33 transform;
        computeScreenRect(&transform, nullptr, nullptr);
        setMatrix2D(*renderer, transform);
        drawUnitQuad(*renderer);
    } else {
        drawNineSlice(*renderer);
    }
    material->restoreRenderState();
}

void ImageComponent::drawNineSlice(Renderer& renderer) {
    Vector2 centre, half;
    computeScreenRect(nullptr, &centre, &half);
    const Vector2 size = half * 2.0f;
    // Translation alone, because the vertex positions already carry the size. Scaling here would
    // stretch the borders as well.
    Matrix33 translation = kMatrix33Identity;
    translation[6] = centre.x;
    translation[7] = centre.y;
    setMatrix2D(renderer, translation);

    const Viewport& viewport = renderer.getViewport();
    const float columns = viewport.width * viewport.pixelScale;
    const float rows = viewport.height * viewport.pixelScale;
    const Vector2& border = getProperties().value(ImageBorderProperty).vector2;
    // The border is rounded to whole pixels like the size, so the inner grid lines fall on pixel
    // edges too. The test avoids dividing by a viewport without pixels.
    const Vector2 b{columns > 0.0f ? snapLength(border.x, columns) : 0.0f,
                    rows > 0.0f ? snapLength(border.y, rows) : 0.0f};
    // The outer cells are as wide as the border and the middle takes the rest. A size of 0.8 with
    // a border of 0.1 gives 0, 0.1, 0.7, 0.8, which the loop below centres to -0.4, -0.3, 0.3,
    // 0.4.
    const float xs[4] = {0.0f, b.x, size.x - b.x, size.x};
    const float ys[4] = {0.0f, b.y, size.y - b.y, size.y};
    float positions[kSliceVertices * 2];
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t column = 0; column < 4; ++column) {
            const uint32_t v = 4 * row + column;
            positions[2 * v] = xs[column] - size.x / 2.0f;
            positions[2 * v + 1] = ys[row] - size.y / 2.0f;
        }
    VertexData& vertices = mesh_->vertexData;
    // Passes positions alone; the draw below uses the UVs that createNineSliceMesh stored.
    vertices.setAttributes(positions, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    renderer.disableState(RenderStateCullFace);
    renderer.disableState(RenderStateDepthTest);
    renderer.drawElements2D(DRAW_MODE_TRIANGLES, vertices.getAttribute(VERTEX_POSITION_2D),
                            vertices.getAttribute(VERTEX_UV0), int32_t(kSliceVertices), mesh_->indexData.indices,
                            int32_t(kSliceIndices));
    // Both states are switched on here, not put back to what they were, so surrounding code has to
    // expect them enabled after a nine-slice draw.
    renderer.enableState(RenderStateCullFace);
    renderer.enableState(RenderStateDepthTest);
}

}  // namespace vell
