// The billboard batcher: corners of every style, bucket keys and overflow, the draw of a layer
// on the recording renderer, and the shared batch materials.

#include "render/BillboardBatcher.h"

#include "CapturingRenderer.h"
#include "TestSupport.h"
#include "core/CoreContext.h"
#include "render/MaterialCache.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererShader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell {
namespace {

using test::CapturingRenderer;

// A renderer material that answers null for its shader and ignores every other call, so that a
// bucket can hold a material and still have no program to draw with.
class NoShaderMaterial : public RendererMaterial {
public:
    void clearTextures() override {}
    void addTexture(uint32_t, RendererTexture*) override {}
    void addRenderTarget(uint32_t, const HashId&) override {}
    void bind() override {}
    void unbind() override {}
    RendererShader* getShader() override { return nullptr; }
};

// The fixture owns the renderer objects and lends them to the batcher. Batch materials belong to
// the test that makes them: it ends the viewport first, so that no bucket is still keyed by the
// material, and then releases it. The renderer materials must outlive that release, which is why
// they are deleted in the destructor.
class BillboardBatcherTest : public ::testing::Test {
protected:
    BillboardBatcherTest() {
        ShaderProgramDesc desc;
        desc.vertexPartCount = 1;
        desc.vertexParts[0] = "Billboard";
        shader_ = renderer_.createShaderProgram(desc);
        material_ = renderer_.createMaterial(*shader_);
        // Same program as material_, so two batches can differ by their renderer material alone.
        otherMaterial_ = renderer_.createMaterial(*shader_);
        batcher_ = BillboardBatcher::create();
        // The eye at (0, 0, 5) looking down −z: world z = 0 is eye z = −5.
        Viewport view;
        view.reset();
        view.view.setTranslation({0.0f, 0.0f, -5.0f});
        renderer_.setViewport(view);
        // Drops whatever the set-up recorded. BucketWithoutShaderIsSkipped compares the whole call
        // log without clearing it, so an entry left here would fail it.
        renderer_.clearCalls();
    }
    // The batcher goes before the materials its records were made from, and the materials before
    // the shader they were created with. The renderer is a member, so it is still alive throughout
    // this body.
    ~BillboardBatcherTest() override {
        BillboardBatcher::destroy(batcher_);
        delete material_;
        delete otherMaterial_;
        delete shader_;
    }
    // A unit quad on the layer most tests draw. The first three colour components differ and are
    // exact in binary, so a swapped channel shows and the colours can be compared without a
    // tolerance. Style, position, direction and the texture window keep the defaults of
    // BillboardDesc.
    BillboardDesc quad(BillboardBatchMaterial* material, uint8_t layer = 3, uint32_t flags = kBillboardDepthTest) {
        BillboardDesc desc;
        desc.material = material;
        desc.width = 1.0f;
        desc.height = 1.0f;
        desc.colour = {1, 0.5f, 0.25f, 1};
        desc.layer = layer;
        desc.flags = flags;
        return desc;
    }
    std::vector<std::string> drawCalls() const {
        std::vector<std::string> out;
        // A search limited to position 0 is a prefix test, so binds and state changes drop out and
        // the draws keep their order.
        for (const std::string& call : renderer_.calls())
            if (call.rfind("drawElements3D", 0) == 0) out.push_back(call);
        return out;
    }

    CapturingRenderer renderer_;
    RendererShader* shader_ = nullptr;
    RendererMaterial* material_ = nullptr;
    RendererMaterial* otherMaterial_ = nullptr;
    BillboardBatcher* batcher_ = nullptr;
};

// Each case sends one quad through the batcher and reads its corners back from the captured draw.
// They arrive in eye space: the view only translates, so x and y stay as in the world and z falls
// by 5.
TEST_F(BillboardBatcherTest, CornersOfEveryStyle) {
    BillboardBatchMaterial* material = batcher_->createUnsharedMaterial(material_);
    const Vector2 t[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The corners after the window set in the loop. With offset 0.5 and scale 0.5, u = 0 becomes
    // 0.5 + 0.5 × 0 = 0.5 and u = 1 becomes 0.5 + 0.5 × 1 = 1; v is unchanged.
    const Vector2 scaled[4] = {{0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}};
    const struct {
        const char* name;
        uint32_t style;
        Vector3 position, direction;
        float width, height;
        // Position plus or minus half the size, then the view. The spherical case at (1, 2, 0), 2
        // wide and 1 high, spans x 1 ± 1 and y 2 ± 0.5 at z = 0 − 5. In the cylindrical cases the
        // height runs along the axis and the width across it.
        Vector3 corners[4];
        // Spherical and plane quads are expected with the window applied, cylindrical ones with
        // the plain unit corners, although the loop sets the same window for all.
        const Vector2* uvs;
    } cases[] = {
        {"spherical", 0, {1, 2, 0}, {}, 2, 1, {{0, 1.5f, -5}, {2, 1.5f, -5}, {2, 2.5f, -5}, {0, 2.5f, -5}}, scaled},
        {"cylindrical-x", 1, {0, 0, 0}, {}, 2, 4, {{-2, 1, -5}, {-2, -1, -5}, {2, -1, -5}, {2, 1, -5}}, t},
        {"cylindrical-y", 2, {0, 0, 0}, {}, 2, 4, {{-1, -2, -5}, {1, -2, -5}, {1, 2, -5}, {-1, 2, -5}}, t},
        // Seen straight along its axis: no width.
        {"cylindrical-z", 3, {0, 0, 0}, {}, 2, 4, {{0, 0, -7}, {0, 0, -7}, {0, 0, -3}, {0, 0, -3}}, t},
        {"cylindrical-free", 4, {0, 0, 0}, {0, 1, 0}, 2, 4, {{-1, -2, -5}, {1, -2, -5}, {1, 2, -5}, {-1, 2, -5}}, t},
        // At the eye the view ray is taken as −z.
        {"cylindrical-y at the eye", 2, {0, 0, 5}, {}, 2, 4, {{-1, -2, 0}, {1, -2, 0}, {1, 2, 0}, {-1, 2, 0}}, t},
        {"plane-xz", 5, {0, 0, 0}, {0, 1, 0}, 2, 4, {{-1, -2, -5}, {1, -2, -5}, {1, 2, -5}, {-1, 2, -5}}, scaled},
        {"plane-xz along z", 5, {0, 0, 0}, {0, 0, 1}, 2, 4, {{0, 0, -7}, {0, 0, -7}, {0, 0, -3}, {0, 0, -3}}, scaled},
    };
    for (const auto& c : cases) {
        BillboardDesc desc = quad(material);
        desc.style = c.style;
        desc.position = c.position;
        desc.direction = c.direction;
        desc.width = c.width;
        desc.height = c.height;
        desc.uvOffset = {0.5f, 0};
        desc.uvScale = {0.5f, 1};
        batcher_->addBillboard(renderer_, desc);
        // The captured draws pile up over the cases, and the checks below read the first one.
        renderer_.draws.clear();
        batcher_->drawLayer(renderer_, 3);
        ASSERT_EQ(renderer_.draws.size(), 1u) << c.name;
        const CapturingRenderer::Draw& draw = renderer_.draws[0];
        ASSERT_EQ(draw.positions.size(), 4u) << c.name;
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(draw.positions[k].x, c.corners[k].x, 1e-5f) << c.name << " corner " << k;
            EXPECT_NEAR(draw.positions[k].y, c.corners[k].y, 1e-5f) << c.name << " corner " << k;
            EXPECT_NEAR(draw.positions[k].z, c.corners[k].z, 1e-5f) << c.name << " corner " << k;
            EXPECT_EQ(draw.uvs[k], c.uvs[k]) << c.name << " corner " << k;
            EXPECT_EQ(draw.colours[k], (Vector4{1, 0.5f, 0.25f, 1})) << c.name;
        }
        EXPECT_EQ(draw.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3})) << c.name;
        // Empties the layer. Otherwise the next case's quad would join this one in the same
        // bucket, and the draw would hold eight corners.
        batcher_->endViewport();
    }
    batcher_->releaseMaterial(material);
}

TEST_F(BillboardBatcherTest, ThirtyThreeQuadsFillOneBucketAndStartASecond) {
    BillboardBatchMaterial* material = batcher_->createUnsharedMaterial(material_);
    for (int i = 0; i < 33; ++i) batcher_->addBillboard(renderer_, quad(material));
    ASSERT_EQ(batcher_->bucketsOf(3).size(), 2u);
    EXPECT_EQ(batcher_->bucketsOf(3).front()->count, 32u);
    EXPECT_EQ(batcher_->bucketsOf(3).back()->count, 1u);
    batcher_->drawLayer(renderer_, 3);
    // Six indices a quad: 32 × 6 = 192 for the full bucket and 1 × 6 = 6 for the second.
    EXPECT_EQ(drawCalls(), (std::vector<std::string>{"drawElements3D 2 192", "drawElements3D 2 6"}));
    EXPECT_EQ(renderer_.draws[0].indices[186], 124u);  // slot 31: 4 × 31 + 0
    // The last index of the bucket is the fourth corner of slot 31, 4 × 31 + 3. Indices count from
    // the start of their own bucket.
    EXPECT_EQ(renderer_.draws[0].indices[191], 127u);
    batcher_->endViewport();
    batcher_->releaseMaterial(material);
}

// The bucket a quad goes to is the first of its layer with its key and room, whatever the quads
// before it were: another key, another style, a full bucket or a viewport's end.
TEST_F(BillboardBatcherTest, EachQuadFindsItsBucketAfterAnyOtherQuad) {
    BillboardBatchMaterial* glow = batcher_->createUnsharedMaterial(material_);
    BillboardBatchMaterial* smoke = batcher_->createUnsharedMaterial(otherMaterial_);
    // A reference to the live list, so counts() sees each later change, including the emptying at
    // the viewport's end.
    const LinkedList<BillboardBucket>& list = batcher_->bucketsOf(3);
    auto counts = [&] {
        std::vector<uint32_t> out;
        for (const BillboardBucket& bucket : list) out.push_back(bucket.count);
        return out;
    };
    BillboardDesc cylindrical = quad(glow);
    cylindrical.style = BillboardStyleCylindricalY;
    batcher_->addBillboard(renderer_, quad(glow));
    batcher_->addBillboard(renderer_, cylindrical);  // the style is not part of the key
    batcher_->addBillboard(renderer_, quad(smoke));
    batcher_->addBillboard(renderer_, quad(glow, 4));
    batcher_->addBillboard(renderer_, quad(glow));
    // Glow holds its two plain quads and the cylindrical one. The quad for layer 4 is not in this
    // list.
    EXPECT_EQ(counts(), (std::vector<uint32_t>{3, 1}));
    for (int i = 0; i < 30; ++i) batcher_->addBillboard(renderer_, quad(glow));
    // Of the 30 quads, 29 fill the first bucket from 3 to 32 and the last opens a third bucket,
    // behind the one for smoke.
    EXPECT_EQ(counts(), (std::vector<uint32_t>{32, 1, 1}));
    batcher_->addBillboard(renderer_, quad(smoke));
    batcher_->addBillboard(renderer_, quad(glow));
    // Smoke returns to its bucket although a newer one follows it, and glow passes over its full
    // bucket to the one with room.
    EXPECT_EQ(counts(), (std::vector<uint32_t>{32, 2, 2}));

    batcher_->endViewport();
    batcher_->addBillboard(renderer_, quad(glow));
    batcher_->addBillboard(renderer_, quad(glow));
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2}));
    // All the buckets used before endViewport are back in the pool; the two new quads share one.
    EXPECT_EQ(batcher_->freeBucketCount(), kBillboardBucketCount - 1);
    batcher_->endViewport();
    batcher_->releaseMaterial(glow);
    batcher_->releaseMaterial(smoke);
}

TEST_F(BillboardBatcherTest, BucketKeysAreMaterialAndFlags) {
    CoreContext* core = CoreContext::create(CoreContextDesc{}, 0);
    MaterialCache* cache = MaterialCache::create(core, &renderer_);
    ShaderProgramDesc desc;
    desc.vertexPartCount = 1;
    desc.vertexParts[0] = "Shared";
    bool created = false;
    ShaderCacheEntry* shader = cache->acquireShader(1, desc, created);
    MaterialCacheEntry* glowEntry = cache->acquireMaterial(10, shader, created);
    MaterialCacheEntry* smokeEntry = cache->acquireMaterial(11, shader, created);

    BillboardBatchMaterial* glow = batcher_->addMaterial(HashId("glow"), glowEntry);
    BillboardBatchMaterial* smoke = batcher_->addMaterial(HashId("smoke"), smokeEntry);
    BillboardBatchMaterial* own1 = batcher_->createUnsharedMaterial(material_);
    BillboardBatchMaterial* own2 = batcher_->createUnsharedMaterial(material_);
    batcher_->addBillboard(renderer_, quad(glow));
    batcher_->addBillboard(renderer_, quad(smoke));
    batcher_->addBillboard(renderer_, quad(glow));
    batcher_->addBillboard(renderer_, quad(own1));
    batcher_->addBillboard(renderer_, quad(own2));  // same renderer material, another batch record
    batcher_->addBillboard(renderer_, quad(glow, 3, 0));  // depth test off: a bucket of its own
    batcher_->addBillboard(renderer_, quad(glow, 4));     // another layer
    // Two glow quads share a bucket; smoke, own1, own2 and glow without depth test have one each.
    EXPECT_EQ(batcher_->bucketsOf(3).size(), 5u);
    EXPECT_EQ(batcher_->bucketsOf(3).front()->count, 2u);
    EXPECT_EQ(batcher_->bucketsOf(4).size(), 1u);

    renderer_.clearCalls();
    batcher_->drawLayer(renderer_, 3);
    // Buckets draw in the order they were opened. Blending is set once around the whole layer,
    // while the depth test is switched off just for the bucket without its flag and restored
    // before the next step.
    const std::vector<std::string> expected = {
        "enableState 0", "setBlendMode 3",
        "bind Shared", "setMaterialUniforms Shared", "material bind", "drawElements3D 2 12", "material unbind",
        "clearCurrentProgram",
        "bind Shared", "setMaterialUniforms Shared", "material bind", "drawElements3D 2 6", "material unbind",
        "clearCurrentProgram",
        "bind Billboard", "setMaterialUniforms Billboard", "material bind", "drawElements3D 2 6", "material unbind",
        "clearCurrentProgram",
        "bind Billboard", "setMaterialUniforms Billboard", "material bind", "drawElements3D 2 6", "material unbind",
        "clearCurrentProgram",
        "bind Shared", "setMaterialUniforms Shared", "material bind", "disableState 2", "drawElements3D 2 6",
        "enableState 2",
        "material unbind", "clearCurrentProgram",
        "resetBlendMode 3", "disableState 0"};
    EXPECT_EQ(renderer_.calls(), expected);

    // Every bucket back in the pool, every list empty.
    batcher_->endViewport();
    EXPECT_EQ(batcher_->freeBucketCount(), kBillboardBucketCount);
    for (uint8_t layer = 0; layer < kBillboardLayerCount; ++layer) EXPECT_TRUE(batcher_->bucketsOf(layer).isEmpty());
    renderer_.clearCalls();
    batcher_->drawLayer(renderer_, 3);
    // An empty layer does not even touch the blend state.
    EXPECT_TRUE(renderer_.calls().empty());

    // A shared record held twice stays after the first release and goes with the second, with
    // its reference on the cache entry.
    EXPECT_EQ(batcher_->findMaterial(HashId("glow")), glow);
    EXPECT_EQ(glowEntry->references, 2);
    batcher_->releaseMaterial(glow);
    EXPECT_EQ(batcher_->findMaterial(HashId("glow")), glow);
    batcher_->releaseMaterial(glow);
    batcher_->releaseMaterial(glow);
    EXPECT_EQ(batcher_->findMaterial(HashId("glow")), nullptr);
    EXPECT_EQ(glowEntry->references, 1);
    batcher_->releaseMaterial(smoke);
    // own1 and own2 still exist at this point: unshared records are not counted.
    EXPECT_EQ(batcher_->sharedMaterialCount(), 0u);
    batcher_->releaseMaterial(own1);
    batcher_->releaseMaterial(own2);

    cache->releaseMaterial(glowEntry);
    cache->releaseMaterial(smokeEntry);
    cache->releaseShader(shader);
    MaterialCache::destroy(cache);
    CoreContext::destroy(core);
}

// The bucket is passed over without a bind or a draw, but the layer is not empty, so its blend
// state is still set and reset.
TEST_F(BillboardBatcherTest, BucketWithoutShaderIsSkipped) {
    // Declared before the batch material and released from it before the scope ends, since the
    // batch record refers to this object.
    NoShaderMaterial bare;
    BillboardBatchMaterial* material = batcher_->createUnsharedMaterial(&bare);
    batcher_->addBillboard(renderer_, quad(material));
    batcher_->drawLayer(renderer_, 3);
    EXPECT_EQ(renderer_.calls(),
              (std::vector<std::string>{"enableState 0", "setBlendMode 3", "resetBlendMode 3", "disableState 0"}));
    batcher_->endViewport();
    batcher_->releaseMaterial(material);
}

TEST_F(BillboardBatcherTest, QuadPastThePoolIsDroppedWithOneWarningAViewport) {
    BillboardBatchMaterial* material = batcher_->createUnsharedMaterial(material_);
    test::LogCapture log;
    for (int viewport = 0; viewport < 2; ++viewport) {
        // Alternating layers makes both draw on the one pool. The five quads past its capacity
        // find no bucket and are dropped.
        for (uint32_t i = 0; i < kBillboardBucketCount * kBillboardBucketQuads + 5; ++i)
            batcher_->addBillboard(renderer_, quad(material, static_cast<uint8_t>(i % 2)));
        EXPECT_EQ(batcher_->freeBucketCount(), 0u);
        EXPECT_EQ(batcher_->bucketsOf(0).size() + batcher_->bucketsOf(1).size(), kBillboardBucketCount);
        EXPECT_EQ(batcher_->bucketsOf(0).back()->count, 32u);
        // One entry after the first viewport and two after the second: five drops log once, and
        // endViewport lets the next viewport warn again.
        EXPECT_EQ(log.size(), viewport + 1u);
        batcher_->endViewport();
    }
    batcher_->releaseMaterial(material);
}

}  // namespace
}  // namespace vell
