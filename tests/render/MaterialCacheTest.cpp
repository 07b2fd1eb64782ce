/*
 * Checks a cache that shares shader programs by style id and materials by the pair of key and
 * shader entry, counting references to both. The fixture runs the cache on a renderer that records
 * its calls, and its helpers note each entry they acquire so that the destructor can return it
 * before the cache is destroyed. Tests judge the cache by the created flag, entry identity, live
 * counts and the recorded calls. They cover sharing, deletion order, failed builds, full pools and
 * a long random run.
 */
#include "RecordingRenderer.h"
#include "TestSupport.h"

#include "core/CoreContext.h"
#include "core/MemoryPool.h"
#include "render/MaterialCache.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererShader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace vell {
namespace {

using Calls = std::vector<std::string>;

// A recording renderer whose programs with the vertex part "Broken" fail to build.
class FailingRenderer : public test::RecordingRenderer {
public:
    RendererShader* createShaderProgram(const ShaderProgramDesc& description) override {
        // Building a string from a null pointer is undefined, so a description sent here needs a
        // first vertex part; the fixture's shader() sets one.
        if (std::string(description.vertexParts[0]) == "Broken") {
            // Recorded even though nothing is built, so a test can tell a repeated failed attempt
            // from no attempt at all.
            record("createShaderProgram failed");
            return nullptr;
        }
        return RecordingRenderer::createShaderProgram(description);
    }
};

class MaterialCacheTest : public ::testing::Test {
protected:
    MaterialCacheTest() : core_(CoreContext::create(CoreContextDesc{}, 0)), cache_(MaterialCache::create(core_, &renderer_)) {}
    // The cache leaves what is still held to its holders: the test gives back what it holds.
    ~MaterialCacheTest() override {
        // Each element stands for one reference: an entry acquired twice is listed twice and
        // released twice.
        for (MaterialCacheEntry* entry : materials_) cache_->releaseMaterial(entry);
        for (ShaderCacheEntry* entry : shaders_) cache_->releaseShader(entry);
        MaterialCache::destroy(cache_);
        CoreContext::destroy(core_);
    }

    // Returns null when the acquisition fails, and then notes nothing, so the destructor has
    // nothing extra to release.
    ShaderCacheEntry* shader(int32_t id, const char* part, bool& created) {
        ShaderProgramDesc desc;
        desc.vertexPartCount = 1;
        desc.vertexParts[0] = part;
        ShaderCacheEntry* entry = cache_->acquireShader(id, desc, created);
        if (entry != nullptr) shaders_.push_back(entry);
        return entry;
    }
    MaterialCacheEntry* material(int32_t key, ShaderCacheEntry* shader, bool& created) {
        MaterialCacheEntry* entry = cache_->acquireMaterial(key, shader, created);
        if (entry != nullptr) materials_.push_back(entry);
        return entry;
    }
    void release(ShaderCacheEntry* entry) {
        // Drops one element for the one reference given back, or the destructor would release it
        // again. The entry must be listed: erasing at end() is undefined.
        shaders_.erase(std::find(shaders_.begin(), shaders_.end(), entry));
        cache_->releaseShader(entry);
    }
    void release(MaterialCacheEntry* entry) {
        materials_.erase(std::find(materials_.begin(), materials_.end(), entry));
        cache_->releaseMaterial(entry);
    }

    // Declared before cache_, which is created with its address and with core_; the initializers
    // run in declaration order.
    FailingRenderer renderer_;
    CoreContext* core_;
    MaterialCache* cache_;
    std::vector<ShaderCacheEntry*> shaders_;
    std::vector<MaterialCacheEntry*> materials_;
};

TEST_F(MaterialCacheTest, ComesFromTheLargeBlockPools) {
    // Tests the address of the cache object itself against both pools, each with its own granule
    // shift.
    EXPECT_TRUE(poolContains(core_->largePool(0), kLargeGranuleShift, cache_));
    EXPECT_FALSE(poolContains(core_->smallPool(), kSmallGranuleShift, cache_));
}

TEST_F(MaterialCacheTest, StylesShareProgramsAndStyleWithSetShareMaterials) {
    bool created = false;
    ShaderCacheEntry* lit = shader(11, "Lit", created);
    ASSERT_NE(nullptr, lit);
    EXPECT_TRUE(created);
    EXPECT_EQ(lit, shader(11, "Lit", created));
    EXPECT_FALSE(created);
    ShaderCacheEntry* flat = shader(22, "Flat", created);
    EXPECT_TRUE(created);
    EXPECT_EQ(11, MaterialCache::getEntryKey(lit));
    EXPECT_EQ(2, lit->references);

    MaterialCacheEntry* litStone = material(5, lit, created);
    ASSERT_NE(nullptr, litStone);
    EXPECT_TRUE(created);
    EXPECT_EQ(litStone, material(5, lit, created));
    EXPECT_FALSE(created);
    MaterialCacheEntry* flatStone = material(5, flat, created);  // same set, other style
    EXPECT_TRUE(created);
    EXPECT_NE(litStone, flatStone);
    EXPECT_EQ(MaterialCache::getShader(lit), MaterialCache::getMaterial(litStone)->getShader());
    EXPECT_EQ(5, MaterialCache::getEntryKey(flatStone));
    EXPECT_EQ(3, lit->references);  // two acquisitions and the material's
    // Six acquisitions lead to four builds: the second request for style 11 and the second for key
    // 5 with lit are served from the cache.
    EXPECT_EQ((Calls{"createShaderProgram Lit", "createShaderProgram Flat", "createMaterial", "createMaterial"}),
              renderer_.calls());
    EXPECT_EQ(2u, cache_->liveShaderCount());
    EXPECT_EQ(2u, cache_->liveMaterialCount());
}

TEST_F(MaterialCacheTest, TheLastReleaseDeletesTheMaterialThenTheProgram) {
    bool created = false;
    ShaderCacheEntry* lit = shader(11, "Lit", created);
    MaterialCacheEntry* stone = material(5, lit, created);
    // The material now has two references, but materials_ lists it once.
    cache_->addMaterialRef(stone);
    release(lit);  // the material still holds it
    // Goes straight to the cache to drop the extra reference, from 2 to 1, and leaves the listed
    // one for release(stone).
    cache_->releaseMaterial(stone);
    // If an earlier release had already deleted something, its call would be wiped here and
    // missing from the list expected below.
    renderer_.clearCalls();
    release(stone);
    // The material goes first and with it the last reference to the program, which can then be
    // deleted too.
    EXPECT_EQ((Calls{"deleteMaterial", "deleteShader Lit"}), renderer_.calls());
    EXPECT_EQ(0u, cache_->liveShaderCount());
    EXPECT_EQ(0u, cache_->liveMaterialCount());

    // Coming back, the style is built again.
    renderer_.clearCalls();
    ShaderCacheEntry* again = shader(11, "Lit", created);
    EXPECT_TRUE(created);
    EXPECT_EQ((Calls{"createShaderProgram Lit"}), renderer_.calls());
    EXPECT_NE(nullptr, again);
}

TEST_F(MaterialCacheTest, AFailingProgramLeavesTheCacheUnchanged) {
    // Starts as true to show that a failed acquisition sets it to false.
    bool created = true;
    EXPECT_EQ(nullptr, shader(33, "Broken", created));
    EXPECT_FALSE(created);
    EXPECT_EQ(0u, cache_->liveShaderCount());
    // Asked again (another material of the style), it is not built again: its failure was told.
    renderer_.clearCalls();
    EXPECT_EQ(nullptr, shader(33, "Broken", created));
    EXPECT_EQ(Calls{}, renderer_.calls());
    EXPECT_EQ(0u, cache_->liveShaderCount());
}

// Past the pools the cache answers null and says so, builds nothing, and stays usable.
TEST_F(MaterialCacheTest, EntriesPastThePoolsAreRefused) {
    bool created = false;
    std::vector<ShaderCacheEntry*> shaders;
    for (uint32_t i = 0; i < kMaterialCacheShaderEntries; ++i) {
        // The parts are the same each time but the ids differ, 100 to 162, and each takes an entry
        // of its own: programs are shared by id, not by content.
        shaders.push_back(shader(static_cast<int32_t>(100 + i), "S", created));
        ASSERT_NE(nullptr, shaders.back());
    }
    test::LogCapture capture;
    renderer_.clearCalls();
    EXPECT_EQ(nullptr, shader(999, "S", created));
    EXPECT_FALSE(created);
    EXPECT_EQ(Calls{}, renderer_.calls());
    EXPECT_TRUE(capture.contains("MaterialCache", "No free shader entry for draw style 999: 63 programs in use"));
    // Index 7 was made with id 100 + 7 = 107. A hit needs no free entry, so it works with the pool
    // full.
    EXPECT_EQ(shaders[7], shader(107, "S", created));  // a live style still hits

    std::vector<MaterialCacheEntry*> materials;
    for (uint32_t i = 0; i < kMaterialCacheMaterialEntries; ++i) {
        // Spreads 255 materials over 63 shaders: number 63 wraps round to shader 0. The keys all
        // differ, so no two requests share an entry.
        materials.push_back(material(static_cast<int32_t>(i), shaders[i % shaders.size()], created));
        ASSERT_NE(nullptr, materials.back());
    }
    renderer_.clearCalls();
    EXPECT_EQ(nullptr, material(-4, shaders[0], created));
    EXPECT_EQ(Calls{}, renderer_.calls());
    EXPECT_TRUE(capture.contains("MaterialCache", "No free material entry for material -4: 255 materials in use"));

    // A freed entry serves the next demand.
    release(materials[40]);
    EXPECT_NE(nullptr, material(-4, shaders[0], created));
    EXPECT_TRUE(created);
    EXPECT_EQ(kMaterialCacheMaterialEntries, cache_->liveMaterialCount());
}

// Random acquisitions and releases over more pairs than fit at once, against a model of which
// pairs are live: a live pair always finds its own entry, a dead one is created afresh.
TEST_F(MaterialCacheTest, RandomUseKeepsEveryLivePairFindable) {
    bool created = false;
    ShaderCacheEntry* styles[3] = {shader(1, "A", created), shader(2, "B", created), shader(3, "C", created)};
    std::map<std::pair<int32_t, ShaderCacheEntry*>, std::vector<MaterialCacheEntry*>> live;
    std::mt19937 rng(5);
    for (int step = 0; step < 20000; ++step) {
        // Keys run from -100 to 99, which with three styles makes 600 possible pairs for 255
        // entries. The fixed seed lets a failing step be reproduced.
        const auto pair = std::make_pair(static_cast<int32_t>(rng() % 200) - 100, styles[rng() % 3]);
        // Holds one element per reference, so an empty list means the pair is not live.
        std::vector<MaterialCacheEntry*>& held = live[pair];
        // A pair in use is released about half the time and otherwise acquired once more, so
        // reference counts above one occur as well.
        if (!held.empty() && rng() % 2 == 0) {
            cache_->releaseMaterial(held.back());
            held.pop_back();
            continue;
        }
        // Only a dead pair needs a free entry. A live one just gains a reference and goes ahead
        // even when the pool is full.
        if (held.empty() && cache_->liveMaterialCount() == kMaterialCacheMaterialEntries) continue;
        MaterialCacheEntry* entry = cache_->acquireMaterial(pair.first, pair.second, created);
        ASSERT_NE(nullptr, entry) << "step " << step;
        // Must be checked before the push below, while held still shows whether the pair was live.
        ASSERT_EQ(held.empty(), created) << "step " << step;
        if (!held.empty()) {
            ASSERT_EQ(held.front(), entry) << "step " << step;
        }
        ASSERT_EQ(pair.first, MaterialCache::getEntryKey(entry));
        held.push_back(entry);
    }
    size_t pairs = 0;
    for (auto& [pair, held] : live) {
        pairs += held.empty() ? 0 : 1;
        // These entries were acquired directly from the cache, so the fixture doesn't know them
        // and the test has to return them. The three styles stay with the fixture.
        for (MaterialCacheEntry* entry : held) cache_->releaseMaterial(entry);
    }
    // Makes sure the run ended with many pairs live at once, so that lookups were tested in a
    // well-filled cache.
    EXPECT_GT(pairs, 100u);
    EXPECT_EQ(0u, cache_->liveMaterialCount());
}

}  // namespace
}  // namespace vell
