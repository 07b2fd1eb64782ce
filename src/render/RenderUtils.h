#pragma once
// Small drawing helpers over the renderer's current program: the 2-D and per-object matrices,
// and the standard screen quads (4-vertex triangle fans). The current program must be set.

#include <cstdint>

namespace vell {

class Renderer;
struct Matrix33;
struct Matrix44;

// The viewport's 2-D matrix × t, so positions are in the viewport's 2-D space.
void setMatrix2D(Renderer& renderer, const Matrix33& t);
// m unchanged (clip space).
void setRawMatrix2D(Renderer& renderer, const Matrix33& m);
// The x-y part and x-y translation of m, through setMatrix2D.
void setMatrix2DFromTransform(Renderer& renderer, const Matrix44& m);
// The identity, without the viewport's matrix: positions are in clip space.
void resetMatrix2D(Renderer& renderer);
void setObjectMatrices(Renderer& renderer, const Matrix44& model, const Matrix33& normal);
void setModelMatrix(Renderer& renderer, const Matrix44& model);
// setObjectMatrices with the identities.
void resetModelMatrix(Renderer& renderer);

// The quads turn culling and the depth test off for the draw and on again afterwards, whatever
// they were before. (-1, -1) to (1, 1), untextured and textured; (0, 0) to (1, 1) textured.
void drawFullScreenQuad(Renderer& renderer);
void drawFullScreenQuadTextured(Renderer& renderer);
void drawUnitQuad(Renderer& renderer);

// The quad (-0.5, -0.5) to (0.5, 0.5) with texture coordinates for a viewport orientation 0 to 3
// (above 3 is fatal), so a texture shows upright whatever the display's orientation. The caller
// sets program, matrices and state.
void drawOrientedQuad(Renderer& renderer, uint32_t orientation);

}  // namespace vell
