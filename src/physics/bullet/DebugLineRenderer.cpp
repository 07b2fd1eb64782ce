/*
 * Draws the collected lines in one pass: program, polygon offset, then colour and line for each
 * entry. The list is left as it was, so the same lines are drawn again until clear is called.
 */
#include "physics/bullet/DebugLineRenderer.h"

#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"
#include "scene/VellContext.h"

namespace vell {

namespace {

// The renderer's polygon-offset state.
constexpr uint32_t kPolygonOffsetState = 4;

}  // namespace

void DebugLineRenderer::draw(Renderer& renderer, const Viewport&) const {
    // The program binds for the renderer's current view.
    if (RendererShader* program = context_->debug3DProgram()) {
        program->bind();
        // Identity matrices leave the end points where addLine was given them.
        program->setObjectMatrices(kMatrix44Identity, kMatrix33Identity);
    }
    renderer.enableState(kPolygonOffsetState);
    renderer.setPolygonOffset(-2.0f, -2.0f);
    for (const Line& line : lines_) {
        renderer.setColor(line.colour);
        renderer.drawLine(line.from, line.to);
    }
    // Switched off again so that the offset does not carry over to later drawing.
    renderer.disableState(kPolygonOffsetState);
    renderer.clearCurrentProgram();
}

}  // namespace vell
