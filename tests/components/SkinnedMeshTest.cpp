// Bone spatials and the skinned mesh on a recording renderer, in the character layout: a
// "character" entity with the children "skeleton" (bones "upper" at the origin and "lower" at
// (2, 0, 0) below it, bound at (2, 0, 0)) and "mesh" (the two-bone bar of tests/fixtures/draw,
// made by make_skinned_bar.py).

#include "DrawTestSupport.h"

#include "assets/formats/MeshAsset.h"
#include "components/BoneSpatialComponent.h"
#include "components/SkinnedMeshComponent.h"
#include "core/math/Rotation.h"
#include "core/math/Transform.h"

#include <cmath>

namespace vell::test {
namespace {

// Matrices are compared element by element with an absolute tolerance, since products of rotations
// and inverses don't come out bit for bit. These are EXPECT checks, so a mismatch names its
// element index and the test runs on.
void expectNear(const Matrix44& expected, const Matrix44& actual, float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

// A pure move, with no turn and unit scale: the matrix that the bone tests expect wherever the
// result can be written down as a position.
Matrix44 translation(const Vector3& t) { return transformMatrixFromTRS(t, kQuaternionIdentity, {1, 1, 1}); }

// Tests build the tree with character(), run it through constructAndSettle(), then change
// transforms or entities and look at computeBoneMatrices() or at the calls that draw() returns.
// After moving anything, a test must call updateRenderTransforms() on the root before it reads
// bone matrices or draws, because both work from render transforms, not from the local ones.
class SkinnedMeshTest : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        // A fatal failure in the base SetUp() returns from that function alone, so without this
        // check the lines below would go on with a game folder or engine that may not exist.
        if (HasFatalFailure()) return;
        // The bar has to lie in the game's mesh folder before a test orders the mesh "bar".
        // copy_file throws if the target is already there.
        std::filesystem::copy_file(fixturePath("draw/bar.ctm"), std::filesystem::path(game.path()) / "meshes/bar.ctm");
        ComponentManager& types = *engine->getComponentManager();
        // Both types are registered before a test adds one of them or asks for its properties.
        BoneSpatialComponent::registerType(types);
        SkinnedMeshComponent::registerType(types);
    }

    // A bone entity below parent, at position, with a bone offset position.
    Entity* bone(Entity* parent, const char* name, const Vector3& position, const Vector3& offset = {}) {
        Entity* e = engine->getEntityContext()->createEntity(name);
        // The position is local to the parent. For "lower" it is measured from "upper", not from
        // the skeleton.
        static_cast<SpatialComponent*>(add(e, SpatialComponent::typeId()))->resetLocalPosition(position);
        auto* b = add<BoneSpatialComponent>(e);
        property(b, BoneSpatialComponent::OffsetPositionProperty).vector3 = offset;
        // Attached last, with its components and offset in place. Nothing is constructed here;
        // that happens when the test constructs the top entity.
        e->attachTo(parent);
        return e;
    }
    // The character at position; bones names the mesh's "bones-list".
    SkinnedMeshComponent* character(std::initializer_list<const char*> bones, const Vector3& position = {},
                                    const char* skeletonRoot = "skeleton", const char* meshName = "bar") {
        // The members are overwritten by each call, so a test that builds several characters has
        // to detach the old root first.
        root = entity("character", position);
        Entity* skeleton = engine->getEntityContext()->createEntity("skeleton");
        add(skeleton, SpatialComponent::typeId());
        skeleton->attachTo(root);
        upper = bone(skeleton, "upper", {});
        // The offset undoes the bind position: a move by (2, 0, 0) times a move by (-2, 0, 0) is
        // the identity, so an unposed bone leaves its vertices where they are.
        lower = bone(upper, "lower", {2, 0, 0}, {-2, 0, 0});
        mesh_ = engine->getEntityContext()->createEntity("mesh");
        add(mesh_, SpatialComponent::typeId());
        material(mesh_, "lit", "checker");
        mesh(mesh_, meshName, true);
        auto* skinned = add<SkinnedMeshComponent>(mesh_);
        setLayers(skinned, {"world"});
        // The skeleton is looked up by this name during registration, not here, which lets a test
        // pass a name that doesn't exist.
        property(skinned, SkinnedMeshComponent::SkeletonRootProperty).hashId() = HashId(skeletonRoot);
        HashIdList& list = property(skinned, SkinnedMeshComponent::BonesListProperty).hashIdList();
        // The order matters: a name's place in the list is the bone index that the mesh's weights
        // use and the index in the computed matrices, here 0 for "upper" and 1 for "lower".
        for (const char* b : bones) list.emplace_back(b);
        // The bounds are in the mesh entity's own space and are set by hand rather than measured
        // from the vertices.
        property(skinned, SkinnedMeshComponent::BoundsMinProperty).vector3 = {-1, -1, -1};
        property(skinned, SkinnedMeshComponent::BoundsMaxProperty).vector3 = {5, 3, 1};
        mesh_->attachTo(root);
        return skinned;
    }
    bool constructAndSettle() {
        // The result is kept instead of returned at once, so that the assets are delivered and the
        // render matrices brought up to date even when construction reports a failure.
        const bool constructed = root->construct();
        deliver();
        root->updateRenderTransforms(1.0f);
        return constructed;
    }
    // Draws the render object and answers the renderer's calls.
    std::vector<std::string> draw(SkinnedMeshComponent* skinned) {
        // Clearing first makes the answer hold this one draw, without calls left from loading or
        // an earlier draw.
        renderer->clearCalls();
        RenderableObject* object = skinned->getRenderObject();
        // The draw function is called directly, past layers and culling. The render object must
        // exist, so tests check for it or expect registration to succeed first.
        object->functions->drawFn(object);
        return renderer->calls();
    }
    static std::string drawCall(const std::vector<std::string>& calls) {
        // rfind with start 0 can match at the beginning only, which makes it a prefix test. An
        // empty answer means that no skinned draw was made, whatever other calls were recorded.
        for (const std::string& c : calls)
            if (c.rfind("drawSkinnedMesh", 0) == 0) return c;
        return "";
    }

    Entity* root = nullptr;
    Entity* upper = nullptr;
    Entity* lower = nullptr;
    Entity* mesh_ = nullptr;
};

TEST_F(SkinnedMeshTest, BoneMatrixIsTheRenderMatrixTimesTheOffset) {
    Entity* holder = entity("holder", {1, 2, 3});
    // Both bones sit at the holder's origin, so any difference between their matrices comes from
    // the offset alone.
    Entity* plain = bone(holder, "plain", {0, 0, 0});
    Entity* shifted = bone(holder, "shifted", {0, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(holder->construct());
    auto* plainBone = static_cast<BoneSpatialComponent*>(plain->getComponentByType(BoneSpatialComponent::typeId()));
    auto* shiftedBone = static_cast<BoneSpatialComponent*>(shifted->getComponentByType(BoneSpatialComponent::typeId()));
    // Before any render-transform change, the first read already holds the offset.
    expectNear(shifted->getSpatial()->getRenderMatrix() * translation({0, 0, 1}), shiftedBone->getRenderBoneMatrix());
    // With a zero offset the bone matrix is the render matrix itself.
    expectNear(plain->getSpatial()->getRenderMatrix(), plainBone->getRenderBoneMatrix());
    Matrix44 world;
    plainBone->getWorldMatrix(world);
    expectNear(translation({1, 2, 3}), world);
    // The offset is applied in the bone's own space, after the holder's move: (1, 2, 3) plus (0,
    // 0, 1) gives (1, 2, 4).
    shiftedBone->getWorldMatrix(world);
    expectNear(translation({1, 2, 4}), world);
    // The bone follows its render transform.
    holder->getSpatial()->resetLocalPosition({0, 0, 0});
    // Carries the holder's new position down to its children. With the holder at the origin, the
    // offset is what remains.
    holder->updateRenderTransforms(1.0f);
    expectNear(translation({0, 0, 1}), shiftedBone->getRenderBoneMatrix());
    holder->detach();
}

TEST_F(SkinnedMeshTest, DrawsTheBarWithItsBonesInTheMeshSpace) {
    // The character stands at x = 5 so that the box shows the move: the local range -1 to 5
    // becomes 4 to 10. The bone matrices must not show it, as they are relative to the mesh.
    SkinnedMeshComponent* skinned = character({"upper", "lower"}, {5, 0, 0});
    ASSERT_TRUE(constructAndSettle());
    ASSERT_NE(skinned->getRenderObject(), nullptr);
    EXPECT_EQ(skinned->getBoneCount(), 2u);
    EXPECT_EQ(1u, objectsOn(kWorldLayer));
    // The box comes from the bounds properties, moved with the entity.
    EXPECT_EQ((Vector3{4, -1, -1}), skinned->getRenderObject()->boundingBox().min);
    EXPECT_EQ((Vector3{10, 3, 1}), skinned->getRenderObject()->boundingBox().max);

    Matrix44 bind[kMaxSkinningBones];
    ASSERT_TRUE(skinned->computeBoneMatrices(bind));
    // The bind pose: each bone's matrix is the identity.
    expectNear(kMatrix44Identity, bind[0]);
    expectNear(kMatrix44Identity, bind[1]);
    // The last number follows the bone count: 2 here, 0 for an empty bones list.
    EXPECT_EQ(drawCall(draw(skinned)), "drawSkinnedMesh 1 2");

    // Moving the common parent leaves every bone matrix unchanged.
    lower->getSpatial()->resetLocalRotation(quaternionFromAxisAngle({0, 0, 1}, 1.0f));
    // The joint is bent before the comparison so that the second matrix is no longer the identity;
    // two identities would prove much less.
    root->updateRenderTransforms(1.0f);
    Matrix44 before[kMaxSkinningBones];
    ASSERT_TRUE(skinned->computeBoneMatrices(before));
    // Move, turn and scale sit on the entity above both skeleton and mesh, so they enter the bone
    // and mesh matrices alike and cancel when the mesh's inverse is applied.
    root->getSpatial()->resetLocalPositionRotationScale({-7, 3, 2}, quaternionFromAxisAngle({1, 0, 0}, 0.7f), {2, 2, 2});
    root->updateRenderTransforms(1.0f);
    Matrix44 after[kMaxSkinningBones];
    ASSERT_TRUE(skinned->computeBoneMatrices(after));
    expectNear(before[0], after[0]);
    expectNear(before[1], after[1]);
    // The bent bone turns the lower half about the joint (2, 0, 0): its end (4, 0, 0) lands at
    // (2 + 2 cos 1, 2 sin 1, 0).
    const Vector3 end = transformPoint(after[1], {4, 0, 0});
    // Traced: the offset takes (4, 0, 0) to (2, 0, 0), the turn by 1 radian gives (1.081, 1.683,
    // 0), and the joint's position adds 2 to x, so about (3.081, 1.683, 0).
    EXPECT_NEAR(end.x, 2.0f + 2.0f * std::cos(1.0f), 1e-4f);
    EXPECT_NEAR(end.y, 2.0f * std::sin(1.0f), 1e-4f);
    root->detach();
    // The render object's record has to be back in the world's pool once the character is gone.
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

TEST_F(SkinnedMeshTest, AnEmptyBonesListDrawsWithNoBones) {
    // The box has no bone channels: an indexed mesh, drawn with no bone matrices.
    SkinnedMeshComponent* skinned = character({}, {}, "skeleton", "box");
    ASSERT_TRUE(constructAndSettle());
    // Zero bones is a valid state here, with a render object that draws. After a failed
    // registration the count is zero too, but there is no render object.
    EXPECT_EQ(skinned->getBoneCount(), 0u);
    EXPECT_EQ(drawCall(draw(skinned)), "drawSkinnedMesh 0 0");
    root->detach();
}

TEST_F(SkinnedMeshTest, BoneIndicesPastTheBonesDrawNothing) {
    // The bar weighs bones 0 and 1; only one is bound. Said once, drawn never.
    SkinnedMeshComponent* skinned = character({"upper"});
    // Registration succeeds, since the one listed bone exists. The mismatch with the mesh's
    // weights shows at the draw.
    ASSERT_TRUE(constructAndSettle());
    // Capturing starts after construction, so the count below covers the two draws alone.
    LogCapture logs;
    EXPECT_EQ(drawCall(draw(skinned)), "");
    EXPECT_EQ(drawCall(draw(skinned)), "");
    EXPECT_EQ(logs.size(), 1u);
    root->detach();
}

TEST_F(SkinnedMeshTest, RegistrationFailuresLeaveNoRenderObject) {
    // One more than the limit. The same name 33 times is enough, because list entries are counted,
    // not distinct bones.
    const std::vector<const char*> tooMany(33, "upper");
    struct Case {
        std::vector<const char*> bones;
        const char* skeletonRoot;
        const char* message;
    };
    // "character" and "mesh" do exist, but above and beside the skeleton, so they show that bones
    // are searched for below the skeleton root. The valid "upper" before them shows that one bad
    // name rejects the whole list.
    const Case cases[] = {
        {{"upper", "character"}, "skeleton", "Bone entity not found: character"},
        {{"upper", "mesh"}, "skeleton", "Bone entity not found: mesh"},
        {{"upper"}, "nowhere", "Skeleton not found: nowhere"},
        {tooMany, "skeleton", "Too many bones: 33, at most 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SkinnedMeshComponent* skinned = character({}, {}, c.skeletonRoot);
        HashIdList& list = property(skinned, SkinnedMeshComponent::BonesListProperty).hashIdList();
        // character() takes an initializer list, which can't be made from a vector, so the names
        // are added afterwards, still before construction reads them.
        for (const char* b : c.bones) list.emplace_back(b);
        LogCapture logs;
        // The result is ignored on purpose: the log and the missing render object are what is
        // checked.
        constructAndSettle();
        EXPECT_TRUE(logs.contains("Component", std::string("Entity: 'mesh' Component: '") + skinned->getName() +
                                                   "': " + c.message));
        EXPECT_EQ(skinned->getRenderObject(), nullptr);
        EXPECT_EQ(skinned->getBoneCount(), 0u);
        EXPECT_EQ(0u, objectsOn(kWorldLayer));
        root->detach();
        EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
    }
}

TEST_F(SkinnedMeshTest, ASkeletonDestroyedFirstLeavesTheMeshDrawingNothing) {
    SkinnedMeshComponent* skinned = character({"upper", "lower"});
    ASSERT_TRUE(constructAndSettle());
    Entity* skeleton = root->getChildById(hashName("skeleton"));
    // The bones go while the mesh still has them bound, so the next draw must notice this rather
    // than read them.
    skeleton->detach();
    LogCapture logs;
    EXPECT_EQ(drawCall(draw(skinned)), "");
    EXPECT_EQ(skinned->getBoneCount(), 0u);
    // The count is now zero, yet nothing is drawn: losing bones must not turn into the empty-list
    // case, which does draw.
    EXPECT_EQ(drawCall(draw(skinned)), "");
    root->detach();
}

TEST_F(SkinnedMeshTest, ASingularRenderMatrixSkipsTheDraw) {
    SkinnedMeshComponent* skinned = character({"upper", "lower"});
    ASSERT_TRUE(constructAndSettle());
    // Zero scale leaves the mesh's matrix without an inverse, so bones can't be brought into mesh
    // space. The bones hang below the skeleton and keep their own matrices.
    mesh_->getSpatial()->resetLocalScale({0, 0, 0});
    root->updateRenderTransforms(1.0f);
    EXPECT_EQ(drawCall(draw(skinned)), "");
    mesh_->getSpatial()->resetLocalScale({1, 1, 1});
    root->updateRenderTransforms(1.0f);
    // The skip holds for that state alone; with an invertible matrix the same object draws again.
    EXPECT_EQ(drawCall(draw(skinned)), "drawSkinnedMesh 1 2");
    root->detach();
}

}  // namespace
}  // namespace vell::test
