#pragma once
// The GL harness of the rendering tests: one headless Mesa context (llvmpipe, no display) for
// the whole test program, made with the environment that keeps pictures equal across machines,
// plus read-back and image comparison. Without Mesa's EGL and GL packages the context cannot be
// made and the tests that need it fail; they never skip.

#include "render/gl/GLFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vell::test {

// Width and height of the pbuffer behind frame buffer 0.
inline constexpr int32_t kGLTestSurfaceSize = 128;

// An RGBA image, 8 bits a channel, the bottom row first (GL's order).
struct RGBAImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    const uint8_t* at(int32_t x, int32_t y) const { return &pixels[(size_t(y) * width + x) * 4]; }
    // "r,g,b,a" of one pixel, for readable failures.
    std::string text(int32_t x, int32_t y) const;
};

// Makes (once) and makes current the shared context on the calling thread, with the real
// driver's function table installed. False, reported as a test failure, when it cannot.
bool useGLTestContext();
// The real driver's table of the shared context (valid after useGLTestContext).
const GLFunctions& realGLFunctions();
// "4.5 (Compatibility Profile) Mesa ..." and friends, for messages.
std::string glVersionText();

// Reads a rectangle of the bound read frame buffer.
RGBAImage readPixels(int32_t x, int32_t y, int32_t width, int32_t height);
// The pixel's channels, each within tolerance of the expected value.
::testing::AssertionResult pixelNear(const RGBAImage& image, int32_t x, int32_t y,
                                     const std::vector<int>& rgba, int tolerance = 1);

// Compares with tests/fixtures/gl/<name>.png (top row first in the file): every channel within
// tolerance. On failure writes <name>-actual.png and <name>-difference.png into the folder
// gl-image-failures of the working directory and says where. With VELL_WRITE_GL_REFERENCES=1 in
// the environment it writes the reference instead (look at it before committing it).
::testing::AssertionResult matchesReference(const RGBAImage& actual, const std::string& name, int tolerance = 2);
// Writes the image as a PNG, top row first (used to make references once).
bool saveImage(const RGBAImage& image, const std::string& path);

// Swaps the current table for one that records the name of every GL call into calls and then
// calls the real driver; restores the real table when it goes.
class GLCallRecorder {
public:
    GLCallRecorder();
    ~GLCallRecorder();
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;

    const std::vector<std::string>& calls() const;
    void clear();
    // Calls made so far whose name is name.
    size_t count(const std::string& name) const;

private:
    GLFunctions table_;
    const GLFunctions* previous_;
};

// A table whose every entry does nothing and returns zero: GPU-free timing of the engine's side.
GLFunctions noOpGLFunctions();

}  // namespace vell::test
