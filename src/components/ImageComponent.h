#pragma once
// The "image" component: one textured rectangle in screen space - a picture, a panel or a text
// image over the scene. Its material supplies shader, textures and render state; the component
// places the rectangle from the entity's position (or its own), an anchor, a size relative to
// the viewport or in image pixels (or the text material's frame), a scale and mirroring, snaps it
// to whole device pixels, and draws it stretched or as a nine-slice panel whose border keeps its
// thickness. With "animated", position, anchor, scale and UV settings are blended between fixed
// steps.
//
// Screen frame: the viewport's 2-D space, -1 (left, bottom) to 1 (right, top). An image pixel
// measures k points (the viewport's scale factor); the device grid has width × pixel density
// columns and height × pixel density rows.
//
// Frame thread only.

#include "components/RenderableComponent.h"
#include "core/math/Vector2.h"

#include <cstdint>

namespace vell {

struct Matrix33;
struct MeshData;
struct RenderableFunctions;
struct Viewport;

class ImageComponent : public RenderableComponent {
public:
    enum PropertyIndex : uint8_t {
        UVOffsetProperty = RenderablePropertyCount,
        UVScaleProperty,
        AnchorProperty,
        ImageRelativeSizeProperty,
        ImagePixelSizeProperty,
        OverridePositionProperty,
        PositionProperty,
        PositionInPixelsProperty,
        StretchScalingProperty,
        ImageBorderProperty,
        OffsetProperty,
        MirrorXProperty,
        MirrorYProperty,
        AnimatedProperty,
        ImageScaleProperty,
    };

    ImageComponent(Entity* entity, uint32_t id, const char* name);
    ~ImageComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "image"; }
    const char* getClassName() const override { return "ImageComponent"; }
    bool isInheritedFrom(uint32_t typeId) const override;
    // Finds material and layers, takes the render object, the current values, the ticks when
    // "animated" and the nine-slice mesh when "stretch-scaling". A material without renderer
    // material or shader is logged and leaves the image without render object.
    void onRegister() override;
    // Leaves the layers and frees the mesh, the render object and the ticks (whatever exists).
    void onUnregister() override;

    bool hasRenderObject() const override { return object_ != nullptr; }
    void addToLayers() override;
    void removeFromLayers() override;

    // The rectangle in the renderer's current viewport, snapped to device pixels: the transform
    // of the unit square onto it, its centre and its half size; each output may be null. A
    // viewport without size (or no renderer) gives the zero rectangle.
    void computeScreenRect(Matrix33* transform, Vector2* centre, Vector2* halfSize) const;
    // The same for a given viewport.
    void computeScreenRect(const Viewport& viewport, Matrix33* transform, Vector2* centre, Vector2* halfSize) const;
    void calculateRelativeScreenPositionAndSize(Vector2& centre, Vector2& halfSize) const;
    // The render object's sort key (not the "z-order" property); nothing without render object.
    void setZOrder(int32_t zOrder);
    // Previous and current UV offset and scale := the properties.
    void resetUV();

    RenderableObject* getRenderObject() const { return object_; }
    const MeshData* getNineSliceMesh() const { return mesh_; }

protected:
    void onMaterialBlendChanged() override;

private:
    // The five blended values.
    struct Values {
        Vector2 uvOffset;
        Vector2 uvScale;
        Vector2 anchor;
        Vector2 position;
        Vector2 imageScale;
    };

    static void onFixedTick(void* component, const TickEvent* event);
    static void onPreRender(void* component, const TickEvent* event);
    // What every record of the kind is drawn with.
    static const RenderableFunctions kDrawFunctions;
    static bool isVisible(const RenderableObject* object, const Viewport* viewport);
    static void draw(RenderableObject* object);
    static void bindMaterial(RenderableObject* object);
    static void unbindMaterial(RenderableObject* object);
    Values readProperties() const;
    void drawImage();
    void drawNineSlice(Renderer& renderer);
    void createNineSliceMesh();

    RenderableObject* object_ = nullptr;
    int32_t uvOffsetLocation_ = -1;
    int32_t uvScaleLocation_ = -1;
    bool uniformsPending_ = true;
    Values previous_;
    Values current_;
    MeshData* mesh_ = nullptr;  // owned
};

}  // namespace vell
