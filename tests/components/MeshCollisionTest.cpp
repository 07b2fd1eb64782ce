// "mesh" collision shapes over real mesh-data components: the ctmconv box loaded as a "Mesh" asset
// by a "mesh-asset" component, read by the Bullet world's shape manager through the mesh-data
// accessor the game installs. Bodies rest on it, rays hit it, and a mesh that is missing or not
// yet delivered stops the build with the named error.

#include "DrawTestSupport.h"

#include "physics/PhysicsRayTestRequest.h"
#include "physics/bullet/BulletBodyData.h"
#include "physics/bullet/BulletCollisionComponent.h"
#include "physics/bullet/BulletCollisionShapeManager.h"
#include "physics/bullet/BulletPhysicsComponent.h"
#include "physics/bullet/BulletPhysicsWorld.h"

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <string>

namespace vell::test {
namespace {

class MeshCollisionTest : public DrawFixture {
protected:
    void registerExtraTypes(ComponentManager& types) override {
        BulletCollisionComponent::registerType(types);
        BulletPhysicsComponent::registerType(types);
    }
    PhysicsWorld* createPhysics() override {
        physics = std::make_unique<BulletPhysicsWorld>(*engine);
        physics->getShapeManager().setMeshAccessor(&MeshDataComponent::meshOf);
        return physics.get();
    }
    void SetUp() override {
        DrawFixture::SetUp();
        world->setFixedStep(16);
    }
    void TearDown() override {
        // The world's components leave the physics world before it goes.
        if (world != nullptr) World::free(world);
        world = nullptr;
        physics.reset();
        DrawFixture::TearDown();
    }

    // The ground: the box (-1, -2, -3)..(1, 2, 3) as a static mesh, scaled by (3, 3, 1) and placed
    // so that its top face is z = 0 over x in [-3, 3], y in [-6, 6].
    BulletCollisionComponent* ground() {
        Entity* e = entity("ground", {0.0f, 0.0f, -3.0f});
        e->getSpatial()->resetLocalScale({3.0f, 3.0f, 1.0f});
        mesh(e, "box", true);
        auto* c = add<BulletCollisionComponent>(e);
        c->getMutableProperties().setEnum(CollisionComponent::ShapeProperty, "mesh");
        property(c, CollisionComponent::CollisionResponseProperty).boolValue = true;
        EXPECT_TRUE(e->construct());
        return c;
    }

    std::unique_ptr<BulletPhysicsWorld> physics;
};

TEST_F(MeshCollisionTest, BodiesComeToRestOnAStaticMesh) {
    BulletCollisionComponent* floor = ground();
    const BulletBodyData* floorBody = floor->getBody();
    ASSERT_NE(nullptr, floorBody);
    ASSERT_EQ(TRIANGLE_MESH_SHAPE_PROXYTYPE, floorBody->shape.shape->getShapeType());
    EXPECT_EQ(1u, floorBody->shape.triangleDataCount);

    struct Case {
        const char* name;
        const char* shape;
        bool convex;
        Vector3 size;  // a mesh's scale
        float startZ;
        float restZ;  // the centre at rest: half the body's height above z = 0
        bool stops;   // comes to a stop; a GImpact body keeps jittering on the triangles
    } cases[] = {
        {"box", "box", false, {0.5f, 0.5f, 0.5f}, 2.0f, 0.5f, true},
        {"hull", "mesh", true, {1.0f, 1.0f, 1.0f}, 3.5f, 3.0f, true},
        {"gimpact", "mesh", false, {1.0f, 1.0f, 1.0f}, 3.5f, 3.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* e = entity(c.name, {0.0f, 0.0f, c.startZ});
        if (std::string(c.shape) == "mesh") mesh(e, "box", true);
        auto* p = add<BulletPhysicsComponent>(e);
        p->getMutableProperties().setEnum(CollisionComponent::ShapeProperty, c.shape);
        property(p, CollisionComponent::SizeProperty).vector3 = c.size;
        property(p, CollisionComponent::IsMovingProperty).boolValue = true;
        property(p, CollisionComponent::IsConvexProperty).boolValue = c.convex;
        property(p, CollisionComponent::FilterMaskProperty).hashIdList().emplace_back("b1");
        property(p, PhysicsComponent::MassProperty).floatValue = 1.0f;
        ASSERT_TRUE(e->construct());
        // Four seconds of fixed steps: it falls, lands and settles.
        for (int i = 0; i < 250; ++i) ASSERT_TRUE(world->tick(16));
        const Vector3 at = e->getSpatial()->getWorldPosition();
        // On the ground's top face, within the shapes' collision margins; landing on the edge
        // between two triangles may push it aside.
        EXPECT_NEAR(c.restZ, at.z, 0.08f);
        EXPECT_LT(std::fabs(at.x), 2.0f);
        EXPECT_LT(std::fabs(at.y), 5.0f);
        if (c.stops) {
            const Vector3 v = p->getLinearVelocity();
            EXPECT_LT(v.x * v.x + v.y * v.y + v.z * v.z, 0.0025f);
        }
        e->detach();
    }
}

TEST_F(MeshCollisionTest, RaysHitTheScaledMeshWhereItsFacesAre) {
    BulletCollisionComponent* floor = ground();
    struct Case {
        Vector3 from, to;
        float fraction;
        Vector3 point, normal;
    } cases[] = {
        {{1.5f, 2.0f, 10.0f}, {1.5f, 2.0f, -10.0f}, 0.5f, {1.5f, 2.0f, 0.0f}, {0, 0, 1}},
        {{10.0f, 0.0f, -1.0f}, {-10.0f, 0.0f, -1.0f}, 0.35f, {3.0f, 0.0f, -1.0f}, {1, 0, 0}},
        {{0.0f, -16.0f, -5.0f}, {0.0f, 4.0f, -5.0f}, 0.5f, {0.0f, -6.0f, -5.0f}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        PhysicsRayTestHit hit;
        ASSERT_TRUE(physics->rayTestNearest(c.from, c.to, nullptr, &hit));
        EXPECT_EQ(floor->getEntity(), hit.entity);
        EXPECT_NEAR(c.fraction, hit.fraction, 1e-5f);
        EXPECT_NEAR(c.point.x, hit.hitPoint.x, 1e-4f);
        EXPECT_NEAR(c.point.y, hit.hitPoint.y, 1e-4f);
        EXPECT_NEAR(c.point.z, hit.hitPoint.z, 1e-4f);
        EXPECT_NEAR(c.normal.x, hit.hitNormal.x, 1e-5f);
        EXPECT_NEAR(c.normal.y, hit.hitNormal.y, 1e-5f);
        EXPECT_NEAR(c.normal.z, hit.hitNormal.z, 1e-5f);
    }
    // Beside the mesh nothing is hit.
    PhysicsRayTestHit miss;
    EXPECT_FALSE(physics->rayTestNearest({3.5f, 0.0f, 10.0f}, {3.5f, 0.0f, -10.0f}, nullptr, &miss));
}

TEST_F(MeshCollisionTest, AMissingOrUndeliveredMeshStopsTheShapeWithItsName) {
    // The mesh-data component "later": the box ordered and not yet delivered, or a preloaded mesh
    // that does not exist.
    struct Case {
        const char* asset;
        bool preload;
    } cases[] = {{"box", false}, {"nothing", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asset);
        Entity* e = entity("waiting");
        MeshAssetComponent* m = mesh(e, c.asset, c.preload, "later");
        e->construct();
        ASSERT_FALSE(m->isReady());
        EXPECT_EQ(nullptr, MeshDataComponent::meshOf(*m));
        // A collision component of the entity, built by hand as its registration would.
        std::unique_ptr<Component> shaped(
            engine->getComponentManager()->createComponent(e, CollisionComponent::typeId(), nullptr));
        auto& collision = static_cast<BulletCollisionComponent&>(*shaped);
        collision.getMutableProperties().setEnum(CollisionComponent::ShapeProperty, "mesh");
        property(&collision, CollisionComponent::MeshIdProperty).hashId() = HashId("later");
        BulletShapeData out;
        EXPECT_FATAL(physics->getShapeManager().createShape(core, collision, e, false, out),
                     "BulletCollisionShapeManager: Mesh not available: later");
        EXPECT_EQ(nullptr, out.shape);
        EXPECT_EQ(0u, out.triangleDataCount);

        // Once delivered, the same component builds its mesh; the missing one stays missing.
        deliver();
        ASSERT_EQ(!c.preload, m->isReady());
        if (m->isReady()) {
            ASSERT_EQ(m->getMesh(), MeshDataComponent::meshOf(*m));
            physics->getShapeManager().createShape(core, collision, e, false, out);
            ASSERT_NE(nullptr, out.shape);
            EXPECT_EQ(TRIANGLE_MESH_SHAPE_PROXYTYPE, out.shape->getShapeType());
            BulletCollisionShapeManager::releaseShape(out);
        }
        e->detach();
    }
}

}  // namespace
}  // namespace vell::test
