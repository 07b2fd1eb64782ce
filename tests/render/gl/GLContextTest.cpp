// The headless context the GL tests and headless runs draw in.

#include "GLTestContext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vell::test {
namespace {

// Checks the headless GL context and the function table through which the tests call it. The first
// three tests make the context current, then look at its profile and entries, read back a clear,
// and swap a recording table in and out. The current table is global state, so the recorder must
// put the real one back when it goes out of scope. The last test needs no context: it fills a
// table of its own from a fake loader.
TEST(GLContextTest, IsACompatibilityContextWithWhatTheRendererNeeds) {
    ASSERT_TRUE(useGLTestContext());
    EXPECT_NE(glVersionText().find("Compatibility Profile"), std::string::npos) << glVersionText();
    // A core profile context refuses this query and returns null; a compatibility context answers
    // with one string of names separated by spaces.
    const char* extensions = reinterpret_cast<const char*>(gl().glGetString(GL_EXTENSIONS));
    ASSERT_NE(extensions, nullptr);
    EXPECT_NE(std::strstr(extensions, "GL_EXT_texture_compression_s3tc"), nullptr);
    EXPECT_NE(gl().glGenVertexArrays, nullptr);
    EXPECT_NE(gl().glGenFramebuffers, nullptr);
}

TEST(GLContextTest, FrameBufferZeroReadsBackWhatWasCleared) {
    ASSERT_TRUE(useGLTestContext());
    gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl().glViewport(0, 0, kGLTestSurfaceSize, kGLTestSurfaceSize);
    gl().glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    RGBAImage image = readPixels(0, 0, kGLTestSurfaceSize, kGLTestSurfaceSize);
    // 0.5 of 255 is 127.5, which rounds to 128, hence a near comparison. Opposite corners show
    // that the clear and the read both span the surface.
    EXPECT_TRUE(pixelNear(image, 0, 0, {255, 128, 0, 255}));
    EXPECT_TRUE(pixelNear(image, kGLTestSurfaceSize - 1, kGLTestSurfaceSize - 1, {255, 128, 0, 255}));
}

TEST(GLContextTest, TheRecordingTableHearsEveryCallAndForwardsIt) {
    ASSERT_TRUE(useGLTestContext());
    GLint viewport[4] = {};
    {
        GLCallRecorder recorder;
        gl().glViewport(1, 2, 3, 4);
        gl().glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"glViewport", "glGetIntegerv"}));
    }
    // Element 2 is the width, 3 of (1, 2, 3, 4). It arrives only if both the set and the query
    // were forwarded to the driver.
    EXPECT_EQ(viewport[2], 3);
    EXPECT_EQ(currentGLFunctions(), &realGLFunctions());
}

// The loader answers every name with a pointer of its own, as drivers do for names they lack:
// the instancing entries come by version or extension list, never by the pointer.
TEST(GLContextTest, InstancingEntriesComeByVersionOrExtensionsNotByPointer) {
    struct Case {
        const char* version;
        const char* extensions;
        const char* expected;  // the name the entries were loaded by; null: none
    };
    // The loader and the string getter are passed as plain function pointers, so their lambdas
    // cannot capture. What they share has to be static, and is reset for each case.
    static const Case* current = nullptr;
    static std::vector<std::string> names;
    // The core name is expected from 3.3 on, even with an empty extension list. Version 3.2 gets
    // the ARB name when both extensions are listed, and 2.1 with just one of the two gets nothing.
    const Case cases[] = {
        {"4.5 (Compatibility Profile) Mesa", "", "glDrawElementsInstanced"},
        {"3.3", "", "glDrawElementsInstanced"},
        {"3.2", "GL_ARB_draw_instanced GL_ARB_instanced_arrays", "glDrawElementsInstancedARB"},
        {"2.1", "GL_ARB_draw_instanced", nullptr},
        {"2.1", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " / " + c.extensions);
        current = &c;
        names.clear();
        names.reserve(1024);
        auto getString = [](GLenum name) -> const GLubyte* {
            return reinterpret_cast<const GLubyte*>(name == GL_VERSION ? current->version : current->extensions);
        };
        static decltype(&::glGetString) getStringEntry = nullptr;
        getStringEntry = getString;
        GLFunctions table;
        loadGLFunctions(table, [](const char* name) -> void* {
            // This entry really is called, to learn the version and extensions. It returns before
            // the name is recorded, so it takes no position in the list.
            if (std::strcmp(name, "glGetString") == 0) return reinterpret_cast<void*>(getStringEntry);
            // The name is added before the size is read, so the first gets 0x1010 and the second
            // 0x1020.
            names.emplace_back(name);
            // A distinct address for each name, never called.
            return reinterpret_cast<void*>(uintptr_t(0x1000 + 16 * names.size()));
        });
        if (c.expected == nullptr) {
            EXPECT_FALSE(hasInstancing(table));
            EXPECT_EQ(table.glDrawElementsInstanced, nullptr);
            continue;
        }
        ASSERT_TRUE(hasInstancing(table));
        const auto at = std::find(names.rbegin(), names.rend(), std::string(c.expected));
        ASSERT_NE(at, names.rend());
        // With ten names asked for and the last match seventh, the reverse iterator stands 3 from
        // rbegin and 7 from rend, giving index 7 and address 0x1070.
        const size_t index = size_t(names.rend() - at);  // 1-based position of the last ask
        EXPECT_EQ(reinterpret_cast<uintptr_t>(table.glDrawElementsInstanced), uintptr_t(0x1000 + 16 * index));
    }
}

}  // namespace
}  // namespace vell::test
