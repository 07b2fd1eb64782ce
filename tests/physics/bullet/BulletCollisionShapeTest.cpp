/*
 * Checks the Bullet shapes built from component properties: scaled primitives, compounds gathered
 * from the entities below, and triangle meshes. Most tests set properties on entities, call
 * construct() and then inspect the finished shape, while the error tests call the shape manager
 * directly to catch what it throws. Meshes reach the manager through an accessor function that the
 * fixture installs, so a small test component can stand as the mesh source. The meshes belong to
 * the fixture or to the test body, and the components hold plain pointers to them.
 */
#include "PhysicsTestSupport.h"

#include "assets/formats/CTMMesh.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"
#include "core/Hash.h"
#include "physics/PhysicsRayTestRequest.h"
#include "physics/bullet/BulletBodyData.h"
#include "physics/bullet/BulletCollisionShapeManager.h"
#include "physics/bullet/BulletConversions.h"

#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace vell::test {
namespace {

// A "mesh-data" component that hands out a mesh the test owns.
class TestMeshData : public Component {
public:
    TestMeshData(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}
    static uint32_t typeId() { return hashName("mesh-data"); }
    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "mesh-data"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    void onRegister() override { setRegistered(); }
    void onUnregister() override { unregisterTicks(); }
    static Component* create(Entity* entity, uint32_t id, const char* name) { return new TestMeshData(entity, id, name); }
    // The cast is unchecked, so this may be called just with components registered under the
    // "mesh-data" type id.
    static const MeshData* meshOf(const Component& c) { return static_cast<const TestMeshData&>(c).mesh; }
    // Null plays the part of a mesh that is not loaded, which createShape() must answer with an
    // error.
    const MeshData* mesh = nullptr;
};

// Loads the whole file into memory and decodes it from there, while the byte buffer is still
// alive. A file that cannot be opened gives an empty stream, so the failure has to come from
// readCTMMesh().
bool readFixtureMesh(MeshData& mesh, const char* name) {
    std::ifstream in(fixturePath(std::string("meshes/") + name), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    StaticDataStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return readCTMMesh(mesh, stream);
}

class BulletCollisionShapeTest : public PhysicsFixture {
protected:
    BulletCollisionShapeTest() {
        // The type has to be registered before an entity can be given such a component, so this
        // runs in the constructor, ahead of the test bodies.
        components->beginType("MeshDataComponent", static_cast<int32_t>(TestMeshData::typeId()), 0);
        components->setFactory(&TestMeshData::create);
        components->endType(static_cast<int32_t>(TestMeshData::typeId()));
        // The manager reads meshes through this function pointer and needs no knowledge of
        // TestMeshData.
        physics->getShapeManager().setMeshAccessor(&TestMeshData::meshOf);
        // The box from (-1, -2, -3) to (1, 2, 3), 12 triangles, as ctmconv wrote it.
        EXPECT_TRUE(readFixtureMesh(box, "box-raw.ctm"));
    }
    // An entity with a mesh-data component holding the box mesh.
    Entity* meshEntity(const char* name, const Vector3& position, Entity* parent = nullptr) {
        Entity* e = entity(name, position, parent);
        add<TestMeshData>(e, TestMeshData::typeId())->mesh = &box;
        return e;
    }
    // The two component classes each have their own getBody(), so the type id picks the cast; the
    // wrong one would read an unrelated object. Gives null when the component has no body, as
    // without a physics world.
    static const btCollisionShape* shapeOf(const Component* c) {
        const BulletBodyData* body = c->getTypeId() == PhysicsComponent::typeId()
                                         ? static_cast<const BulletPhysicsComponent*>(c)->getBody()
                                         : static_cast<const BulletCollisionComponent*>(c)->getBody();
        return body != nullptr ? body->shape.shape : nullptr;
    }
    MeshData box;
};

TEST_F(BulletCollisionShapeTest, PrimitivesAreScaledByTheWorldScale) {
    struct Case {
        const char* shape;
        Vector3 size;
        float scale;
        int type;
        Vector3 expected;  // half extents, or (radius, half height, 0)
    } cases[] = {
        {"box", {1, 2, 3}, 2, BOX_SHAPE_PROXYTYPE, {2, 4, 6}},
        {"sphere", {1.5f, 9, 9}, 2, SPHERE_SHAPE_PROXYTYPE, {3, 0, 0}},
        {"cylinder", {1, 2, 3}, 1, CYLINDER_SHAPE_PROXYTYPE, {1, 2, 3}},
        {"capsule", {0.5f, 9, 2}, 1, CAPSULE_SHAPE_PROXYTYPE, {0.5f, 1, 0}},
    };
    for (const Case& c : cases) {
        Entity* e = entity(c.shape, {0, 0, 0});
        // Set before construct(), which builds the shape from the scale in force at that time. The
        // entity has no parent, so its local scale is its world scale.
        e->getSpatial()->resetLocalScale({c.scale, c.scale, c.scale});
        BulletCollisionComponent* component = collision(e);
        setShape(component, c.shape);
        setVector(component, CollisionComponent::SizeProperty, c.size);
        ASSERT_TRUE(e->construct());
        const btCollisionShape* shape = shapeOf(component);
        ASSERT_NE(nullptr, shape);
        ASSERT_EQ(c.type, shape->getShapeType()) << c.shape;
        Vector3 got;
        // Bullet stores a box's half extents reduced by the collision margin; this getter adds the
        // margin back, giving size times scale: (1, 2, 3) * 2 = (2, 4, 6).
        if (c.type == BOX_SHAPE_PROXYTYPE) got = toVector3(static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin());
        if (c.type == CYLINDER_SHAPE_PROXYTYPE) {
            got = toVector3(static_cast<const btCylinderShape*>(shape)->getHalfExtentsWithMargin());
            // Axis 2 is z, the up axis of this world; Bullet's plain cylinder would stand along y.
            EXPECT_EQ(2, static_cast<const btCylinderShape*>(shape)->getUpAxis());
        }
        // A sphere takes its radius from x alone: 1.5 * 2 = 3, and the two nines must have no
        // effect.
        if (c.type == SPHERE_SHAPE_PROXYTYPE) got = {static_cast<const btSphereShape*>(shape)->getRadius(), 0, 0};
        if (c.type == CAPSULE_SHAPE_PROXYTYPE) {
            const auto* capsule = static_cast<const btCapsuleShape*>(shape);
            // Bullet's half height runs from the middle to the centre of a cap, without the cap
            // itself. With radius 0.5 and half height 1 the capsule reaches 1.5 along z.
            got = {capsule->getRadius(), capsule->getHalfHeight(), 0};
            EXPECT_EQ(2, capsule->getUpAxis());
        }
        EXPECT_NEAR(c.expected.x, got.x, 1e-5f) << c.shape;
        EXPECT_NEAR(c.expected.y, got.y, 1e-5f) << c.shape;
        EXPECT_NEAR(c.expected.z, got.z, 1e-5f) << c.shape;
        e->detach();
    }
}

TEST_F(BulletCollisionShapeTest, ACompoundCollectsFlaggedCollisionPartsBelowIt) {
    // Placed away from the origin so that a child transform wrongly taken in world space would
    // show: a would sit at x = 11 instead of 1.
    Entity* top = entity("top", {10, 0, 0});
    BulletPhysicsComponent* compound = body(top);
    setShape(compound, "compound");
    setBool(compound, CollisionComponent::IsMovingProperty, true);
    Entity* a = entity("a", {1, 0, 0}, top);
    setBool(collision(a), CollisionComponent::IsPartOfCompoundProperty, true);
    Entity* b = entity("b", {0, 1, 0}, top);
    setBool(body(b), CollisionComponent::IsPartOfCompoundProperty, true);  // a physics part does not count
    Entity* middle = entity("middle", {0, 2, 0}, top);
    middle->getSpatial()->resetLocalRotation(Quaternion{0, 0, std::sin(0.7853982f), std::cos(0.7853982f)});
    // This entity adds no shape, yet the search goes on below it, and its position and turn still
    // count towards the leaf's place.
    collision(middle);  // not flagged
    Entity* leaf = entity("leaf", {1, 0, 0}, middle);
    BulletCollisionComponent* leafPart = collision(leaf);
    setBool(leafPart, CollisionComponent::IsPartOfCompoundProperty, true);
    setShape(leafPart, "sphere");
    ASSERT_TRUE(top->construct());
    const auto* shape = static_cast<const btCompoundShape*>(shapeOf(compound));
    ASSERT_EQ(COMPOUND_SHAPE_PROXYTYPE, shape->getShapeType());
    // What remains is a and then leaf; the child indices used below rely on that order.
    ASSERT_EQ(2, shape->getNumChildShapes());
    EXPECT_EQ(BOX_SHAPE_PROXYTYPE, shape->getChildShape(0)->getShapeType());
    const btVector3 first = shape->getChildTransform(0).getOrigin();
    EXPECT_NEAR(1.0f, first.x(), 1e-5f);
    EXPECT_NEAR(0.0f, first.y(), 1e-5f);
    // The leaf, by the product of both local transforms: (0, 2, 0) + (1, 0, 0) turned 90° = (0, 3, 0).
    EXPECT_EQ(SPHERE_SHAPE_PROXYTYPE, shape->getChildShape(1)->getShapeType());
    const btVector3 second = shape->getChildTransform(1).getOrigin();
    EXPECT_NEAR(0.0f, second.x(), 1e-5f);
    EXPECT_NEAR(3.0f, second.y(), 1e-5f);
    // Parts have no object of their own.
    EXPECT_EQ(nullptr, static_cast<BulletCollisionComponent*>(leafPart)->getBody()->object);
}

// A compound part below a compound adds its own parts once, to the outer compound, and nothing is
// left behind when the shape is released (the sanitizer's leak check).
TEST_F(BulletCollisionShapeTest, ACompoundPartInsideACompoundAddsItsPartsOnce) {
    Entity* top = entity("top", {0, 0, 0});
    BulletPhysicsComponent* compound = body(top);
    setShape(compound, "compound");
    Entity* inner = entity("inner", {0, 2, 0}, top);
    BulletCollisionComponent* innerPart = collision(inner);
    setShape(innerPart, "compound");
    setBool(innerPart, CollisionComponent::IsPartOfCompoundProperty, true);
    Entity* leaf = entity("leaf", {1, 0, 0}, inner);
    setBool(collision(leaf), CollisionComponent::IsPartOfCompoundProperty, true);
    ASSERT_TRUE(top->construct());
    const auto* shape = static_cast<const btCompoundShape*>(shapeOf(compound));
    // The inner compound is not a child shape itself. A count of 2 would mean that it was added
    // too, or that the leaf was collected both by the inner and by the outer compound.
    ASSERT_EQ(1, shape->getNumChildShapes());
    EXPECT_EQ(BOX_SHAPE_PROXYTYPE, shape->getChildShape(0)->getShapeType());
    // The leaf has y = 0 in its own parent, so the 2 comes from the inner entity: the box is
    // placed relative to the outer compound.
    EXPECT_NEAR(2.0f, shape->getChildTransform(0).getOrigin().y(), 1e-5f);
    top->detach();
}

TEST_F(BulletCollisionShapeTest, MeshShapesFollowMotionAndConvexity) {
    struct Case {
        bool moving, convex, inMovingCompound;
        int type;
    } cases[] = {
        {false, false, false, TRIANGLE_MESH_SHAPE_PROXYTYPE},
        {true, false, false, GIMPACT_SHAPE_PROXYTYPE},
        {true, true, false, CONVEX_HULL_SHAPE_PROXYTYPE},
        {false, false, true, GIMPACT_SHAPE_PROXYTYPE},  // a part of a moving compound is never a BVH
    };
    for (const Case& c : cases) {
        // Without a compound the mesh entity is a root and is constructed by itself; with one,
        // constructing the top builds the part as well.
        Entity* top = c.inMovingCompound ? entity("compound", {0, 0, 0}) : nullptr;
        Entity* e = meshEntity("mesh", {0, 0, 0}, top);
        e->getSpatial()->resetLocalScale({2, 2, 2});
        BulletCollisionComponent* part = collision(e);
        setShape(part, "mesh");
        setBool(part, CollisionComponent::IsMovingProperty, c.moving);
        setBool(part, CollisionComponent::IsConvexProperty, c.convex);
        const btCollisionShape* shape = nullptr;
        if (top != nullptr) {
            BulletCollisionComponent* compound = collision(top);
            setShape(compound, "compound");
            // The part's own moving flag stays false in this case, so the motion that rules out a
            // BVH shape can come just from the compound. Bullet's BVH triangle mesh is meant for
            // objects that do not move.
            setBool(compound, CollisionComponent::IsMovingProperty, true);
            setBool(part, CollisionComponent::IsPartOfCompoundProperty, true);
            ASSERT_TRUE(top->construct());
            shape = static_cast<const btCompoundShape*>(shapeOf(compound))->getChildShape(0);
        } else {
            ASSERT_TRUE(e->construct());
            shape = shapeOf(part);
        }
        ASSERT_NE(nullptr, shape);
        EXPECT_EQ(c.type, shape->getShapeType());
        // Scaled by the world scale: the box reaches 2, 4, 6.
        btVector3 lo, hi;
        shape->getAabb(btTransform::getIdentity(), lo, hi);
        // The tolerance leaves room for the collision margin in Bullet's bounds. A GImpact shape
        // answers from cached bounds, so this also shows that they were refreshed after the
        // scaling.
        EXPECT_NEAR(6.0f, hi.z(), 0.1f);
        EXPECT_NEAR(-4.0f, lo.y(), 0.1f);
        (top != nullptr ? top : e)->detach();
    }
}

TEST_F(BulletCollisionShapeTest, AllCrossedTrianglesOfAMeshComeBack) {
    // Eight parallel squares across x (ctmconv-made): a ray along x crosses one triangle of each.
    MeshData layers;
    ASSERT_TRUE(readFixtureMesh(layers, "layers.ctm"));
    Entity* e = meshEntity("layers", {0, 0, 0});
    // Swaps out the box that meshEntity() put in, before construct() reads the mesh.
    static_cast<TestMeshData*>(e->getComponentByType(TestMeshData::typeId()))->mesh = &layers;
    BulletCollisionComponent* part = collision(e);
    setShape(part, "mesh");
    ASSERT_TRUE(e->construct());
    // Running the ray both ways crosses the triangles from either side, so neither face may be
    // skipped.
    for (float x : {-5.0f, 5.0f}) {
        PhysicsRayTestRequest* r = physics->allocRayTestRequest();
        r->hitCount = 0;
        physics->rayTestAll({x, 0.3f, 0.2f}, {-x, 0.3f, 0.2f}, nullptr, r->hits, r->hitCount);
        // All eight hits belong to one entity: crossings are reported per triangle, not merged
        // into one per object.
        ASSERT_EQ(8, r->hitCount);
        std::vector<float> fractions;
        for (int i = 0; i < 8; ++i) {
            fractions.push_back(r->hits[i].fraction);
            EXPECT_NEAR(1.0f, std::fabs(r->hits[i].hitNormal.x), 1e-5f);
            EXPECT_EQ(e, r->hits[i].entity);
        }
        // The order in which a tree of triangles reports its hits is not fixed, so the fractions
        // are compared sorted.
        std::sort(fractions.begin(), fractions.end());
        // The ray is 10 long, so fraction 0.15 lies 1.5 from its start. From x = -5 that is -3.5,
        // and steps of 0.1 lead on by 1 to the last square at 3.5.
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(0.15f + 0.1f * static_cast<float>(i), fractions[i], 1e-5f);
        physics->freeRayTestRequest(r);
        PhysicsRayTestHit nearest;
        ASSERT_TRUE(physics->rayTestNearest({x, 0.3f, 0.2f}, {-x, 0.3f, 0.2f}, nullptr, &nearest));
        EXPECT_NEAR(0.15f, nearest.fraction, 1e-5f);
        // The nearest square depends on the side the ray starts from: -5 + 1.5 = -3.5, or 5 - 1.5
        // = 3.5.
        EXPECT_NEAR(x < 0.0f ? -3.5f : 3.5f, nearest.hitPoint.x, 1e-4f);
    }
}

TEST_F(BulletCollisionShapeTest, BrokenShapesStopWithANamedError) {
    MeshData noIndices, badIndex, notFinite;
    noIndices.drawMode = DRAW_MODE_TRIANGLES;
    // Three vertices of three floats give the 9 values filled below. No index buffer is allocated,
    // which is the fault under test.
    noIndices.vertexData.allocate(VERTEX_POSITION_3D, 3);
    std::fill(noIndices.vertexData.data, noIndices.vertexData.data + 9, 0.0f);
    badIndex.drawMode = DRAW_MODE_TRIANGLES;
    badIndex.vertexData.allocate(VERTEX_POSITION_3D, 3);
    std::fill(badIndex.vertexData.data, badIndex.vertexData.data + 9, 0.0f);
    badIndex.indexData.allocate(3);
    // The valid indices are 0 to 2, so 3 is the smallest one out of range.
    badIndex.indexData.indices[0] = 0, badIndex.indexData.indices[1] = 1, badIndex.indexData.indices[2] = 3;
    notFinite.drawMode = DRAW_MODE_TRIANGLES;
    notFinite.vertexData.allocate(VERTEX_POSITION_3D, 3);
    std::fill(notFinite.vertexData.data, notFinite.vertexData.data + 9, 0.0f);
    // Element 4 is the y of vertex 1 (1 * 3 + 1). The indices are valid, so just the check for
    // finite positions can stop this mesh.
    notFinite.vertexData.data[4] = std::nanf("");
    notFinite.indexData.allocate(3);
    notFinite.indexData.indices[0] = 0, notFinite.indexData.indices[1] = 1, notFinite.indexData.indices[2] = 2;
    struct Case {
        const MeshData* mesh;
        const char* message;
    } meshes[] = {
        {&noIndices, "BulletCollisionShapeManager: Mesh has no triangles: m"},
        {&badIndex, "BulletCollisionShapeManager: Mesh index 3 past its 3 vertices: m"},
        {&notFinite, "BulletCollisionShapeManager: Mesh has positions that are not finite: m"},
    };
    for (const Case& c : meshes) {
        BulletShapeData out;
        try {
            // Called directly, without an entity or a world; "m" is the name that has to end the
            // message.
            BulletCollisionShapeManager::createMeshShape(*c.mesh, "m", false, false, btVector3(1, 1, 1), out);
            ADD_FAILURE() << c.message;
        } catch (const FatalError& e) {
            EXPECT_EQ(c.message, std::string(e.what()));
        }
        // A rejected mesh must not leave triangle data counted in the output, or the caller would
        // hold data for a shape that was never finished.
        EXPECT_EQ(0u, out.triangleDataCount);
    }

    // Component lookups: no mesh-data component, a mesh id naming nothing, an unloaded mesh and an
    // invalid shape value.
    Entity* bare = entity("bare", {0, 0, 0});
    BulletCollisionComponent* onBare = collision(bare);
    setShape(onBare, "mesh");
    Entity* unloaded = meshEntity("unloaded", {0, 0, 0});
    static_cast<TestMeshData*>(unloaded->getComponentByType(TestMeshData::typeId()))->mesh = nullptr;
    BulletCollisionComponent* onUnloaded = collision(unloaded);
    setShape(onUnloaded, "mesh");
    Entity* named = meshEntity("named", {0, 0, 0});
    BulletCollisionComponent* onNamed = collision(named);
    setShape(onNamed, "mesh");
    // The entity does have a mesh-data component, but none with this id, so the lookup must fail
    // and not fall back to the one present.
    onNamed->getMutableProperties().mutableValue(CollisionComponent::MeshIdProperty).hashId() = HashId("other");
    Entity* odd = entity("odd", {0, 0, 0});
    BulletCollisionComponent* invalid = collision(odd);
    // Written as a raw number because setShape() works with shape names and this value has none.
    invalid->getMutableProperties().mutableValue(CollisionComponent::ShapeProperty).uintValue = 9;
    // The module tells which layer stopped: entity_utils when no matching component is found, the
    // shape manager when the component is there but its mesh or shape value is unusable.
    struct Lookup {
        BulletCollisionComponent* component;
        const char* module;
    } lookups[] = {{onBare, "entity_utils"},
                   {onUnloaded, "BulletCollisionShapeManager"},
                   {onNamed, "entity_utils"},
                   {invalid, "BulletCollisionShapeManager"}};
    for (const Lookup& l : lookups) {
        BulletShapeData out;
        // EXPECT_THROW checks the type but gives no access to the exception, so the inner handler
        // compares the module and throws again for the macro to see.
        EXPECT_THROW(
            try {
                physics->getShapeManager().createShape(core, *l.component, l.component->getEntity(), false, out);
            } catch (const FatalError& e) {
                EXPECT_EQ(l.module, e.module) << l.component->getEntity()->getName();
                throw;
            },
            FatalError);
        // Must accept the output of a createShape() call that threw before finishing.
        BulletCollisionShapeManager::releaseShape(out);
    }
}

TEST_F(BulletCollisionShapeTest, ANinthMeshPartIsLeftOutWithAReport) {
    Entity* top = entity("top", {0, 0, 0});
    BulletCollisionComponent* compound = collision(top);
    setShape(compound, "compound");
    // Names run from part0 to part8, so the part over the limit of eight is part8, the last one
    // added.
    for (int i = 0; i < 9; ++i) {
        Entity* e = meshEntity(("part" + std::to_string(i)).c_str(), {0, 0, 3.0f * static_cast<float>(i)}, top);
        BulletCollisionComponent* part = collision(e);
        setShape(part, "mesh");
        setBool(part, CollisionComponent::IsPartOfCompoundProperty, true);
    }
    LogCapture logs;
    // Going over the limit does not fail construction: the compound is built from the first eight
    // parts and the extra one is logged.
    ASSERT_TRUE(top->construct());
    EXPECT_TRUE(logs.contains("BulletCollisionShapeManager", "Compound of more than 8 mesh parts: 'part8' left out"));
    const BulletBodyData* bodyData = compound->getBody();
    // The triangle data and the child shapes must stop at the same count, as these mesh children
    // each come with one set of triangle data.
    EXPECT_EQ(8u, bodyData->shape.triangleDataCount);
    EXPECT_EQ(8, static_cast<const btCompoundShape*>(bodyData->shape.shape)->getNumChildShapes());
}

}  // namespace
}  // namespace vell::test
