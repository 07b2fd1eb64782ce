#pragma once
// A render object whose callbacks record into a recording renderer: "draw NAME" and
// "bindMaterial NAME".

#include "RecordingRenderer.h"
#include "render/RenderableObject.h"

#include <string>

namespace vell::test {

struct DrawnObject {
    DrawnObject(RecordingRenderer& renderer, std::string objectName, int32_t sortKey = 0) : name(std::move(objectName)) {
        object.owner = this;
        object.sortKey = sortKey;
        object.drawFn = [](RenderableObject* o) {
            auto* self = static_cast<DrawnObject*>(o->owner);
            self->recorder->record("draw %s", self->name.c_str());
        };
        object.bindMaterialFn = [](RenderableObject* o) {
            auto* self = static_cast<DrawnObject*>(o->owner);
            self->recorder->record("bindMaterial %s", self->name.c_str());
        };
        recorder = &renderer;
    }

    // A world box for frustum visibility.
    void setBox(const Vector3& min, const Vector3& max) {
        object.visibilityMode = VisibilityFrustum;
        object.box = BoundingBox::fromMinMax(min, max);
    }

    RecordingRenderer* recorder;
    std::string name;
    RenderableObject object;
};

}  // namespace vell::test
