/*
 * Hands 2-D and model matrices to the current shader program and draws quads from fixed corner
 * tables. Every matrix function goes through program, so a program must be current before the
 * call. setMatrix2D combines its argument with the viewport's matrix, while setRawMatrix2D and
 * resetMatrix2D leave the viewport out.
 */
#include "render/RenderUtils.h"

#include "assets/formats/MeshData.h"
#include "core/Log.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "render/Viewport.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"

namespace vell {

namespace {

const char* const kModule = "RenderUtils";

const float kFullScreenQuad[] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, -1.0f};
const float kUnitQuad[] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
const float kQuadUVs[] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};

const float kOrientedQuad[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
// One row per orientation, in the corner order of kOrientedQuad. With x and y counted from 0 to 1
// across the quad, row 0 is (x, y), row 1 (1 - y, 1 - x), row 2 (1 - x, 1 - y) and row 3 (y, x).
const float kOrientedUVs[kViewportOrientationCount][8] = {
    {0, 0, 1, 0, 1, 1, 0, 1},
    {1, 1, 1, 0, 0, 0, 0, 1},
    {1, 1, 0, 1, 0, 0, 1, 0},
    {0, 0, 0, 1, 1, 1, 1, 0},
};

RendererShader& program(Renderer& renderer) {
    RendererShader* current = renderer.currentProgram();
    if (current == nullptr) fatal(kModule, "No current program");
    return *current;
}

template <typename Draw>
void withoutCullAndDepth(Renderer& renderer, Draw draw) {
    renderer.disableState(RenderStateCullFace);
    renderer.disableState(RenderStateDepthTest);
    draw();
    // Both states are switched on whatever they were before, so a caller that had one off must
    // switch it off again.
    renderer.enableState(RenderStateCullFace);
    renderer.enableState(RenderStateDepthTest);
}

}  // namespace

void setMatrix2D(Renderer& renderer, const Matrix33& t) {
    // t is applied first, then the viewport's matrix. The product is made now, so a later viewport
    // change needs another call.
    program(renderer).setMatrix2D(renderer.getViewport().matrix2D * t);
}

void setRawMatrix2D(Renderer& renderer, const Matrix33& m) {
    program(renderer).setMatrix2D(m);
}

void setMatrix2DFromTransform(Renderer& renderer, const Matrix44& m) {
    // Keeps the x and y parts of the first two columns and of the translation: a move by (10, 20,
    // 30) becomes one by (10, 20).
    const Matrix33 t{{m[0], m[1], 0.0f, m[4], m[5], 0.0f, m[12], m[13], 1.0f}};
    setMatrix2D(renderer, t);
}

void resetMatrix2D(Renderer& renderer) {
    program(renderer).setMatrix2D(kMatrix33Identity);
}

void setObjectMatrices(Renderer& renderer, const Matrix44& model, const Matrix33& normal) {
    program(renderer).setObjectMatrices(model, normal);
}

void setModelMatrix(Renderer& renderer, const Matrix44& model) {
    program(renderer).setModelMatrix(model);
}

void resetModelMatrix(Renderer& renderer) {
    program(renderer).setObjectMatrices(kMatrix44Identity, kMatrix33Identity);
}

void drawFullScreenQuad(Renderer& renderer) {
    withoutCullAndDepth(renderer, [&] { renderer.drawArrays2D(DRAW_MODE_TRIANGLE_FAN, kFullScreenQuad, 4); });
}

void drawFullScreenQuadTextured(Renderer& renderer) {
    withoutCullAndDepth(renderer,
                        [&] { renderer.drawArrays2DTextured(DRAW_MODE_TRIANGLE_FAN, kFullScreenQuad, kQuadUVs, 4); });
}

void drawUnitQuad(Renderer& renderer) {
    withoutCullAndDepth(renderer,
                        [&] { renderer.drawArrays2DTextured(DRAW_MODE_TRIANGLE_FAN, kUnitQuad, kQuadUVs, 4); });
}

void drawOrientedQuad(Renderer& renderer, uint32_t orientation) {
    // Checked before the value indexes kOrientedUVs. Unlike the other quads, this one is drawn
    // under the caller's cull and depth states.
    if (orientation >= kViewportOrientationCount) fatal(kModule, "Invalid orientation: %u", orientation);
    renderer.drawArrays2DTextured(DRAW_MODE_TRIANGLE_FAN, kOrientedQuad, kOrientedUVs[orientation], 4);
}

}  // namespace vell
