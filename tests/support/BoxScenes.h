#pragma once
// Three scenes of lit boxes in a copy of the game (its crate mesh and texture set "crate", drawn by
// the game's own draw style "box", whose vertex shader reads the model matrix per instance), for the benchmarks and the tests that
// play them at several sizes:
// - "static": a grid of boxes that does not move;
// - "falling": the grid falling onto a floor (one more box) as physics bodies;
// - "scripted": the grid, each box moved on a small circle by a Lua script of its own.
// The grid is 10 × 10 × 10 for 1,000 boxes and grows with the count (25 × 20 × 20 for 10,000); the
// camera and the floor grow with it. The layer "world" is of the given type ("octree" or "simple").

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace vell::test {

enum BoxScene : int64_t { StaticBoxScene = 0, FallingBoxScene = 1, ScriptedBoxScene = 2 };

inline const char* boxSceneName(int64_t scene) {
    return scene == StaticBoxScene ? "static" : scene == FallingBoxScene ? "falling" : "scripted";
}

// Boxes along x, y and z for a count: as near a cube as whole factors allow.
struct BoxGrid {
    int x = 10, y = 10, z = 10;
    explicit BoxGrid(int count) {
        int best = count, edge = 1;
        while ((edge + 1) * (edge + 1) * (edge + 1) <= count) ++edge;
        for (int a = edge; a >= 1 && best == count; --a)
            for (int b = a; b * b * a <= count * 2; ++b)
                if (count % (a * b) == 0 && count / (a * b) >= b) {
                    x = count / (a * b);
                    y = b;
                    z = a;
                    best = 0;
                    break;
                }
    }
    int count() const { return x * y * z; }
    // The largest edge over the 1,000-box grid's 10.
    float scale() const { return float(x > y ? (x > z ? x : z) : (y > z ? y : z)) / 10.0f; }
};

inline constexpr float kBoxSpacing = 1.6f;

// Viewport 0 onto the screen through the camera "camera", drawing the layer "world" only.
inline const char* const kBoxViewScript = R"(
local BoxBenchView = Component.inheritFrom("ScriptComponent")
function BoxBenchView:init()
    local world = self:getWorld()
    world:createViewport(0)
    world:setViewportLayers(0, {"world"})
    world:setViewportRenderTarget(0, 0, 0)
    world:setViewportCamera(0, world:findEntity("camera"):getComponentByType(CameraComponent.TYPE))
    world:setViewportRenderingOrder({0})
end
function BoxBenchView:preTick(seconds)
    local world = self:getWorld()
    local size = world:getScreenPixelSize()
    if size[0] > 0 and size[1] > 0 and not self.sized then
        self.sized = true
        world:setViewportSize(0, size)
    end
end
)";

// Moves its box on a circle of 0.3 m around where it started.
inline const char* const kBoxMoverScript = R"(
local BoxBenchMover = Component.inheritFrom("ScriptComponent")
function BoxBenchMover:init()
    self.spatial = self:getEntity():getSpatial()
    local p = self.spatial:getLocalPosition()
    self.x, self.y, self.z = p[0], p[1], p[2]
    self.angle = (self.x + self.y + self.z) * 0.37
end
function BoxBenchMover:tick(seconds)
    local angle = self.angle + seconds * 2
    self.angle = angle
    self.spatial:setLocalPosition(Vec3(self.x + math.cos(angle) * 0.3, self.y + math.sin(angle) * 0.3, self.z))
end
)";

inline std::string boxVec3(float x, float y, float z) {
    char text[96];
    std::snprintf(text, sizeof text, "%g,%g,%g", double(x), double(y), double(z));
    return text;
}

inline std::string boxEntity(const std::string& id, const std::string& position, const std::string& extra,
                             const std::string& scale = "1,1,1") {
    return R"(, "entity": {"id": ")" + id + R"(", "component": {"type": "spatial", "position": ")" + position +
           R"(", "scale": ")" + scale +
           R"("}, "component": {"type": "material", "draw-style": "box", "texture-set": "crate"},)" +
           R"( "component": {"type": "mesh-asset", "asset": "crate"},)" +
           R"( "component": {"type": "static-mesh", "layers": "world", "dynamic-lighting": true})" + extra + "}";
}

// The start template: the view, the camera and the boxes.
inline std::string boxStartScene(int64_t scene, int count) {
    const BoxGrid grid(count);
    const float scale = grid.scale();
    std::string text = R"({"entity": {"id": "start",
  "component": {"type": "spatial"},
  "component": {"type": "script", "class": "BoxBenchView"},
  "entity": {"id": "camera",
    "component": {"type": "spatial", "position": ")" +
                       boxVec3(-12.0f * scale, -22.0f * scale, 14.0f * scale) + R"("},
    "component": {"type": "camera", "fov": 55, "near": 0.5, "far": )" +
                       std::to_string(int(200.0f * scale)) + R"(},
    "component": {"type": "look-at", "target-entity": "^"}})";
    std::string extra;
    if (scene == FallingBoxScene)
        extra = R"(, "component": {"type": "physics", "shape": "box", "size": "0.5,0.5,0.5", "is-moving": true,
                   "collision-response": true, "mass": 6, "friction": 0.8, "filter-group": "b1", "filter-mask": "b1"})";
    else if (scene == ScriptedBoxScene)
        extra = R"(, "component": {"type": "script", "class": "BoxBenchMover"})";
    const float halfX = float(grid.x - 1) * kBoxSpacing * 0.5f, halfY = float(grid.y - 1) * kBoxSpacing * 0.5f;
    const float halfZ = float(grid.z - 1) * kBoxSpacing * 0.5f;
    for (int i = 0; i < grid.count(); ++i) {
        const float x = float(i % grid.x) * kBoxSpacing - halfX, y = float(i / grid.x % grid.y) * kBoxSpacing - halfY;
        const float z = float(i / (grid.x * grid.y)) * kBoxSpacing - halfZ + (scene == FallingBoxScene ? 2.0f : 0.0f);
        text += boxEntity("box" + std::to_string(i), boxVec3(x, y, z), extra);
    }
    if (scene == FallingBoxScene)
        text += boxEntity("floor", boxVec3(0.0f, 0.0f, -halfZ - 1.8f),
                          R"(, "component": {"type": "collision", "shape": "box", "size": ")" +
                              boxVec3(20.0f * scale, 20.0f * scale, 0.5f) +
                              R"(", "collision-response": true, "filter-group": "b1", "filter-mask": "b1"})",
                          boxVec3(40.0f * scale, 40.0f * scale, 1.0f));
    return text + "}}";
}

// Turns a copy of the game (its folder, ending in '/') into the box scene: the start template, the
// two script classes (Lua source loads like bytecode) listed first, and the world layer's type.
inline void writeBoxGame(const std::string& folder, int64_t scene, int count, const std::string& layerType = "octree") {
    std::ofstream(folder + "templates/start.json") << boxStartScene(scene, count);
    std::ofstream(folder + "LuaBin/BoxBenchView.lb") << kBoxViewScript;
    std::ofstream(folder + "LuaBin/BoxBenchMover.lb") << kBoxMoverScript;
    const auto rewrite = [&](const std::string& name, const std::regex& pattern, const std::string& replacement) {
        std::stringstream text;
        text << std::ifstream(folder + name).rdbuf();
        const std::string changed =
            std::regex_replace(text.str(), pattern, replacement, std::regex_constants::format_first_only);
        std::ofstream(folder + name) << changed;
    };
    rewrite("scripts.json", std::regex("\"includes\"\\s*:\\s*\\{"),
            R"("includes": {"include": {"id": "BoxBenchView"}, "include": {"id": "BoxBenchMover"},)");
    rewrite("layers.json", std::regex("\"type\"(\\s*):(\\s*)\"[a-z]+\"(,\\s*\"name\"\\s*:\\s*\"world\")"),
            "\"type\"$1:$2\"" + layerType + "\"$3");
}

}  // namespace vell::test
