// The material cache over the GL renderer: programs built and deleted once per draw style.

#include "GLRendererTestSupport.h"

#include "render/MaterialCache.h"
#include "gpu/RendererMaterial.h"

namespace vell::test {
namespace {

class MaterialCacheGLTest : public GLRendererTest {
protected:
    // The cache works through the renderer, so it is created after the base fixture has made one
    // and destroyed before that fixture goes down.
    void SetUp() override {
        GLRendererTest::SetUp();
        cache = MaterialCache::create(core, renderer.get());
    }
    void TearDown() override {
        MaterialCache::destroy(cache);
        GLRendererTest::TearDown();
    }
    static ShaderProgramDesc desc(const char* vertex, const char* fragment) {
        ShaderProgramDesc d;
        d.vertexPartCount = 1;
        d.fragmentPartCount = 1;
        d.vertexParts[0] = vertex;
        d.fragmentParts[0] = fragment;
        return d;
    }

    MaterialCache* cache = nullptr;
};

// Two shader and two material acquires must be matched by four releases. The material holds its
// program too: after both shader releases and one material release nothing is deleted, and only
// the last material release deletes it.
TEST_F(MaterialCacheGLTest, OneStyleBuildsOneProgramUntilItsLastRelease) {
    GLCallRecorder recorder;
    bool created = false;
    ShaderCacheEntry* first = cache->acquireShader(1, desc("Textured", "Albedo"), created);
    ShaderCacheEntry* second = cache->acquireShader(1, desc("Textured", "Albedo"), created);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    // 9 is the material's own key, separate from the shader key 1.
    MaterialCacheEntry* a = cache->acquireMaterial(9, first, created);
    MaterialCacheEntry* b = cache->acquireMaterial(9, first, created);
    EXPECT_EQ(a, b);
    EXPECT_EQ(MaterialCache::getShader(first), MaterialCache::getMaterial(a)->getShader());
    EXPECT_EQ(1u, recorder.count("glCreateProgram"));

    cache->releaseShader(first);
    cache->releaseShader(second);
    cache->releaseMaterial(a);
    EXPECT_EQ(0u, recorder.count("glDeleteProgram"));
    cache->releaseMaterial(b);
    EXPECT_EQ(1u, recorder.count("glDeleteProgram"));
}

// Every material of the style asks again: the program is built, and its failure told, once.
TEST_F(MaterialCacheGLTest, AStyleThatFailsToCompileTakesNoEntryAndIsBuiltOnce) {
    LogCapture capture;
    GLCallRecorder recorder;
    for (int material = 0; material < 3; ++material) {
        // Starts as true so that the check below proves the failing call writes false.
        bool created = true;
        EXPECT_EQ(nullptr, cache->acquireShader(2, desc("Textured", "Broken"), created));
        EXPECT_FALSE(created);
    }
    EXPECT_EQ(0u, cache->liveShaderCount());
    // Three requests give one program and one log message, so the failure is remembered under key
    // 2 although no live entry exists for it.
    EXPECT_EQ(1u, recorder.count("glCreateProgram"));
    EXPECT_EQ(1u, capture.size());
    bool created = false;
    // Another key still builds after the failure.
    ShaderCacheEntry* working = cache->acquireShader(3, desc("Textured", "Albedo"), created);
    ASSERT_NE(nullptr, working);
    cache->releaseShader(working);
}

}  // namespace
}  // namespace vell::test
