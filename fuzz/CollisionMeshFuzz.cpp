// Turns arbitrary bytes into a mesh, builds the collision shape a component would build from it
// (BVH, GImpact or convex hull by the first byte) and casts rays at it in a library world. The
// named shape errors end the input; anything else the library does with it must not crash.
// Layout: kind byte, vertex count byte, index count byte, then vertex floats (three each, raw
// bytes), then 32-bit indices (raw), then ray end points (six floats each) to the end.

#include "FuzzSupport.h"

#include "assets/formats/MeshData.h"
#include "physics/bullet/BulletBodyData.h"
#include "physics/bullet/BulletCollisionShapeManager.h"

#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (vell::fuzz::installFatalHandler(), true);
    (void)installed;
    vell::fuzz::allowFatals({"BulletCollisionShapeManager: Mesh"});
    if (size < 3) return 0;
    const uint8_t kind = data[0] % 3;
    const uint32_t vertices = data[1];
    const uint32_t indices = data[2];
    size_t at = 3;
    if (size < at + vertices * 12u + indices * 4u) return 0;
    vell::MeshData mesh;
    mesh.drawMode = vell::DRAW_MODE_TRIANGLES;
    if (vertices > 0) {
        mesh.vertexData.allocate(vell::VERTEX_POSITION_3D, vertices);
        std::memcpy(mesh.vertexData.data, data + at, vertices * 12u);
        at += vertices * 12u;
    }
    if (indices > 0) {
        mesh.indexData.allocate(indices);
        std::memcpy(mesh.indexData.indices, data + at, indices * 4u);
        at += indices * 4u;
    }
    vell::BulletShapeData shape;
    try {
        shape.shape = vell::BulletCollisionShapeManager::createMeshShape(mesh, "fuzz", kind != 0, kind == 2,
                                                                         btVector3(1, 1, 1), shape);
    } catch (const vell::fuzz::Fatal&) {
        vell::BulletCollisionShapeManager::releaseShape(shape);
        return 0;
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(shape.shape);
    world.addCollisionObject(&object);
    for (; at + 24 <= size; at += 24) {
        float p[6];
        std::memcpy(p, data + at, sizeof p);
        const btVector3 from(p[0], p[1], p[2]), to(p[3], p[4], p[5]);
        btCollisionWorld::AllHitsRayResultCallback callback(from, to);
        world.rayTest(from, to, callback);
    }
    world.removeCollisionObject(&object);
    vell::BulletCollisionShapeManager::releaseShape(shape);
    return 0;
}
