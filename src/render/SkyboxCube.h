#pragma once
// The cube a skybox is drawn as: 36 positions, two triangles a face, each wound
// counter-clockwise as seen from inside, so that with back faces culled the cube shows from its
// centre and vanishes from outside.

#include <cstdint>

namespace vell {

class Renderer;
struct BoundingBox;

inline constexpr uint32_t kSkyboxCubeVertices = 36;

struct SkyboxCube {
    float positions[kSkyboxCubeVertices * 3] = {};  // x, y, z a vertex
};

// Fills the cube of half size s: faces x = −s, x = +s, y = −s, y = +s, z = −s, z = +s in turn.
void buildSkyboxCube(SkyboxCube& cube, float s);
// Draws the triangles with the current program and depth writes off; depth writes are on
// afterwards. The depth test is left as it is.
void drawSkyboxCube(Renderer& renderer, const SkyboxCube& cube);
// The box from (−s, −s, −s) to (s, s, s).
void skyboxCubeBounds(BoundingBox& box, float s);

}  // namespace vell
