/*
 * Turns the engine's render calls into OpenGL calls: device state, background fill, immediate
 * draws from client arrays, mesh draws and instanced draws from streamed row buffers. Textures,
 * materials and meshes queue nodes on lists guarded by a mutex, and processPendingUploads runs the
 * lists in that order. Draws use whichever program is current; a background fill leaves none
 * current. A change of viewport, environment or shadow matrix starts a new view generation. initGL
 * needs a current GL context and builds the program that the fill and other flat 2-D drawing can
 * use.
 */
#include "render/gl/GLRenderer.h"

#include "assets/formats/MeshData.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "core/math/BoundingBox.h"
#include "render/RenderUtils.h"
#include "gpu/PendingUpload.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLHwSkinnedMesh.h"
#include "render/gl/GLIndexedMesh.h"
#include "render/gl/GLMaterial.h"
#include "render/gl/GLShaderProgram.h"
#include "render/gl/GLShaderUtils.h"
#include "render/gl/GLStateCache.h"
#include "render/gl/GLSwSkinnedMesh.h"
#include "render/gl/GLBitmapTexture.h"
#include "render/gl/GLRenderTargetTexture.h"
#include "render/gl/GLTexture.h"

#include <algorithm>
#include <cstring>

namespace vell {

namespace {

const char* const kModule = "GLRenderer";

// The built-in 2-D colour program, exactly as compiled.
const char kBuiltInVertexSource[] =
    "attribute vec2 aV; uniform vec3 u_matrix2D[2];void main(void) {vec2 P; P.x = dot(u_matrix2D[0], vec3(aV, "
    "1.0)); P.y = dot(u_matrix2D[1], vec3(aV, 1.0));gl_Position = vec4(P, 0.0, 1.0); }";
const char kBuiltInFragmentSource[] =
    "#ifdef GL_ES\n uniform lowp vec4 u_color;\n #else\n uniform vec4 u_color;\n #endif\nvoid main(void) { "
    "gl_FragColor = u_color; }";

// The GL primitive of each drawing mode; exactly these five.
GLenum primitive(uint32_t mode) {
    static const GLenum kPrimitives[] = {GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
    // The mode is used directly as the index, so 4 is the last one accepted and 5 is refused.
    if (mode >= sizeof(kPrimitives) / sizeof(kPrimitives[0])) fatal(kModule, "Invalid drawing mode: %u", mode);
    return kPrimitives[mode];
}

// Attribute locations the immediate draws feed.
enum : GLuint { kPosition = 0, kNormal = 1, kColour = 4, kTexCoord = 6 };

// Client arrays are read only while vertex array 0 is bound.
inline const GLFunctions& clientArrays() {
    // With a mesh's vertex array still bound, the pointers set next would be recorded in that
    // array and spoil the mesh's later draws.
    glState().bindVertexArray(0);
    return gl();
}

// data counts as an address only while no GL_ARRAY_BUFFER is bound, so code that binds one must
// unbind it, as drawRows does. A stride of 0 means tightly packed. The location stays enabled
// until the caller disables it.
inline void attribute(const GLFunctions& f, GLuint location, GLint size, GLsizei stride, const void* data) {
    f.glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, stride, data);
    f.glEnableVertexAttribArray(location);
}

// The two glBlendFunc factors of a mode. The blend equation is not part of the row; setBlendMode
// changes it apart for the subtractive mode.
struct BlendFactors {
    GLenum source;
    GLenum destination;
};

// Modes 1 to 11; mode 1 keeps the defaults (SRC_ALPHA, ONE_MINUS_SRC_ALPHA).
const BlendFactors kBlendModes[] = {
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, {GL_ONE, GL_ONE},
    {GL_SRC_ALPHA, GL_ONE},                 {GL_ONE, GL_ONE},                 {GL_ZERO, GL_SRC_ALPHA},
    {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA},      {GL_ZERO, GL_SRC_COLOR},          {GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
    {GL_ONE_MINUS_DST_COLOR, GL_ZERO},      {GL_ONE_MINUS_DST_COLOR, GL_ONE},
};

// Guards the lookup kBlendModes[mode - 1], so it must come before the table is read.
void checkBlendMode(uint32_t mode) {
    if (mode < BlendModeAlpha || mode > BlendModeScreen) fatal(kModule, "Invalid blend mode: %u", mode);
}

}  // namespace

// The lengths are sizeof less 1, which drops the closing zero of each text. If linking fails the
// program is deleted and left null, but the shader names are kept so that release can delete them.
void BuiltInProgram::build(GLRenderer& renderer) {
    vertexShader = compileShader(kBuiltInVertexSource, int32_t(sizeof(kBuiltInVertexSource) - 1), GL_VERTEX_SHADER,
                                 "The built-in vertex shader");
    fragmentShader = compileShader(kBuiltInFragmentSource, int32_t(sizeof(kBuiltInFragmentSource) - 1),
                                   GL_FRAGMENT_SHADER, "The built-in fragment shader");
    program = new GLShaderProgram(&renderer);
    if (!program->linkShaders(vertexShader, fragmentShader)) {
        delete program;
        program = nullptr;
    }
}

// Works on a partly built value too, since deleting a null program does nothing. The final reset
// lets a later build start from empty fields and keeps old names from being deleted twice.
void BuiltInProgram::release() {
    deleteShader(vertexShader);
    deleteShader(fragmentShader);
    delete program;
    *this = BuiltInProgram{};
}

// Makes no GL objects; those wait for initGL and the first draws. The shadow matrices are the
// identity until setShadowMatrix replaces them.
GLRenderer::GLRenderer(CoreContext* core, GLRenderTargetSet* targets) : core_(core), targets_(targets) {
    viewport_.reset();
    for (Matrix44& matrix : shadowMatrices_) matrix = kMatrix44Identity;
    // The staging block is a stack, and top equal to base means that all kScratchBytes are free.
    scratch_.base = scratch_.top = staging_.data();
    glState().invalidate();
}

GLRenderer::~GLRenderer() {
    // Each of the three parts is tested, so that shaders left by a failed build are deleted as
    // well.
    if (builtIn_.vertexShader != 0 || builtIn_.fragmentShader != 0 || builtIn_.program != nullptr)
        builtIn_.release();
    for (InstanceRowBuffer& buffer : instanceBuffers_)
        if (buffer.name != 0) gl().glDeleteBuffers(1, &buffer.name);
}

void GLRenderer::initGL() {
    const GLFunctions& f = gl();
    // Rows of pixel data are read without padding. At GL's default alignment of 4, a row of 3
    // one-byte pixels would be taken to fill 4 bytes and the next row would start one byte late.
    f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (GLenum capability : {GLenum(GL_LIGHTING), GLenum(GL_ALPHA_TEST), GLenum(GL_COLOR_LOGIC_OP),
                              GLenum(GL_COLOR_MATERIAL), GLenum(GL_NORMALIZE), GLenum(GL_RESCALE_NORMAL),
                              GLenum(GL_TEXTURE_2D), GLenum(GL_POLYGON_OFFSET_FILL), GLenum(GL_STENCIL_TEST)})
        f.glDisable(capability);
    f.glFrontFace(GL_CCW);
    f.glCullFace(GL_BACK);
    f.glEnable(GL_CULL_FACE);
    f.glDisable(GL_BLEND);
    // These factors and the equation below are the state that resetBlendMode returns to and that
    // setBlendMode takes for granted in alpha mode.
    f.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f.glBlendEquation(GL_FUNC_ADD);
    f.glEnable(GL_DEPTH_TEST);
    f.glDepthMask(GL_TRUE);
    f.glDepthFunc(GL_LESS);
    f.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glState().invalidate();
    // A second call sets the state again but keeps a program that is already built.
    if (!builtIn_.isBuilt()) {
        // A failed earlier attempt leaves its shader objects; the next build replaces them.
        if (builtIn_.vertexShader != 0 || builtIn_.fragmentShader != 0) builtIn_.release();
        builtIn_.build(*this);
    }
}

// Puts the node at the head, so a pass runs the newest first. The node is linked in place and not
// copied: it must stay at its address until it has run or been unlinked, and must not be pushed
// again while listed.
void GLRenderer::push(PendingList& list, PendingUpload& node) {
    MutexLock lock(list.mutex);
    node.next = list.head;
    list.head = &node;
}

// Walks the links and not the nodes, so that removing the head and removing a later node are the
// same write. A node that is not in the list, for example because it has run, is not touched.
void GLRenderer::unlink(PendingList& list, PendingUpload& node) {
    MutexLock lock(list.mutex);
    for (PendingUpload** link = &list.head; *link != nullptr; link = &(*link)->next) {
        if (*link == &node) {
            *link = node.next;
            node.next = nullptr;
            return;
        }
    }
}

// Holds the lock for the whole pass, so a push or unlink from another thread waits until the
// callbacks are done. The next link is read after the callback, which must therefore leave its
// node alive. A callback must not queue on the list being run: clearing the head at the end would
// lose the new node.
void GLRenderer::run(PendingList& list) {
    MutexLock lock(list.mutex);
    PendingUpload* node = list.head;
    while (node != nullptr) {
        PendingUpload* current = node;
        current->run(current->user);
        node = current->next;
    }
    list.head = nullptr;
}

// A node that a texture callback queues for a material or a mesh still runs in this pass, because
// those lists come later.
void GLRenderer::processPendingUploads() {
    run(textures_);
    run(materials_);
    run(meshes_);
}

void GLRenderer::queueTextureUpload(PendingUpload& node) { push(textures_, node); }
void GLRenderer::cancelTextureUpload(PendingUpload& node) { unlink(textures_, node); }
void GLRenderer::queueMaterialUpdate(PendingUpload& node) { push(materials_, node); }
void GLRenderer::cancelMaterialUpdate(PendingUpload& node) { unlink(materials_, node); }
void GLRenderer::queueMeshUpload(PendingUpload& node) { push(meshes_, node); }
void GLRenderer::cancelMeshUpload(PendingUpload& node) { unlink(meshes_, node); }

// Loans are stacked one after another in a fixed block. A request that does not fit gives null and
// leaves the stack unchanged, so callers must test the result. The start is not rounded, so its
// alignment depends on the sizes borrowed before.
char* GLRenderer::borrowScratch(size_t bytes) {
    size_t free = kScratchBytes - size_t(scratch_.top - scratch_.base);
    if (bytes > free) {
        log(kModule, LogError, "Staging storage: %zu bytes asked, %zu free", bytes, free);
        return nullptr;
    }
    char* start = scratch_.top;
    scratch_.top += bytes;
    return start;
}

// Only a size is given, so loans must be returned in the reverse order of borrowing, each with its
// full size. After loans of 100 and 40 bytes, the 40 go back first; otherwise the space of the
// later loan is handed out while still in use.
void GLRenderer::returnScratch(size_t bytes) {
    if (bytes > size_t(scratch_.top - scratch_.base)) fatal(kModule, "Staging storage returned more than borrowed");
    scratch_.top -= bytes;
}

// A setter of values that depend on the view ends with a new generation, as setEnvironment and
// setShadowMatrix do; one added later needs the same.
void GLRenderer::setViewport(const Viewport& viewport) {
    viewport_ = viewport;
    nextViewGeneration();
}

void GLRenderer::forgetDeviceState() {
    glState().invalidate();
}

// The environment is kept and the view generation advanced even when no fill is asked for. A fill
// tries clearLikeFill first and draws the quad only when GL state would make the two differ.
void GLRenderer::setEnvironment(const LayerEnvironment& environment) {
    environment_ = environment;
    nextViewGeneration();
    if (!environment_.fill) return;
    if (!builtIn_.isBuilt()) {
        // The flag limits the report to one, as a layer may ask for a fill again and again.
        if (!fillWithoutProgramReported_)
            log(kModule, LogError, "Background fill skipped: the built-in program is not built");
        fillWithoutProgramReported_ = true;
        return;
    }
    // The alpha of 1 is what makes the fill opaque, and clearLikeFill relies on it when it treats
    // a clear as equal to the quad.
    const Vector4 colour{environment_.colour.x, environment_.colour.y, environment_.colour.z, 1.0f};
    if (clearLikeFill(colour)) {
        // The quad leaves culling and the depth test on; so does the clear.
        enableState(RenderStateCullFace);
        enableState(RenderStateDepthTest);
    } else {
        // setColor writes to the current program, so the built-in one is bound first. The identity
        // matrix leaves the quad's positions as they are.
        builtIn_.program->bind();
        builtIn_.program->setMatrix2D(kMatrix33Identity);
        setColor(colour);
        drawFullScreenQuad(*this);
    }
    // After either kind of fill no program is current, so the next draw must bind its own.
    clearCurrentProgram();
}

// Writes by glClear the pixels that the quad would have covered. It returns false before changing
// anything when GL state rules that out. The scissor box, scissor test and clear colour are read
// first and put back at the end, so the caller finds them as they were.
bool GLRenderer::clearLikeFill(const Vector4& colour) {
    const GLFunctions& f = gl();
    // An opaque fragment replaces the target's colour only where nothing combines it with what
    // is there or drops it: then the clear writes the same bytes.
    for (GLenum capability : {GLenum(GL_BLEND), GLenum(GL_STENCIL_TEST), GLenum(GL_ALPHA_TEST),
                              GLenum(GL_COLOR_LOGIC_OP), GLenum(GL_POLYGON_STIPPLE)})
        if (f.glIsEnabled(capability)) return false;
    // The quad covers the viewport, cut by the scissor when that is on; the clear covers the
    // scissor box alone, so it is given the same rectangle.
    GLint viewport[4] = {};
    f.glGetIntegerv(GL_VIEWPORT, viewport);
    GLint box[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    GLint scissor[4] = {};
    const bool scissored = f.glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    f.glGetIntegerv(GL_SCISSOR_BOX, scissor);
    if (scissored) {
        // Intersects the two rectangles by their edges. A viewport of 0, 0, 800, 600 and a scissor
        // of 700, 500, 200, 200 give edges 700, 500, 800 and 600, so a box of 100 by 100.
        // Rectangles that do not meet would give a negative size, which glScissor rejects, so it
        // becomes 0.
        const GLint left = std::max(viewport[0], scissor[0]);
        const GLint bottom = std::max(viewport[1], scissor[1]);
        const GLint right = std::min(viewport[0] + viewport[2], scissor[0] + scissor[2]);
        const GLint top = std::min(viewport[1] + viewport[3], scissor[1] + scissor[3]);
        box[0] = left;
        box[1] = bottom;
        box[2] = std::max(0, right - left);
        box[3] = std::max(0, top - bottom);
    }
    // Pixels below 0 do not exist; a box reaching there is cut at 0.
    if (box[0] < 0) {
        // The part below 0 comes off the size: x = -10 with width 100 becomes x = 0 with width 90,
        // and x = -120 leaves a width of 0. The size must be changed before x is overwritten.
        box[2] = std::max(0, box[2] + box[0]);
        box[0] = 0;
    }
    if (box[1] < 0) {
        box[3] = std::max(0, box[3] + box[1]);
        box[1] = 0;
    }
    GLfloat previous[4] = {};
    f.glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    f.glScissor(box[0], box[1], box[2], box[3]);
    // Switched on only for the clear, which would otherwise ignore the box and fill the whole
    // target.
    if (!scissored) f.glEnable(GL_SCISSOR_TEST);
    f.glClearColor(colour.x, colour.y, colour.z, colour.w);
    f.glClear(GL_COLOR_BUFFER_BIT);
    f.glClearColor(previous[0], previous[1], previous[2], previous[3]);
    if (!scissored) f.glDisable(GL_SCISSOR_TEST);
    f.glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    return true;
}

// Blending also turns depth writes off, and disableState turns them on again with it. A
// depth-write setting meant to differ from that must therefore be made after the blend state, not
// before.
void GLRenderer::enableState(uint32_t state) {
    const GLFunctions& f = gl();
    switch (state) {
        case RenderStateBlend:
            f.glEnable(GL_BLEND);
            f.glDepthMask(GL_FALSE);
            return;
        case RenderStateDepthWrite: f.glDepthMask(GL_TRUE); return;
        case RenderStateDepthTest: f.glEnable(GL_DEPTH_TEST); return;
        case RenderStateCullFace: f.glEnable(GL_CULL_FACE); return;
        // GL keeps a separate switch for filled, line and point polygons; all three are set so
        // that the offset holds in any polygon mode.
        case RenderStatePolygonOffset:
            f.glEnable(GL_POLYGON_OFFSET_FILL);
            f.glEnable(GL_POLYGON_OFFSET_LINE);
            f.glEnable(GL_POLYGON_OFFSET_POINT);
            return;
        case RenderStateScissorTest: f.glEnable(GL_SCISSOR_TEST); return;
        default: fatal(kModule, "Invalid render state: %u", state);
    }
}

void GLRenderer::disableState(uint32_t state) {
    const GLFunctions& f = gl();
    switch (state) {
        case RenderStateBlend:
            f.glDisable(GL_BLEND);
            f.glDepthMask(GL_TRUE);
            return;
        case RenderStateDepthWrite: f.glDepthMask(GL_FALSE); return;
        case RenderStateDepthTest: f.glDisable(GL_DEPTH_TEST); return;
        case RenderStateCullFace: f.glDisable(GL_CULL_FACE); return;
        case RenderStatePolygonOffset:
            f.glDisable(GL_POLYGON_OFFSET_FILL);
            f.glDisable(GL_POLYGON_OFFSET_LINE);
            f.glDisable(GL_POLYGON_OFFSET_POINT);
            return;
        case RenderStateScissorTest: f.glDisable(GL_SCISSOR_TEST); return;
        default: fatal(kModule, "Invalid render state: %u", state);
    }
}

void GLRenderer::setDepthFunc(uint32_t function) {
    if (function == DepthFuncLess)
        gl().glDepthFunc(GL_LESS);
    else if (function == DepthFuncAlways)
        gl().glDepthFunc(GL_ALWAYS);
    else
        fatal(kModule, "Invalid depth function: %u", function);
}

// Any value other than clockwise counts as counter-clockwise; unlike setDepthFunc, nothing is
// refused.
void GLRenderer::setFrontFace(uint32_t frontFace) {
    gl().glFrontFace(frontFace == FrontFaceClockwise ? GL_CW : GL_CCW);
}

void GLRenderer::setPolygonOffset(float factor, float units) {
    gl().glPolygonOffset(factor, units);
}

// Sets the factors only; enableState switches blending itself on. Alpha mode makes no GL call and
// relies on the default factors being in place, so each other mode must be followed by
// resetBlendMode. Modes count from 1: mode 4 reads entry 3, GL_SRC_ALPHA with GL_ONE.
void GLRenderer::setBlendMode(uint32_t mode) {
    checkBlendMode(mode);
    if (mode == BlendModeAlpha) return;
    const BlendFactors& factors = kBlendModes[mode - 1];
    gl().glBlendFunc(factors.source, factors.destination);
    // The reversed equation takes the weighted source away from the weighted destination.
    if (mode == BlendModeSubtractive) gl().glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
}

// Must be given the mode that setBlendMode got, because the equation is put back only for the
// subtractive one.
void GLRenderer::resetBlendMode(uint32_t mode) {
    checkBlendMode(mode);
    if (mode == BlendModeAlpha) return;
    if (mode == BlendModeSubtractive) gl().glBlendEquation(GL_FUNC_ADD);
    gl().glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Changes the uniform of the program that is current now; a program bound later does not receive
// the colour.
void GLRenderer::setColor(const Vector4& colour) {
    if (currentProgram_ == nullptr) fatal(kModule, "setColor without a current program");
    currentProgram_->setVector4(currentProgram_->getUniformLocation("u_color"), colour);
}

RendererShader* GLRenderer::currentProgram() const {
    return currentProgram_;
}

// Reads two points as six consecutive floats, which relies on Vector3 holding x, y and z with
// nothing between them.
void GLRenderer::drawLineSegment(const Vector3* points) {
    drawArrays3D(DRAW_MODE_LINES, &points[0].x, 2);
}

void GLRenderer::drawLine(const Vector3& from, const Vector3& to) {
    const Vector3 points[2] = {from, to};
    drawLineSegment(points);
}

void GLRenderer::drawLine2D(const Vector2& from, const Vector2& to) {
    const float points[4] = {from.x, from.y, to.x, to.y};
    drawArrays2D(DRAW_MODE_LINES, points, 2);
}

// Makes twelve draws, one for each edge: four along each axis, with the other two coordinates held
// at each of their four combinations. Corners given the wrong way round still give the same box,
// with its lines running backwards.
void GLRenderer::drawBox(const Vector3& a, const Vector3& b) {
    // Parallel to z, then to y, then to x; each from its min end to its max end.
    drawLine({a.x, a.y, a.z}, {a.x, a.y, b.z});
    drawLine({b.x, a.y, a.z}, {b.x, a.y, b.z});
    drawLine({a.x, b.y, a.z}, {a.x, b.y, b.z});
    drawLine({b.x, b.y, a.z}, {b.x, b.y, b.z});
    drawLine({a.x, a.y, a.z}, {a.x, b.y, a.z});
    drawLine({b.x, a.y, a.z}, {b.x, b.y, a.z});
    drawLine({a.x, a.y, b.z}, {a.x, b.y, b.z});
    drawLine({b.x, a.y, b.z}, {b.x, b.y, b.z});
    drawLine({a.x, a.y, a.z}, {b.x, a.y, a.z});
    drawLine({a.x, b.y, a.z}, {b.x, b.y, a.z});
    drawLine({a.x, a.y, b.z}, {b.x, a.y, b.z});
    drawLine({a.x, b.y, b.z}, {b.x, b.y, b.z});
}

void GLRenderer::drawBoundingBox(const BoundingBox& box) {
    drawBox(box.min, box.max);
}

// Draws a square in the plane y = 0, from -1 to 1 in x and z, as a strip of two triangles that
// share the middle two corners. u grows with x and v with z: corner (1, 0, 1) has (1, 1) and
// corner (-1, 0, -1) has (0, 0).
void GLRenderer::drawDebugQuad() {
    static const float kPositions[] = {1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, -1};
    static const float kUVs[] = {1, 1, 0, 1, 1, 0, 0, 0};
    drawArrays3DTextured(DRAW_MODE_TRIANGLE_STRIP, kPositions, kUVs, 4);
}

// The immediate draws share this order: bind vertex array 0, check the mode, set the pointers,
// draw, disable. The memory is read during the draw call, so it need not outlive the method.
// Disabling matters because vertex array 0 is shared: a location left enabled would make a later
// draw read through an old pointer.
void GLRenderer::drawArrays2D(uint32_t mode, const float* positions, int32_t count) {
    const GLFunctions& f = clientArrays();
    GLenum primitiveMode = primitive(mode);
    attribute(f, kPosition, 2, 0, positions);
    f.glDrawArrays(primitiveMode, 0, count);
    f.glDisableVertexAttribArray(kPosition);
}

// count is in vertices, not floats: a count of 4 reads 8 floats of positions and 8 of uvs.
void GLRenderer::drawArrays2DTextured(uint32_t mode, const float* positions, const float* uvs, int32_t count) {
    const GLFunctions& f = clientArrays();
    GLenum primitiveMode = primitive(mode);
    attribute(f, kPosition, 2, 0, positions);
    attribute(f, kTexCoord, 2, 0, uvs);
    f.glDrawArrays(primitiveMode, 0, count);
    f.glDisableVertexAttribArray(kPosition);
    f.glDisableVertexAttribArray(kTexCoord);
}

void GLRenderer::drawArrays3D(uint32_t mode, const float* positions, int32_t count) {
    const GLFunctions& f = clientArrays();
    GLenum primitiveMode = primitive(mode);
    attribute(f, kPosition, 3, 0, positions);
    f.glDrawArrays(primitiveMode, 0, count);
    f.glDisableVertexAttribArray(kPosition);
}

// A count of 4 reads 12 floats of positions and 8 of uvs.
void GLRenderer::drawArrays3DTextured(uint32_t mode, const float* positions, const float* uvs, int32_t count) {
    const GLFunctions& f = clientArrays();
    GLenum primitiveMode = primitive(mode);
    attribute(f, kPosition, 3, 0, positions);
    attribute(f, kTexCoord, 2, 0, uvs);
    f.glDrawArrays(primitiveMode, 0, count);
    f.glDisableVertexAttribArray(kPosition);
    f.glDisableVertexAttribArray(kTexCoord);
}

// Colours are four floats a vertex, so a count of 4 reads 16 of them.
void GLRenderer::drawArrays3DTexturedColored(uint32_t mode, const float* positions, const float* uvs,
                                             const float* colours, int32_t count) {
    const GLFunctions& f = clientArrays();
    GLenum primitiveMode = primitive(mode);
    attribute(f, kPosition, 3, 0, positions);
    attribute(f, kTexCoord, 2, 0, uvs);
    attribute(f, kColour, 4, 0, colours);
    f.glDrawArrays(primitiveMode, 0, count);
    f.glDisableVertexAttribArray(kPosition);
    f.glDisableVertexAttribArray(kTexCoord);
    f.glDisableVertexAttribArray(kColour);
}

// Normals, uvs and colours may each be null. Their location then stays disabled and the shader
// reads the constant value last set for that attribute. The same tests guard the disabling below,
// so both sides must change together.
void GLRenderer::drawElements3D(uint32_t mode, const float* positions, const float* normals, const float* uvs,
                                const float* colours, int32_t, const uint32_t* indices, int32_t indexCount) {
    const GLFunctions& f = clientArrays();
    GLenum primitiveMode = primitive(mode);
    attribute(f, kPosition, 3, 0, positions);
    if (normals != nullptr) attribute(f, kNormal, 3, 0, normals);
    if (uvs != nullptr) attribute(f, kTexCoord, 2, 0, uvs);
    if (colours != nullptr) attribute(f, kColour, 4, 0, colours);
    // indices is an address only while no element buffer is bound; otherwise GL would take it as
    // an offset into that buffer.
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    f.glDrawElements(primitiveMode, indexCount, GL_UNSIGNED_INT, indices);
    f.glDisableVertexAttribArray(kPosition);
    if (normals != nullptr) f.glDisableVertexAttribArray(kNormal);
    if (uvs != nullptr) f.glDisableVertexAttribArray(kTexCoord);
    if (colours != nullptr) f.glDisableVertexAttribArray(kColour);
}

void GLRenderer::drawElements2D(uint32_t mode, const float* positions, const float* uvs, int32_t,
                                const uint32_t* indices, int32_t indexCount) {
    const GLFunctions& f = clientArrays();
    GLenum primitiveMode = primitive(mode);
    attribute(f, kPosition, 2, 0, positions);
    if (uvs != nullptr) attribute(f, kTexCoord, 2, 0, uvs);
    // Unbound for the same reason as in drawElements3D: the indices come from client memory.
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    f.glDrawElements(primitiveMode, indexCount, GL_UNSIGNED_INT, indices);
    f.glDisableVertexAttribArray(kPosition);
    if (uvs != nullptr) f.glDisableVertexAttribArray(kTexCoord);
}

// A vertex is 12 floats: position at 0, normal at 3, uv at 6 and colour at 8. The offsets here
// count floats but stride counts bytes, so packed vertices need a stride of 48. A stride of 0
// would make GL take each attribute as packed by itself.
void GLRenderer::drawInterleavedPNTC(uint32_t mode, const float* vertices, int32_t stride, int32_t count) {
    const GLFunctions& f = clientArrays();
    GLenum primitiveMode = primitive(mode);
    attribute(f, kPosition, 3, stride, vertices);
    attribute(f, kNormal, 3, stride, vertices + 3);
    attribute(f, kTexCoord, 2, stride, vertices + 6);
    attribute(f, kColour, 4, stride, vertices + 8);
    f.glDrawArrays(primitiveMode, 0, count);
    f.glDisableVertexAttribArray(kPosition);
    f.glDisableVertexAttribArray(kNormal);
    f.glDisableVertexAttribArray(kTexCoord);
    f.glDisableVertexAttribArray(kColour);
}

// A vertex is 9 floats: position at 0, uv at 3 and colour at 5, so packed vertices need a stride
// of 36 bytes.
void GLRenderer::drawInterleavedPTC(uint32_t mode, const float* vertices, int32_t stride, int32_t count) {
    const GLFunctions& f = clientArrays();
    GLenum primitiveMode = primitive(mode);
    attribute(f, kPosition, 3, stride, vertices);
    attribute(f, kTexCoord, 2, stride, vertices + 3);
    attribute(f, kColour, 4, stride, vertices + 5);
    f.glDrawArrays(primitiveMode, 0, count);
    f.glDisableVertexAttribArray(kPosition);
    f.glDisableVertexAttribArray(kTexCoord);
    f.glDisableVertexAttribArray(kColour);
}

// Returns null when loading fails, after deleting the program, so a caller never gets one that did
// not load.
RendererShader* GLRenderer::createShaderProgram(const ShaderProgramDesc& description) {
    auto* program = new GLShaderProgram(this);
    if (!program->load(description)) {
        delete program;
        return nullptr;
    }
    return program;
}

RendererMaterial* GLRenderer::createMaterial(RendererShader& shader) {
    return new GLMaterial(this, &shader);
}

RendererTexture* GLRenderer::createBitmapTexture(const Bitmap& bitmap, const TextureDescription& description) {
    return new GLBitmapTexture(this, bitmap, description);
}

// The texture is returned before it has storage, which it gets when processPendingUploads next
// runs.
RendererTexture* GLRenderer::createRenderTargetTexture(int32_t width, int32_t height,
                                                       const TextureDescription& description) {
    return new GLRenderTargetTexture(this, width, height, description);
}

// The class made for each kind must report that same kind from getSkinningKind, because the draw
// methods choose their static_cast by it.
RendererMesh* GLRenderer::createMesh(const MeshData& mesh, uint32_t kind) {
    switch (kind) {
        case MeshKindIndexed: return new GLIndexedMesh(*this, mesh);
        case MeshKindHardwareSkinned: return new GLHwSkinnedMesh(*this, mesh);
        case MeshKindSoftwareSkinned: return new GLSwSkinnedMesh(*this, mesh);
        default: fatal(kModule, "Invalid mesh kind: %u", kind);
    }
}

// The cast is not checked at run time: the mesh must have been made by this renderer's createMesh.
void GLRenderer::drawMesh(RendererMesh& mesh) {
    switch (mesh.getSkinningKind()) {
        case MeshKindIndexed: static_cast<GLIndexedMesh&>(mesh).draw(); return;
        case MeshKindHardwareSkinned: static_cast<GLHwSkinnedMesh&>(mesh).draw(); return;
        default: return;  // a software-skinned mesh has no vertices until drawSkinnedMesh moves them
    }
}

// Matrices are stored by columns, so m[0], m[4], m[8], m[12] form the first row, with the
// translation in its last place. The fourth row is not sent, which cuts 16 floats to 12 and
// requires it to be 0, 0, 0, 1. The staging vector only grows here: 10 models need 120 floats, and
// a later draw of 5 reuses them.
bool GLRenderer::drawMeshInstanced(RendererMesh& mesh, const Matrix44* models, uint32_t count) {
    if (instanceRows_.size() < size_t(count) * 12) instanceRows_.resize(size_t(count) * 12);
    float* rows = instanceRows_.data();
    for (uint32_t i = 0; i < count; ++i, rows += 12) {
        const Matrix44& m = models[i];
        const float r[12] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]};
        std::copy(r, r + 12, rows);
    }
    InstanceRows given;
    given.models = instanceRows_.data();
    given.count = count;
    return drawRows(mesh, given);
}

namespace {

// Models [first, first + count) of the rows: where the caller keeps them, else written into room.
const float* modelsOf(const InstanceRows& rows, uint32_t first, uint32_t count, float* room) {
    // A model is 12 floats, so model 5 starts at float 60. In the other case room must hold 12 *
    // count floats, and its contents last only until the next call with the same room.
    if (rows.models != nullptr) return rows.models + size_t(12) * first;
    rows.modelWriter->writeModels(first, count, room);
    return room;
}

}  // namespace

bool GLRenderer::drawMeshInstancedRows(RendererMesh& mesh, const InstanceRows& rows) {
    return drawRows(mesh, rows);
}

// Draws many copies of an indexed mesh with one call, the models and then the values lying in one
// buffer. The steps are: take a buffer, upload if its content differs, pick the program for alike
// values, point the attributes, draw, and undo the changes to the vertex array. False means that
// nothing was drawn and the caller must draw the objects another way.
bool GLRenderer::drawRows(RendererMesh& mesh, const InstanceRows& rows) {
    const GLFunctions& f = gl();
    if (currentProgram_ == nullptr || !currentProgram_->drawsInstanced() || !hasInstancing(f) ||
        mesh.getSkinningKind() != MeshKindIndexed)
        return false;
    const auto& indexed = static_cast<const GLIndexedMesh&>(mesh);
    const uint32_t count = rows.count;
    // Nothing to draw counts as done, so the caller does not go on to draw the objects singly.
    if (count == 0 || indexed.vertexArray() == 0 || indexed.indexCount() == 0 || indexed.vertexCount() == 0)
        return true;
    // The draws take the buffers in turn, so rows are compared only with what this one buffer last
    // held, not with the previous draw.
    InstanceRowBuffer& buffer = instanceBuffers_[instanceDraws_++ % kInstanceRowBuffers];
    // Rows without the instances' values leave the program's values as the constant ones its
    // material uniforms set.
    GLShaderProgram* const program = currentProgram_;
    const bool withValues = rows.values != nullptr && program->instanceValueFloats() != 0;
    uint32_t carried = withValues ? program->instanceValueAttributes() : 0;
    const uint32_t valueRowBytes = withValues ? 4 * program->instanceValueFloats() : 0;
    // For 3 instances with 8 value floats each, the models take 3 * 48 = 144 bytes and the values
    // 3 * 32 = 96, so 240 in all. When the values are given once for all, they take 32 and the
    // total is 176.
    const size_t modelBytes = size_t(count) * 48;
    const size_t valueBytes = size_t(rows.valuesAlike ? 1 : count) * valueRowBytes;
    const size_t bytes = modelBytes + valueBytes;
    if (buffer.name == 0) f.glGenBuffers(1, &buffer.name);
    f.glBindBuffer(GL_ARRAY_BUFFER, buffer.name);
    if (buffer.bytes < bytes) {
        // A quarter more than asked, so that a count that creeps up does not remake it each frame.
        buffer.bytes = bytes + bytes / 4;
        f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(buffer.bytes), nullptr, GL_STREAM_DRAW);
        // The new storage has no defined content. count is not 0 here, so modelBytes is at least
        // 48 and cannot equal the 0 held; that forces a full upload.
        buffer.heldModelBytes = buffer.heldValueBytes = 0;
        buffer.heldId = 0;
    }
    const bool sized = buffer.heldModelBytes == modelBytes && buffer.heldValueBytes == valueBytes;
    // A matching id other than 0 vouches for the content, and both hashing and upload are skipped.
    // Whoever sets rowsId must therefore change it whenever the rows change.
    if (!(sized && rows.rowsId != 0 && buffer.heldId == rows.rowsId)) {
        // The models a part at a time (those written on request through room), hashed as they
        // come. Rows of other sizes than those held, or whose first part hashes otherwise, are sent
        // as they come; others only when the whole hash then differs, after their first part.
        float room[kInstanceRowPart * 12];
        bool sending = !sized;
        uint64_t hash = 0;
        uint64_t firstPartHash = 0;
        uint32_t sent = 0;  // models sent, from the first on
        for (uint32_t first = 0; first < count; first += kInstanceRowPart) {
            const uint32_t part = std::min(kInstanceRowPart, count - first);
            const float* models = modelsOf(rows, first, part, room);
            hash = hashBytes64(models, size_t(part) * 48, hash);
            if (first == 0) {
                firstPartHash = hash;
                // Decided at the first part and not changed after it, so when it is true each part
                // from a writer goes out in this loop.
                sending = sending || hash != buffer.heldFirstPartHash;
            }
            // Rows that the caller keeps are not sent here, as they can go in one call after the
            // loop.
            if (sending && rows.models == nullptr) {
                f.glBufferSubData(GL_ARRAY_BUFFER, GLintptr(size_t(first) * 48), GLsizeiptr(size_t(part) * 48),
                                  models);
                sent = first + part;
            }
        }
        // Continues from the models' hash, so one number covers models and values, and a change in
        // the values alone also leads to an upload.
        hash = hashBytes64(rows.values, valueBytes, hash);
        if (sending || buffer.heldHash != hash) {
            if (rows.models != nullptr) {
                f.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(modelBytes), rows.models);
            } else {
                // If the loop above sent the parts, sent equals count and nothing is left to do.
                // Otherwise the first part hashed as the held one did and is skipped, and the rest
                // are written a second time. A writer must therefore give the same models each
                // time it is asked for the same range.
                for (uint32_t first = sending ? sent : std::min(kInstanceRowPart, count); first < count;
                     first += kInstanceRowPart) {
                    const uint32_t part = std::min(kInstanceRowPart, count - first);
                    f.glBufferSubData(GL_ARRAY_BUFFER, GLintptr(size_t(first) * 48), GLsizeiptr(size_t(part) * 48),
                                      modelsOf(rows, first, part, room));
                }
            }
            if (valueBytes != 0)
                f.glBufferSubData(GL_ARRAY_BUFFER, GLintptr(modelBytes), GLsizeiptr(valueBytes), rows.values);
            buffer.heldModelBytes = modelBytes;
            buffer.heldValueBytes = valueBytes;
            buffer.heldHash = hash;
            buffer.heldFirstPartHash = firstPartHash;
            ++rowUploads_;
            // The comparison of the rows belonged to the old content; 0 matches no real row size,
            // so it is made again when needed.
            buffer.alikeRowBytes = 0;
        }
    }
    // Recorded also when the hash showed no change, so that the next draw with this id can skip
    // the hashing.
    buffer.heldId = rows.rowsId;
    // Many rows whose instances all carry the same values draw with the program that takes them as
    // uniforms (the material's, as set for the run's first object), where there is one.
    bool alike = false;
    if (carried != 0 && count >= kAlikeValuesMinimumRows && program->alikeValuesProgram() != nullptr) {
        if (rows.valuesAlike) {
            alike = true;
        } else {
            // Compares each row with the first and stops at the first difference. The answer is
            // kept with the buffer, so a draw that finds the content unchanged does not compare
            // again.
            if (buffer.alikeRowBytes != valueRowBytes) {
                const auto* first = reinterpret_cast<const uint8_t*>(rows.values);
                buffer.alike = true;
                for (uint32_t k = 1; k < count && buffer.alike; ++k)
                    buffer.alike = std::memcmp(first, first + size_t(k) * valueRowBytes, valueRowBytes) == 0;
                buffer.alikeRowBytes = valueRowBytes;
            }
            alike = buffer.alike;
        }
    }
    if (alike) {
        program->bindAlikeValuesProgram();
        // That program takes the values as uniforms, so both attribute loops below must pass them
        // over.
        carried = 0;
    }
    // The GL_ARRAY_BUFFER binding is not part of a vertex array, so the row buffer stays bound
    // here and the pointers set below refer to it.
    glState().bindVertexArray(indexed.vertexArray());
    // The rows are arrays of the mesh's vertex array for this draw only: a single draw of the
    // mesh reads them as the constant values the program's object setters give.
    for (uint32_t r = 0; r < 3; ++r) {
        f.glEnableVertexAttribArray(kModelRowsLocation + r);
        // The rows of a model start at bytes 0, 16 and 32 of its 48. The divisor of 1 moves on one
        // model for each instance, not for each vertex.
        f.glVertexAttribPointer(kModelRowsLocation + r, 4, GL_FLOAT, GL_FALSE, 48,
                                reinterpret_cast<const void*>(uintptr_t(16 * r)));
        f.glVertexAttribDivisor(kModelRowsLocation + r, 1);
    }
    // Values given once are read by every instance: the draw's instances all fall in the first
    // step of a divisor of count.
    size_t offset = modelBytes;
    for (uint32_t v = 0; v < kInstanceValueCount; ++v) {
        // Values lie in the order of their bits, 16 bytes for each carried one and no gap for the
        // others. With bits 0 and 2 set, value 0 starts at modelBytes and value 2 at modelBytes +
        // 16.
        if ((carried & (1u << v)) == 0) continue;
        const uint32_t location = program->instanceValueLocation(v);
        f.glEnableVertexAttribArray(location);
        f.glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, GLsizei(valueRowBytes),
                                reinterpret_cast<const void*>(uintptr_t(offset)));
        f.glVertexAttribDivisor(location, rows.valuesAlike ? count : 1);
        offset += 16;
    }
    // The pointers already set keep their buffer. The immediate draws pass client addresses, which
    // GL accepts only with no array buffer bound.
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The indices come from the element buffer kept by the vertex array, so the null pointer is an
    // offset of 0 into it.
    f.glDrawElementsInstanced(GL_TRIANGLES, GLsizei(indexed.indexCount()), GL_UNSIGNED_INT, nullptr, GLsizei(count));
    for (uint32_t r = 0; r < 3; ++r) f.glDisableVertexAttribArray(kModelRowsLocation + r);
    for (uint32_t v = 0; v < kInstanceValueCount; ++v)
        if ((carried & (1u << v)) != 0) {
            const uint32_t location = program->instanceValueLocation(v);
            f.glDisableVertexAttribArray(location);
            // Back to a plain array, as the other draws of this vertex array expect.
            f.glVertexAttribDivisor(location, 0);
        }
    // Puts back the program that the caller had bound, so that later draws and uniforms go to it
    // again.
    if (alike) program->bind();
    return true;
}

void GLRenderer::drawSkinnedMesh(RendererMesh& mesh, const Matrix44* bones, int32_t count) {
    switch (mesh.getSkinningKind()) {
        case MeshKindHardwareSkinned: static_cast<GLHwSkinnedMesh&>(mesh).drawSkinned(bones, count); return;
        case MeshKindSoftwareSkinned: static_cast<GLSwSkinnedMesh&>(mesh).drawSkinned(bones, count); return;
        // A skinned-mesh component whose mesh has no bone channels holds an indexed mesh: drawn
        // as it is.
        default: drawMesh(mesh); return;
    }
}

// Turns a position into shadow map coordinates and depth at once: the clip range -1 to 1 becomes 0
// to 1, so -1 gives 0, 0 gives 0.5 and 1 gives 1.
void GLRenderer::setShadowMatrix(int32_t index, const Viewport& viewport) {
    if (index < 0 || uint32_t(index) >= kShadowMatrixCount) fatal(kModule, "Invalid shadow matrix: %d", index);
    // Scales x, y and z by 0.5, then adds 0.5.
    static const Matrix44 kBias{{0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f,
                                 0.5f, 1.0f}};
    // The bias stands on the left so that it acts after the projection. Its 0.5 offsets are
    // multiplied by w, so the range is still right after the division by w.
    shadowMatrices_[index] = kBias * viewport.viewProjection;
    nextViewGeneration();
}

// The texture has no image yet; uploadLevels supplies the description and the levels.
RendererTexture* GLRenderer::createLevelTexture() {
    return new GLTexture();
}

// Makes its GL calls at once instead of queueing them, so the context must be current on the
// calling thread. The texture must be a GLTexture, as the cast is not checked. create comes first
// because the levels need a texture to go into.
void GLRenderer::uploadLevels(RendererTexture& texture, const TextureDescription& description,
                              const TextureLevelUpload* levels, uint32_t count) {
    auto& glTexture = static_cast<GLTexture&>(texture);
    glTexture.create(description);
    uploadTextureLevels(glTexture, levels, count);
    glTexture.unbind();
}

}  // namespace vell
