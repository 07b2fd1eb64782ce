#pragma once
// The "billboard" component: its entity drawn as one textured quad that turns towards the camera
// in one of six styles, or stretched along a line. Billboards are drawn with the blended objects,
// farthest first; the billboards of one batch material that meet in that order hand their quads
// to the world's billboard batcher, which draws them together there. Size, offset and line can be
// blended between fixed steps ("animated"), and the texture can be a cell of an animation sheet.
//
// Frame thread only.

#include "components/RenderableComponent.h"
#include "core/math/BoundingBox.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

class BillboardBatcher;
struct BillboardBatchMaterial;
struct BillboardDesc;
struct InstanceRun;
struct RenderableFunctions;
struct TickEvent;

class BillboardComponent : public RenderableComponent {
public:
    enum PropertyIndex : uint8_t {
        BillboardScaleProperty = RenderablePropertyCount,
        BillboardOffsetProperty = RenderablePropertyCount + 1,
        AnimatedProperty = RenderablePropertyCount + 2,
        StyleProperty = RenderablePropertyCount + 3,
        AsLineProperty = RenderablePropertyCount + 4,
        LineDeltaProperty = RenderablePropertyCount + 5,
        FrameProperty = RenderablePropertyCount + 6,
        FrameCountProperty = RenderablePropertyCount + 7,
        FrameSizeProperty = RenderablePropertyCount + 8,
    };

    BillboardComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "billboard"; }
    const char* getClassName() const override { return "BillboardComponent"; }
    // Each failure is logged through logError and leaves the billboard undrawn.
    void onRegister() override;
    void onUnregister() override;

    bool hasRenderObject() const override { return object_ != nullptr; }
    void addToLayers() override;
    void removeFromLayers() override;

    // Writes "line-delta" and tells its listeners; an animated billboard blends to it over the
    // next fixed step.
    void setLine(const Vector3& line);
    // Writes "line-delta" and the drawn line at once, without a blend.
    void resetLine(const Vector3& line);

    // The quad the next draw hands the batcher; false when nothing is drawn.
    bool describe(const Vector3& eye, BillboardDesc& desc) const;

    RenderableObject* getRenderObject() const { return object_; }
    BillboardBatchMaterial* getBatchMaterial() const { return batchMaterial_; }
    const BoundingBox& getLocalBox() const { return localBox_; }
    const Vector2& getScale() const { return scale_; }
    float getOffset() const { return offset_; }
    const Vector3& getLine() const { return line_; }
    uint8_t getLayer() const { return layer_; }
    uint32_t getStyle() const { return style_; }
    uint32_t getFlags() const { return flags_; }

private:
    static void onFixedTick(void* component, const TickEvent* event);
    static void onPreRender(void* component, const TickEvent* event);
    static void onRenderTransform(void* component);
    // What every record of the kind is drawn with.
    static const RenderableFunctions kDrawFunctions;
    static void draw(RenderableObject* object);
    static uint32_t drawInstances(RenderableObject* const* objects, uint32_t count, InstanceRun& run);
    void computeLocalBox();
    void drawBillboard();

    RenderableObject* object_ = nullptr;
    BoundingBox localBox_;
    Vector2 previousScale_;
    float previousOffset_ = 0.0f;
    Vector3 previousLine_;
    Vector2 scale_;
    float offset_ = 0.0f;
    Vector3 line_;
    BillboardBatcher* batcher_ = nullptr;
    BillboardBatchMaterial* batchMaterial_ = nullptr;
    uint8_t layer_ = 0;
    uint32_t style_ = 0;
    uint32_t flags_ = 0;
    bool listening_ = false;  // the render listener is installed
};

}  // namespace vell
