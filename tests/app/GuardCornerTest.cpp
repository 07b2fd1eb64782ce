// The yard's guard corner ("yard-guard") in a player over the built game folder: the guard walks
// its patrol over the nav tiles round the pillars and reports its patrol point through the shared
// Demo table; a character stepping on the plate slides a tile across the guard's way, and the
// guard still completes its patrol.

#include "AppTestSupport.h"

#include "app/VellPlayerImpl.h"
#include "assets/formats/CTMMesh.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/math/Vector3.h"
#include "core/Log.h"
#include "navigation/NavTileComponent.h"
#include "scene/Entity.h"
#include "scene/SpatialComponent.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <functional>
#include <string>

namespace vell::test {
namespace {

// The corner, and a visitor (a character with a moving collision object, as the
// player has) standing off the plate.
const char* const kScene = R"({"entity": {"id": "start",
    "component": {"type": "spatial"},
    "entity": {"id": "guard-area", "template": "yard-guard"},
    "entity": {"id": "visitor", "component": {"type": "spatial", "position": "2,2,0.5"},
        "component": {"type": "character", "radius": 0.4},
        "component": {"type": "collision", "shape": "sphere", "size": "0.4,0.4,0.4", "is-moving": true,
            "filter-group": "no-group", "filter-mask": "b01"}}}})";

// A patrol point counts as reached within this distance, as in Guard.lua.
constexpr float kArrived = 1.0f;
// Frames any one stage may take: the guard walks about 20 m at 2 m/s in 16 ms steps, resting 1 s
// at each end; the bound only keeps a fault from running forever.
constexpr int kStageFrames = 6000;

float planarDistance(const Vector3& a, float x, float y) { return std::hypot(a.x - x, a.y - y); }

class GuardCornerTest : public PlayerFixture {
protected:
    GuardCornerTest() {
        game.write("templates/start.json", kScene);
        player = create();
        player->start();
        player->setupRendering();
    }

    World& world() { return *player->impl()->world(); }
    Entity& area() { return *world().getRootEntity()->findChildById(hashName("guard-area")); }
    Entity& child(const char* name) { return *area().getChildById(hashName(name)); }
    Vector3 guardPosition() { return child("guard").getSpatial()->getWorldPosition(); }

    // Demo.guardReached as the scripts see it.
    bool guardReached() {
        lua_State* state = static_cast<LuaScriptContext*>(world().getScriptContext())->getState();
        lua_getglobal(state, "Demo");
        lua_getfield(state, -1, "guardReached");
        const bool reached = lua_toboolean(state, -1) != 0;
        lua_pop(state, 2);
        return reached;
    }

    // Ticks until done holds; false when kStageFrames pass first or the run ends.
    bool tickUntil(const std::function<bool()>& done) {
        for (int frame = 0; frame < kStageFrames; ++frame) {
            if (!player->tick(16)) return false;
            if (world().getRootEntity()->findChildById(hashName("guard-area")) == nullptr) continue;
            if (done()) return true;
        }
        return false;
    }

    LogCapture logs;
    std::unique_ptr<VellPlayer> player;
};

TEST_F(GuardCornerTest, TheGuardCompletesItsPatrolAcrossASlidTile) {
    ASSERT_NE(player, nullptr);
    // Out to its patrol point, reported through the Demo table.
    ASSERT_TRUE(tickUntil([&] { return guardReached(); }));
    EXPECT_LT(planarDistance(guardPosition(), 16, 14), kArrived);
    // On its way back, the visitor steps on the plate: the centre tile slides into the gap.
    ASSERT_TRUE(tickUntil([&] { return planarDistance(guardPosition(), 16, 14) > 1.5f; }));
    Entity& visitor = *world().getRootEntity()->findChildById(hashName("visitor"));
    visitor.getSpatial()->setLocalPosition({10, 3, 0.5f});
    Entity& slide = child("slide-tile");
    auto* tile = static_cast<NavTileComponent*>(slide.getComponentByType(hashName("nav-tile")));
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tickUntil([&] { return tile->getPosition().y > 11.5f; }));
    ASSERT_TRUE(tickUntil([&] { return slide.getSpatial()->getLocalPosition().y >= 12.0f; }));
    EXPECT_EQ((Vector3{10, 12, 0}), tile->getPosition());
    // The guard still gets back to its start and out to its patrol point again.
    ASSERT_TRUE(tickUntil([&] { return planarDistance(guardPosition(), 8, 6) < kArrived; }));
    ASSERT_TRUE(tickUntil([&] { return planarDistance(guardPosition(), 16, 14) < kArrived; }));
    for (const LogRecord& record : logs.records()) EXPECT_NE(record.level, LogError) << record.message;
}

// The guard's body as the engine reads it: the skinned channel set, every vertex bound to bones
// the hardware skinning can name (0 to 31, and within the 15 of its "bones-list") with weights
// that sum to 1.
TEST(GuardBodyTest, TheSkinnedMeshCarriesNormalisedWeightsOfItsOwnBones) {
    const std::string bytes = readAll(std::string(VELL_SOURCE_DIR) + "/game/meshes/guard-body.ctm");
    ASSERT_FALSE(bytes.empty());
    StaticDataStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    MeshData mesh;
    ASSERT_TRUE(readCTMMesh(mesh, stream));
    const VertexData& vertices = mesh.vertexData;
    EXPECT_EQ(vertices.channels,
              uint32_t(VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_UV0 | VERTEX_BONE_WEIGHTS | VERTEX_BONE_INDICES));
    for (uint32_t v = 0; v < vertices.count; ++v) {
        const float* weights = vertices.getVertexAttribute(VERTEX_BONE_WEIGHTS, v);
        const float* indices = vertices.getVertexAttribute(VERTEX_BONE_INDICES, v);
        EXPECT_FLOAT_EQ(weights[0] + weights[1] + weights[2] + weights[3], 1.0f) << "vertex " << v;
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(weights[i], 0.0f) << "vertex " << v;
            EXPECT_EQ(indices[i], std::floor(indices[i])) << "vertex " << v;
            EXPECT_GE(indices[i], 0.0f) << "vertex " << v;
            EXPECT_LT(indices[i], 15.0f) << "vertex " << v;
        }
    }
}

}  // namespace
}  // namespace vell::test
