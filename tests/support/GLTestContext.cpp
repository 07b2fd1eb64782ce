/*
 * Keeps one headless GL context for the whole process and builds read-back, PNG comparison and GL
 * call tables on it. useGLTestContext has to succeed first, since the real driver's table is taken
 * from the context it makes. Pictures lie bottom row first in memory; saveImage and the row lookup
 * in matchesReference turn them to a PNG's order. The recorder's state is one static object,
 * because its table entries are plain functions that carry no object.
 */
#include "GLTestContext.h"

#include "app/linux/EGLHeadlessContext.h"
#include "core/ImageFiles.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace vell::test {

namespace {

// Kept until the process ends: terminating EGL would unload the driver before the leak check,
// which then cannot name the driver's own allocations.
std::unique_ptr<EGLHeadlessContext>& sharedContext() {
    // The holder is on the heap and never deleted, so no static destructor reaches the context at
    // exit. It starts out null, which useGLTestContext takes as not made yet.
    static auto* context = new std::unique_ptr<EGLHeadlessContext>();
    return *context;
}

// State of the recording table: the table it forwards to and what it heard.
struct Recording {
    std::mutex mutex;
    const GLFunctions* real = nullptr;
    std::vector<std::string> calls;
};

Recording& recording() {
    static Recording r;
    return r;
}

void record(const char* name) {
    std::lock_guard<std::mutex> lock(recording().mutex);
    recording().calls.emplace_back(name);
}

template <typename F>
struct NoOp;
// Takes the entry's pointer type apart so that call has the same signature: for GLenum (*)() R is
// GLenum, A is empty and call returns 0. A void entry drops the return at compile time.
template <typename R, typename... A>
struct NoOp<R (*)(A...)> {
    static R call(A...) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

}  // namespace

}  // namespace vell::test

// With a depth target configured (the game's shadow map), the leak check of a program that keeps
// the test context to its end finds blocks that Mesa's llvmpipe allocated itself, with no caller
// of ours on their stacks and a count that changes from run to run; the game process, which
// destroys its context at exit, reports none. Leak checks of the GL test programs skip blocks the
// driver allocated.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

namespace vell::test {

std::string RGBAImage::text(int32_t x, int32_t y) const {
    const uint8_t* p = at(x, y);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

bool useGLTestContext() {
    auto& context = sharedContext();
    if (!context) {
        // llvmpipe even beside a GPU, with the same vector width and few threads on every machine.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);
        setenv("LP_NUM_THREADS", "2", 1);
        // The driver reads its environment while it starts, so the variables above are set before
        // this call. If it fails, the pointer stays null and the next call tries again.
        context = EGLHeadlessContext::create(kGLTestSurfaceSize, kGLTestSurfaceSize);
        if (!context) {
            ADD_FAILURE() << "No headless GL context: the packages libegl-mesa0, libgl1-mesa-dri, libegl-dev and "
                             "libgl-dev are needed";
            return false;
        }
    }
    // Done on every call, also when the context exists already: a GL context is current per
    // thread.
    if (!context->makeCurrent()) {
        ADD_FAILURE() << "The headless GL context cannot be made current";
        return false;
    }
    return true;
}

const GLFunctions& realGLFunctions() {
    return sharedContext()->functions();
}

std::string glVersionText() {
    const GLubyte* text = gl().glGetString(GL_VERSION);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

RGBAImage readPixels(int32_t x, int32_t y, int32_t width, int32_t height) {
    RGBAImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height * 4);
    // Rows must lie end to end for at(). Under an alignment of 8 a row of 3 pixels, 12 bytes,
    // would be padded to 16.
    gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl().glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    return image;
}

::testing::AssertionResult pixelNear(const RGBAImage& image, int32_t x, int32_t y, const std::vector<int>& rgba,
                                     int tolerance) {
    const uint8_t* p = image.at(x, y);
    // The list's length decides what is checked: three values leave alpha out. It must not exceed
    // four, the channels of one pixel.
    for (size_t c = 0; c < rgba.size(); ++c)
        if (std::abs(int(p[c]) - rgba[c]) > tolerance)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << image.text(x, y);
    return ::testing::AssertionSuccess();
}

bool saveImage(const RGBAImage& image, const std::string& path) {
    // PNG rows run top first.
    std::vector<uint8_t> flipped(image.pixels.size());
    size_t row = size_t(image.width) * 4;
    for (int32_t y = 0; y < image.height; ++y)
        std::copy_n(&image.pixels[size_t(y) * row], row, &flipped[size_t(image.height - 1 - y) * row]);
    return savePNGFile(flipped.data(), uint32_t(image.width), uint32_t(image.height), 4, path.c_str());
}

::testing::AssertionResult matchesReference(const RGBAImage& actual, const std::string& name, int tolerance) {
    std::string path = std::string(VELL_TEST_FIXTURES_DIR) + "/gl/" + name + ".png";
    // Only a value starting with 1 writes; the image then passes without being compared.
    if (const char* write = std::getenv("VELL_WRITE_GL_REFERENCES"); write != nullptr && *write == '1') {
        if (!saveImage(actual, path)) return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 0, height = 0;
    bool loaded = loadImageFile(path.c_str(), pixels, width, height);
    int mismatches = 0;
    // Copied for its size. If the reference has other dimensions the loop is skipped and this
    // stays the actual picture.
    RGBAImage difference = actual;
    if (loaded && int32_t(width) == actual.width && int32_t(height) == actual.height) {
        for (int32_t y = 0; y < actual.height; ++y)
            for (int32_t x = 0; x < actual.width; ++x) {
                // The file's rows run the other way: with 128 rows, row 0 of the image is held
                // against row 127.
                const uint8_t* want = &pixels[(size_t(actual.height - 1 - y) * width + x) * 4];
                const uint8_t* got = actual.at(x, y);
                uint8_t* diff = &difference.pixels[(size_t(y) * actual.width + x) * 4];
                bool same = true;
                for (int c = 0; c < 4; ++c) {
                    int d = std::abs(int(want[c]) - int(got[c]));
                    if (d > tolerance) same = false;
                    // Enlarged eight times so that small differences show: 3 becomes 24, and from
                    // 32 on the value is capped at 255.
                    if (c < 3) diff[c] = uint8_t(std::min(255, d * 8));
                }
                diff[3] = 255;
                if (!same) ++mismatches;
            }
        if (mismatches == 0) return ::testing::AssertionSuccess();
    }
    mkdir("gl-image-failures", 0755);
    std::string base = "gl-image-failures/" + name;
    saveImage(actual, base + "-actual.png");
    if (loaded) saveImage(difference, base + "-difference.png");
    // With a loaded reference, zero mismatches at this point means the sizes differ, since equal
    // images returned above.
    auto failure = ::testing::AssertionFailure();
    if (!loaded)
        failure << "reference " << path << " cannot be read";
    else if (mismatches == 0)
        failure << "reference " << path << " is " << width << "x" << height << ", the image " << actual.width << "x"
                << actual.height;
    else
        failure << mismatches << " pixels differ from " << path;
    return failure << "; wrote " << base << "-actual.png (and the difference) in the working directory";
}

// The forwarding target is set before the table is installed, because the entries call through it
// at once. Recorders must not nest: they share one state, and an inner one would forward to the
// outer one's table.
GLCallRecorder::GLCallRecorder() : previous_(currentGLFunctions()) {
    recording().real = previous_;
    recording().calls.clear();
// A lambda without captures converts to the plain function pointer an entry holds, so it finds its
// target through recording() and not through this. The conversion fixes the types of args.
#define VELL_GL_RECORD(name)                                      \
    table_.name = [](auto... args) {                              \
        record(#name);                                            \
        return recording().real->name(args...);                   \
    };
    VELL_GL_FUNCTIONS(VELL_GL_RECORD)
#undef VELL_GL_RECORD
    setGLFunctions(&table_);
}

GLCallRecorder::~GLCallRecorder() {
    setGLFunctions(previous_);
}

const std::vector<std::string>& GLCallRecorder::calls() const {
    return recording().calls;
}

void GLCallRecorder::clear() {
    std::lock_guard<std::mutex> lock(recording().mutex);
    recording().calls.clear();
}

size_t GLCallRecorder::count(const std::string& name) const {
    size_t n = 0;
    for (const std::string& call : recording().calls) n += call == name;
    return n;
}

GLFunctions noOpGLFunctions() {
    GLFunctions table;
#define VELL_GL_NOOP(name) table.name = &NoOp<decltype(table.name)>::call;
    VELL_GL_FUNCTIONS(VELL_GL_NOOP)
#undef VELL_GL_NOOP
    return table;
}

}  // namespace vell::test
