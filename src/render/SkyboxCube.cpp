#include "render/SkyboxCube.h"

#include "assets/formats/MeshData.h"
#include "core/math/BoundingBox.h"
#include "gpu/RenderLimits.h"
#include "gpu/Renderer.h"

namespace vell {

namespace {

// The corners as signs of x, y and z, three to a triangle, in table order.
const int8_t kCorners[kSkyboxCubeVertices][3] = {
    {-1, -1, -1}, {-1, 1, -1},  {-1, 1, 1},  {-1, -1, -1}, {-1, 1, 1},   {-1, -1, 1},  // x = -s
    {1, -1, -1},  {1, -1, 1},   {1, 1, 1},   {1, -1, -1},  {1, 1, 1},    {1, 1, -1},   // x = +s
    {-1, -1, -1}, {1, -1, 1},   {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1},  {1, -1, 1},   // y = -s
    {-1, 1, -1},  {1, 1, 1},    {-1, 1, 1},  {-1, 1, -1},  {1, 1, -1},   {1, 1, 1},    // y = +s
    {-1, -1, -1}, {1, -1, -1},  {1, 1, -1},  {-1, -1, -1}, {1, 1, -1},   {-1, 1, -1},  // z = -s
    {-1, -1, 1},  {-1, 1, 1},   {1, 1, 1},   {-1, -1, 1},  {1, 1, 1},    {1, -1, 1},   // z = +s
};

}  // namespace

void buildSkyboxCube(SkyboxCube& cube, float s) {
    for (uint32_t v = 0; v < kSkyboxCubeVertices; ++v)
        for (uint32_t i = 0; i < 3; ++i) cube.positions[3 * v + i] = kCorners[v][i] < 0 ? -s : s;
}

void drawSkyboxCube(Renderer& renderer, const SkyboxCube& cube) {
    renderer.disableState(RenderStateDepthWrite);
    renderer.drawArrays3D(DRAW_MODE_TRIANGLES, cube.positions, int32_t(kSkyboxCubeVertices));
    renderer.enableState(RenderStateDepthWrite);
}

void skyboxCubeBounds(BoundingBox& box, float s) {
    box = BoundingBox::fromMinMax(Vector3{-s, -s, -s}, Vector3{s, s, s});
}

}  // namespace vell
