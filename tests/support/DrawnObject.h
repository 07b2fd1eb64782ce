#pragma once
// A render object whose callbacks record into a recording renderer: "draw NAME" and
// "bindMaterial NAME".

#include "RecordingRenderer.h"
#include "render/RenderableObject.h"

#include <string>

namespace vell::test {

struct DrawnObject {
    DrawnObject(RecordingRenderer& renderer, std::string objectName, int32_t sortKey = 0);

    // A world box for frustum visibility.
    void setBox(const Vector3& min, const Vector3& max) {
        object.visibilityMode = VisibilityFrustum;
        object.setBox(BoundingBox::fromMinMax(min, max));
    }

    static void draw(RenderableObject* o) {
        auto* self = static_cast<DrawnObject*>(o->owner);
        self->recorder->record("draw %s", self->name.c_str());
    }
    static void bindMaterial(RenderableObject* o) {
        auto* self = static_cast<DrawnObject*>(o->owner);
        self->recorder->record("bindMaterial %s", self->name.c_str());
    }
    // A table of the recording draw and bind with these visibility and instance functions, for a
    // test to keep in a constant.
    static constexpr RenderableFunctions functionsWith(RenderableFunctions::VisibleFn visible,
                                                       RenderableFunctions::InstancesFn instances = nullptr) {
        return {&draw, instances, &bindMaterial, visible, nullptr};
    }

    RecordingRenderer* recorder;
    std::string name;
    RenderableObject object;
};

// The table every DrawnObject starts with.
inline constexpr RenderableFunctions kDrawnObjectFunctions = DrawnObject::functionsWith(nullptr);

inline DrawnObject::DrawnObject(RecordingRenderer& renderer, std::string objectName, int32_t sortKey)
    : recorder(&renderer), name(std::move(objectName)) {
    object.owner = this;
    object.sortKey = sortKey;
    object.functions = &kDrawnObjectFunctions;
}

}  // namespace vell::test
