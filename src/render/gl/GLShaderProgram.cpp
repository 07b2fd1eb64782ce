/*
 * Turns shader texts, from part files or from memory, into linked GL programs and feeds them their
 * uniforms, holding back values GL already has. A build first tries the stages rewritten to take
 * colour and light values per instance, then rewritten to derive their matrices from model row
 * attributes, and last the stages as written. Linking fills the tables of entries, locations and
 * declared bits that the later uploads walk. The setters write to GL's current program, so bind
 * must come before them. What counts as already sent holds only for one epoch of the state cache,
 * and for the matrices only for one view generation.
 */
#include "render/gl/GLShaderProgram.h"

#include "core/CString.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FileStream.h"
#include "core/Log.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector2.h"
#include "render/Viewport.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLRenderer.h"
#include "render/gl/GLShaderUtils.h"
#include "render/gl/GLStateCache.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vell {

namespace {

// One built-in uniform: the name looked up after linking, and the scope that decides which range
// and which upload path it falls under.
struct BuiltInUniform {
    const char* name;
    int32_t scope;
};

// Indexed by uniform id, so the rows must stand in the order of the Uniform constants. The scopes
// must also stay in three unbroken runs, view, object, material: link records each as a first
// entry and a count, and wrote tells them apart by comparing ids.
const BuiltInUniform kBuiltInUniforms[kBuiltInUniformCount] = {
    {"u_ambientColor", UniformScopeView},       {"u_groundColor", UniformScopeView},
    {"u_horizonColor", UniformScopeView},       {"u_skyColor", UniformScopeView},
    {"u_sunColor", UniformScopeView},           {"u_fogColor", UniformScopeView},
    {"u_layerFogParams", UniformScopeView},     {"u_distanceFogParams", UniformScopeView},
    {"u_skyDir", UniformScopeView},             {"u_viewSkyDir", UniformScopeView},
    {"u_sunDir", UniformScopeView},             {"u_viewSunDir", UniformScopeView},
    {"u_viewMatrix", UniformScopeView},         {"u_normalViewMatrix", UniformScopeView},
    {"u_projMatrix", UniformScopeView},         {"u_viewProjMatrix", UniformScopeView},
    {"u_normalViewProjMatrix", UniformScopeView}, {"u_eyePosition", UniformScopeView},
    {"u_screenSize", UniformScopeView},         {"u_matrix2D", UniformScopeObject},
    {"u_modelMatrix", UniformScopeObject},      {"u_normalModelMatrix", UniformScopeObject},
    {"u_modelViewMatrix", UniformScopeObject},  {"u_normalModelViewMatrix", UniformScopeObject},
    {"u_mvpMatrix", UniformScopeObject},        {"u_shadow0MVP", UniformScopeObject},
    {"u_shadow1MVP", UniformScopeObject},       {"u_shadow2MVP", UniformScopeObject},
    {"u_shadow3MVP", UniformScopeObject},       {"u_color", UniformScopeMaterial},
    {"u_unitTimeCycle", UniformScopeMaterial},  {"u_radianTimeCycle", UniformScopeMaterial},
    {"u_animPhase", UniformScopeMaterial},      {"u_radianAnimPhase", UniformScopeMaterial},
    {"u_dirLight0", UniformScopeMaterial},      {"u_dirLightColor0", UniformScopeMaterial},
    {"u_omniLight0", UniformScopeMaterial},     {"u_omniLightColor0", UniformScopeMaterial},
    {"u_omniLight1", UniformScopeMaterial},     {"u_omniLightColor1", UniformScopeMaterial},
};

// The position in this table is the attribute location: link binds name i to location i, which
// puts aM0, aM1 and aM2 at 11, 12 and 13. setModelRows writes three locations running from
// kModelRowsLocation, so the three row names must stay together and in order.
const char* const kAttributeNames[kVertexAttributeCount] = {"aV",  "aN",  "aT",  "aUV", "aC",  "aC1", "aUV0",
                                                            "aUV1", "aSA", "aSB", "aSC", "aM0", "aM1", "aM2"};

// The field of MaterialUniforms a per-material uniform takes; 0 for the directional light's,
// which take none.
uint32_t materialValueOf(int32_t id) {
    // Uniforms fed from the same field share a bit, so the mask link gathers tells which fields a
    // program reads, not which uniforms it declares.
    switch (id) {
        case UniformColor: return MaterialValueColour;
        case UniformUnitTimeCycle:
        case UniformRadianTimeCycle: return MaterialValueTime;
        case UniformAnimPhase:
        case UniformRadianAnimPhase: return MaterialValuePhase;
        case UniformOmniLight0:
        case UniformOmniLightColor0: return MaterialValueLight0;
        case UniformOmniLight1:
        case UniformOmniLightColor1: return MaterialValueLight1;
        default: return 0;
    }
}

// The per-object uniforms derived from the model matrix: all but u_matrix2D.
constexpr uint32_t kModelDerivedBits = ((1u << kPerObjectUniformCount) - 1) & ~1u;

// Rows 0 to 2 of the model matrix as the constant values of the row attributes.
void setModelRows(const Matrix44& m) {
    // The matrix is stored by columns, so a row takes every fourth element. A translation of (5,
    // 6, 7) sits in m[12], m[13] and m[14] and ends up as the fourth component of the three rows.
    const float rows[12] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]};
    // Constant attribute values belong to the context and not to a program, so they cannot be
    // covered by this class's record of sent values and are written on every call.
    for (uint32_t r = 0; r < 3; ++r) gl().glVertexAttrib4fv(kModelRowsLocation + r, rows + 4 * r);
}

const float kPi = 3.14159265358979323846f;

// Rows 0 to 2 of a matrix as three vec4.
void uploadRows3x4(GLint location, const Matrix44& m) {
    // The fourth row is not sent, which loses nothing as long as it is 0, 0, 0, 1, as in an affine
    // transform.
    const float rows[12] = {m[0], m[4], m[8],  m[12], m[1], m[5], m[9],  m[13],
                            m[2], m[6], m[10], m[14]};
    gl().glUniform4fv(location, 3, rows);
}

// The three rows of a 3 × 3 matrix as three vec3.
void uploadRows3x3(GLint location, const Matrix33& m) {
    // Storage is by columns here too, so row 0 is made of elements 0, 3 and 6.
    const float rows[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    gl().glUniform3fv(location, 3, rows);
}

void uploadVector3(GLint location, const Vector3& v) {
    gl().glUniform3f(location, v.x, v.y, v.z);
}

// Bitwise equality, all four columns at once: the translation, where most moving objects
// differ, is not left to the end as a byte-by-byte compare would.
bool sameBits(const Matrix44& a, const Matrix44& b) {
    using Bits = uint64_t __attribute__((vector_size(16)));
    // Collects the differing bits of the four columns without an early exit. Being bitwise, the
    // test takes 0.0 and -0.0 as different, which costs one needless upload, and a NaN as equal to
    // the same NaN.
    Bits diff{};
    for (int column = 0; column < 4; ++column) {
        Bits x, y;
        // Copied through memcpy because a float array need not have the 16-byte alignment of the
        // vector type.
        std::memcpy(&x, a.m + 4 * column, sizeof x);
        std::memcpy(&y, b.m + 4 * column, sizeof y);
        diff |= x ^ y;
    }
    return (diff[0] | diff[1]) == 0;
}

void uploadMatrix4(GLint location, const Matrix44& m) {
    gl().glUniformMatrix4fv(location, 1, GL_FALSE, m.m);
}

float clampColour(float value) {
    // Limits one light colour component: 3.5 becomes 2, while a negative light of -1 passes
    // unchanged.
    return std::clamp(value, -2.0f, 2.0f);
}

// The file of one part as reports name it: "GLShaders/Box.frag".
std::string partFile(const char* part, const char* extension) {
    // A null part counts as an empty name, giving "GLShaders/.frag", so the caller gets a failed
    // read with a name to report rather than a crash.
    return std::string("GLShaders/") + (part != nullptr ? part : "") + extension;
}

// Every stage text of a description, read whole, with the parts' files; the streams keep the
// bytes alive.
struct StageFiles {
    // Owns the bytes that texts points into, so this struct must outlive every compile that uses
    // the texts.
    std::unique_ptr<FileStream> streams[kMaxShaderParts];
    // An entry stays null when its part could not be read; names is filled even then.
    const char* texts[kMaxShaderParts] = {};
    int32_t lengths[kMaxShaderParts] = {};
    std::string names[kMaxShaderParts];
    int32_t count = 0;

    // Joined as reports name them: "GLShaders/Common.frag + GLShaders/Box.frag".
    std::string joinedNames() const {
        std::string joined;
        for (int32_t i = 0; i < count; ++i) joined += (i > 0 ? " + " : "") + names[i];
        return joined;
    }
};

// Compiles without reporting: 0 when the texts do not compile.
uint32_t compileQuietly(int32_t count, const char* const* texts, const int32_t* lengths, uint32_t type) {
    // Used for the rewritten stages, whose failure is no error because another form is tried next.
    // The caller owns the shader returned and has to delete it.
    const GLFunctions& f = gl();
    GLuint shader = f.glCreateShader(type);
    if (shader == 0) return 0;
    f.glShaderSource(shader, count, texts, lengths);
    f.glCompileShader(shader);
    if (isCompiled(shader)) return shader;
    deleteShader(shader);
    return 0;
}

// Reads every part of one stage; false when any part cannot be read, each reported after owner.
bool readStage(const Environment* environment, const char* const* parts, uint32_t count, const char* extension,
               const std::string& owner, const char* stage, StageFiles& files) {
    // A part that fails does not end the loop, so one build reports all the unreadable parts of
    // this stage together.
    bool complete = true;
    // Parts beyond kMaxShaderParts are dropped, since the arrays in StageFiles hold no more.
    files.count = int32_t(std::min(count, kMaxShaderParts));
    for (int32_t i = 0; i < files.count; ++i) {
        files.names[i] = partFile(parts[i], extension);
        // Without an environment no file can be opened, and each part is reported as unreadable.
        std::unique_ptr<FileStream> stream =
            environment != nullptr ? environment->openFile(environment->resolvePath(FilePath(files.names[i])))
                                   : nullptr;
        if (!stream) {
            log("GLShaderProgram", LogError, "%s%s shader %s cannot be read", owner.c_str(), stage,
                files.names[i].c_str());
            complete = false;
            continue;
        }
        files.texts[i] = reinterpret_cast<const char*>(stream->data());
        // The length goes along with the text, so the file's bytes need no terminating zero.
        files.lengths[i] = int32_t(stream->size());
        // Moving the pointer leaves the stream object where it is, so the text address taken above
        // stays good.
        files.streams[i] = std::move(stream);
    }
    return complete;
}

}  // namespace

// An id outside the table gives an empty name, so callers may pass unchecked ids; the sign is
// tested before the cast to unsigned.
const char* builtInUniformName(int32_t id) {
    return id >= 0 && uint32_t(id) < kBuiltInUniformCount ? kBuiltInUniforms[id].name : "";
}

// Gives -1 for an id outside the table, which is none of the scopes used there.
int32_t builtInUniformScope(int32_t id) {
    return id >= 0 && uint32_t(id) < kBuiltInUniformCount ? kBuiltInUniforms[id].scope : -1;
}

// The inverse of the binding done in link; a location past the table gives an empty name.
const char* vertexAttributeName(uint32_t location) {
    return location < kVertexAttributeCount ? kAttributeNames[location] : "";
}

GLShaderProgram::GLShaderProgram(GLRenderer* renderer) : renderer_(renderer) {}

// Owns an untaken rebuild, the program for alike values and the GL program itself.
GLShaderProgram::~GLShaderProgram() {
    delete rebuilt_;
    delete alike_;
    if (program_ == 0) return;
    // GL may give the number of a deleted program to a new one. If the state cache still held it,
    // making that new program current could be taken for a repeat and skipped.
    glState().forgetProgram(program_);
    gl().glDeleteProgram(program_);
}

// Drops the record of sent values once the state cache has moved to another epoch. It has to run
// before any test of a sent flag, as the flags say nothing about GL's state in a later epoch.
void GLShaderProgram::syncEpoch() {
    const uint32_t epoch = glState().epoch();
    if (epoch_ == epoch) return;
    forgetSent();
    epoch_ = epoch;
}

void GLShaderProgram::forgetSent() {
    // Zero stands for no view sent: uploadView compares this with the renderer's view generation.
    viewSent_ = 0;
    modelSent_ = objectSent_ = false;
    matrix2DSent_ = false;
    materialSent_ = 0;
    // Emptying the count is enough, because entries past it are not read.
    intCount_ = 0;
}

// Called by the plain setters, which take a bare location and may hit a uniform this class tracks.
// Forgetting the recorded value makes the next tracked upload send its own again; otherwise it
// would compare equal and leave the setter's value in place.
void GLShaderProgram::wrote(int32_t location) {
    if (location == -1) return;
    for (uint32_t i = 0; i < entryCount_; ++i) {
        if (entries_[i].location != location) continue;
        const int32_t id = entries_[i].id;
        // Ids run view, object, material, so comparisons find the scope. View and model uniforms
        // share one flag per group, so writing one of them makes the whole group go out again;
        // material uniforms have a bit each, numbered by entry and not by id.
        if (id < UniformMatrix2D)
            viewSent_ = 0;
        else if (id == UniformMatrix2D)
            matrix2DSent_ = false;
        else if (id < UniformColor)
            modelSent_ = objectSent_ = false;
        else
            materialSent_ &= ~(uint64_t{1} << i);
        return;
    }
    for (uint32_t i = 0; i < intCount_; ++i)
        if (ints_[i].location == location) {
            // The order of the list does not matter, so the last entry fills the gap: removing A
            // from A, B, C leaves C, B.
            ints_[i] = ints_[--intCount_];
            return;
        }
}

// Expects an object that holds no program yet, because build creates a new one in program_. A
// program already in use is replaced through prepareRebuild and finishRebuild.
bool GLShaderProgram::load(const ShaderProgramDesc& description) {
    // Reports name the files and what the program would have drawn.
    const std::string owner = description.source != nullptr
                                  ? std::string("Draw style ") + description.source + " is not drawn: "
                                  : std::string("Shader program not made: ");
    return build(description, owner);
}

// First half of a reload: builds a second program beside this one, which goes on drawing unchanged
// whether or not the build succeeds. A null description rebuilds from the part names kept by
// build. It refuses when those names are not complete, and the result waits in rebuilt_ for
// finishRebuild.
bool GLShaderProgram::prepareRebuild(const ShaderProgramDesc* description) {
    if (!fromFiles_) return false;
    // A rebuild prepared earlier and not taken would be leaked when rebuilt_ is set again.
    finishRebuild(false);
    ShaderProgramDesc own;
    if (description == nullptr) {
        // These pointers lead into this object's own name arrays, so the description serves only
        // for the length of this call.
        own.source = source_[0] != '\0' ? source_ : nullptr;
        own.vertexPartCount = vertexPartCount_;
        own.fragmentPartCount = fragmentPartCount_;
        for (uint32_t i = 0; i < vertexPartCount_; ++i) own.vertexParts[i] = vertexParts_[i];
        for (uint32_t i = 0; i < fragmentPartCount_; ++i) own.fragmentParts[i] = fragmentParts_[i];
        description = &own;
    }
    const std::string owner = description->source != nullptr
                                  ? std::string("Draw style ") + description->source + " keeps its last good program: "
                                  : std::string("Shader program keeps its last good version: ");
    auto* fresh = new GLShaderProgram(renderer_);
    // Deleting the failed object also deletes the GL program it had created.
    if (!fresh->build(*description, owner)) {
        delete fresh;
        return false;
    }
    rebuilt_ = fresh;
    return true;
}

// Second half of a reload: takes over the prepared program or throws it away. Without a prepared
// one it does nothing. The object keeps its address, so pointers held to this program stay good
// after the exchange.
void GLShaderProgram::finishRebuild(bool take) {
    GLShaderProgram* fresh = rebuilt_;
    // Cleared first, so that the pointer is gone whichever way the function leaves.
    rebuilt_ = nullptr;
    if (fresh == nullptr) return;
    if (take) {
        // The next bind makes the new program current.
        if (renderer_->currentProgram() == this) renderer_->clearCurrentProgram();
        // The assignment below copies every member, program name and owned pointers included, so
        // the old ones have to be saved before it.
        const uint32_t old = program_;
        GLShaderProgram* oldAlike = alike_;
        *this = *fresh;
        // After the copy both objects name the same new program. Giving the old program and its
        // companion to the fresh object leaves one owner for each, and the delete below then frees
        // the old pair rather than the new.
        fresh->program_ = old;
        fresh->alike_ = oldAlike;
    }
    delete fresh;
}

// Tells whether a changed file concerns this program. The name must be spelled exactly as reports
// have it, "GLShaders/Box.frag", with the extension deciding which stage is searched.
bool GLShaderProgram::readsFile(const char* file) const {
    if (!fromFiles_ || file == nullptr) return false;
    const std::string name = file;
    for (uint32_t i = 0; i < vertexPartCount_; ++i)
        if (name == partFile(vertexParts_[i], ".vert")) return true;
    for (uint32_t i = 0; i < fragmentPartCount_; ++i)
        if (name == partFile(fragmentParts_[i], ".frag")) return true;
    return false;
}

// Keeps the part names for later rebuilds, reads the files, then tries the three forms of the
// program in order of preference. Only the last, the stages as written, reports compile and link
// errors, with the owner text in front. On failure program_ still holds a GL program, which the
// destructor frees.
bool GLShaderProgram::build(const ShaderProgramDesc& description, const std::string& owner) {
    // A name that does not fit (no draw style or path makes one) leaves nothing to rebuild from.
    bool fits = copyBounded(source_, description.source != nullptr ? description.source : "", kSourceSize).complete;
    vertexPartCount_ = std::min(description.vertexPartCount, kMaxShaderParts);
    fragmentPartCount_ = std::min(description.fragmentPartCount, kMaxShaderParts);
    // The copy stands before && fits, so each name is still copied after an earlier one proved too
    // long.
    for (uint32_t i = 0; i < vertexPartCount_; ++i)
        fits = copyBounded(vertexParts_[i], description.vertexParts[i] != nullptr ? description.vertexParts[i] : "",
                           kPartNameSize).complete && fits;
    for (uint32_t i = 0; i < fragmentPartCount_; ++i)
        fits = copyBounded(fragmentParts_[i],
                           description.fragmentParts[i] != nullptr ? description.fragmentParts[i] : "",
                           kPartNameSize).complete && fits;
    fromFiles_ = fits;
    // Has to exist before the link attempts, which attach their shaders to program_.
    program_ = gl().glCreateProgram();
    const Environment* environment =
        renderer_->coreContext() != nullptr ? renderer_->coreContext()->environment() : nullptr;
    StageFiles vertexFiles;
    StageFiles fragmentFiles;
    // When a vertex part is unreadable the fragment parts are not tried, so a report of missing
    // files may cover the vertex stage alone.
    bool read = readStage(environment, description.vertexParts, description.vertexPartCount, ".vert", owner,
                          "vertex", vertexFiles);
    if (read)
        read = readStage(environment, description.fragmentParts, description.fragmentPartCount, ".frag", owner,
                         "fragment", fragmentFiles);
    if (!read) return false;

    // Both attempts hand back an empty program on failure, with nothing attached, so each next
    // form can use program_ directly.
    if (linkInstanceValues(vertexFiles.count, vertexFiles.texts, vertexFiles.lengths, fragmentFiles.count,
                           fragmentFiles.texts, fragmentFiles.lengths))
        return true;
    if (linkModelRows(vertexFiles.count, vertexFiles.texts, vertexFiles.lengths, fragmentFiles.count,
                      fragmentFiles.texts, fragmentFiles.lengths))
        return true;

    const std::string vertexNames = vertexFiles.joinedNames();
    const std::string fragmentNames = fragmentFiles.joinedNames();
    uint32_t vertex = compileShaderSources(vertexFiles.count, vertexFiles.texts, vertexFiles.lengths, GL_VERTEX_SHADER,
                                           (owner + "vertex shader " + vertexNames).c_str(), vertexFiles.names);
    uint32_t fragment =
        compileShaderSources(fragmentFiles.count, fragmentFiles.texts, fragmentFiles.lengths, GL_FRAGMENT_SHADER,
                             (owner + "fragment shader " + fragmentNames).c_str(), fragmentFiles.names);
    bool linked = false;
    // A stage that does not compile was reported; linking would only report it again.
    if (vertex != 0 && fragment != 0 && isCompiled(vertex) && isCompiled(fragment)) {
        gl().glAttachShader(program_, vertex);
        gl().glAttachShader(program_, fragment);
        linked = link((owner + vertexNames + " and " + fragmentNames).c_str());
    }
    // The linked program keeps what it needs; the shader objects go with it.
    deleteShader(vertex);
    deleteShader(fragment);
    return linked;
}

// Builds from texts in memory by the same three attempts as build, but keeps no part names to
// rebuild from. Both texts must be non-null and end with a zero, since their lengths are measured
// here.
bool GLShaderProgram::linkSources(const char* vertexText, const char* fragmentText) {
    program_ = gl().glCreateProgram();
    const int32_t vertexLength = int32_t(std::strlen(vertexText));
    const int32_t fragmentLength = int32_t(std::strlen(fragmentText));
    if (linkInstanceValues(1, &vertexText, &vertexLength, 1, &fragmentText, &fragmentLength)) return true;
    if (linkModelRows(1, &vertexText, &vertexLength, 1, &fragmentText, &fragmentLength)) return true;
    const uint32_t vertex = compileShader(vertexText, vertexLength, GL_VERTEX_SHADER, "The given vertex shader");
    const uint32_t fragment =
        compileShader(fragmentText, fragmentLength, GL_FRAGMENT_SHADER, "The given fragment shader");
    bool linked = false;
    if (vertex != 0 && fragment != 0 && isCompiled(vertex) && isCompiled(fragment)) {
        gl().glAttachShader(program_, vertex);
        gl().glAttachShader(program_, fragment);
        linked = link("The given shaders");
    }
    deleteShader(vertex);
    deleteShader(fragment);
    return linked;
}

// Tries the program with a vertex stage that composes its matrices from the model row attributes.
// It is silent, because failing only means the caller moves on. It expects an empty program in
// program_ and leaves an empty one there when it returns false.
bool GLShaderProgram::linkModelRows(int32_t vertexCount, const char* const* vertexTexts,
                                    const int32_t* vertexLengths, int32_t fragmentCount,
                                    const char* const* fragmentTexts, const int32_t* fragmentLengths) {
    ModelRowsSource rows;
    if (!rewriteForModelRows(vertexCount, vertexTexts, vertexLengths, fragmentCount, fragmentTexts, fragmentLengths,
                             rows))
        return false;
    std::vector<const char*> texts;
    std::vector<int32_t> lengths;
    // The pointers lead into the strings held by rows, which must therefore live until the shaders
    // have been compiled.
    for (const std::string& text : rows.texts) {
        texts.push_back(text.data());
        lengths.push_back(int32_t(text.size()));
    }
    const uint32_t vertex = compileQuietly(int32_t(texts.size()), texts.data(), lengths.data(), GL_VERTEX_SHADER);
    // The fragment stage is used as given; compiling it is pointless once the vertex stage has
    // failed.
    const uint32_t fragment =
        vertex != 0 ? compileQuietly(fragmentCount, fragmentTexts, fragmentLengths, GL_FRAGMENT_SHADER) : 0;
    bool linked = false;
    if (vertex != 0 && fragment != 0) {
        gl().glAttachShader(program_, vertex);
        gl().glAttachShader(program_, fragment);
        // Has to be set before linking, because link looks up the view matrices of a rewritten
        // stage only when this is nonzero.
        rowDerived_ = rows.derived;
        linked = link("", true);
        if (!linked) rowDerived_ = 0;
    }
    deleteShader(vertex);
    deleteShader(fragment);
    if (!linked) {
        // What was attached goes with the program; the stages as written start afresh.
        gl().glDeleteProgram(program_);
        program_ = gl().glCreateProgram();
    }
    return linked;
}

// Tries the program with its colour and light values turned into vertex attributes, so that
// instances in one draw can differ in them. The result is kept only if it then draws instanced.
// Otherwise program_ is left empty, the instance fields are cleared, and the caller goes on with
// the next form.
bool GLShaderProgram::linkInstanceValues(int32_t vertexCount, const char* const* vertexTexts,
                                         const int32_t* vertexLengths, int32_t fragmentCount,
                                         const char* const* fragmentTexts, const int32_t* fragmentLengths) {
    // Asked once and kept for the life of the process, so the first call needs a current context
    // and later ones reuse its answer.
    static const GLint maxAttributes = [] {
        GLint n = 0;
        gl().glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &n);
        return n;
    }();
    // Follows the convention of glShaderSource: a missing length array or a negative length means
    // the text ends with a zero.
    auto join = [](int32_t count, const char* const* texts, const int32_t* lengths) {
        std::string out;
        for (int32_t i = 0; i < count; ++i)
            if (texts[i] != nullptr)
                out.append(texts[i], lengths != nullptr && lengths[i] >= 0 ? size_t(lengths[i]) : std::strlen(texts[i]));
        return out;
    };
    // Each stage becomes one string, so the searches and the rewriting below see all its parts at
    // once.
    const std::string vertexText = join(vertexCount, vertexTexts, vertexLengths);
    const std::string fragmentText = join(fragmentCount, fragmentTexts, fragmentLengths);
    // Only a program that reads the model rows, or whose matrices derive from them, draws
    // instanced.
    const bool readsRows = vertexText.find("aM0") != std::string::npos ||
                           vertexText.find("aM1") != std::string::npos || vertexText.find("aM2") != std::string::npos;
    // Only a program that reads the rows itself: one whose matrices are derived from them keeps its
    // per-material uniforms as uniforms, which the engine's own programs set by name.
    if (!readsRows) return false;
    // The search for the row names accepts any substring, a longer word or a comment included. It
    // is only a cheap filter; drawsInstanced decides after linking, from what the program really
    // reads.
    InstanceValuesSource values;
    if (!rewriteForInstanceValues(vertexText, fragmentText, values)) return false;
    // A location for each value among those the device has and the program's own attributes leave.
    auto declares = [&](const char* name) {
        // Looks for the name as a whole word. With aUV the text "aUV0" does not count, because a
        // digit follows, but "aUV;" does. A mention in a comment counts as well, which merely
        // gives up a usable location.
        const size_t length = std::strlen(name);
        for (size_t at = vertexText.find(name); at != std::string::npos; at = vertexText.find(name, at + 1)) {
            const bool startsWord = at == 0 || !(std::isalnum(static_cast<unsigned char>(vertexText[at - 1])) ||
                                                 vertexText[at - 1] == '_');
            // A name at the very end of the text is treated as if a space followed it.
            const char after = at + length < vertexText.size() ? vertexText[at + length] : ' ';
            if (startsWord && !(std::isalnum(static_cast<unsigned char>(after)) || after == '_')) return true;
        }
        return false;
    };
    // Runs on through the location table across all the values, so no location is given out twice.
    uint32_t next = 0;
    for (uint32_t v = 0; v < InstanceValueNameCount; ++v) {
        if ((values.carried & (1u << v)) == 0) continue;
        for (;; ++next) {
            // With no location left for a value the attempt is dropped whole. instanceCarried_ has
            // not been set by then, so later links bind none of the locations handed out so far.
            if (next == sizeof kInstanceValueLocations / sizeof kInstanceValueLocations[0]) return false;
            const uint32_t location = kInstanceValueLocations[next];
            // Locations past the engine's own attributes need only exist on the device. One within
            // their range is also refused when the vertex text names the attribute that belongs
            // there, since link would bind both to the same location.
            if (GLint(location) < maxAttributes && (location >= kVertexAttributeCount || !declares(kAttributeNames[location])))
                break;
        }
        instanceLocations_[v] = kInstanceValueLocations[next++];
    }
    const char* vertex = values.vertex.c_str();
    const char* fragment = values.fragment.c_str();
    const int32_t vertexLength = int32_t(values.vertex.size());
    const int32_t fragmentLength = int32_t(values.fragment.size());
    // Must be set before linking: link binds the value attributes and fills the instance fields
    // from this mask.
    instanceCarried_ = values.carried;
    bool linked = linkModelRows(1, &vertex, &vertexLength, 1, &fragment, &fragmentLength);
    if (!linked && readsRows) {
        // Reached when the model row rewriting does not apply or does not link; the stages with
        // instance values are then tried without it.
        const uint32_t v = compileQuietly(1, &vertex, &vertexLength, GL_VERTEX_SHADER);
        const uint32_t f = v != 0 ? compileQuietly(1, &fragment, &fragmentLength, GL_FRAGMENT_SHADER) : 0;
        if (v != 0 && f != 0) {
            gl().glAttachShader(program_, v);
            gl().glAttachShader(program_, f);
            linked = link("", true);
        }
        deleteShader(v);
        deleteShader(f);
        if (!linked) {
            gl().glDeleteProgram(program_);
            program_ = gl().glCreateProgram();
        }
    }
    if (linked && drawsInstanced()) {
        // The companion is made from the texts as given and not from the rewritten ones, so there
        // the values remain uniforms.
        buildAlikeValuesProgram(vertexCount, vertexTexts, vertexLengths, fragmentCount, fragmentTexts, fragmentLengths);
        return true;
    }
    // A program that links so but does not draw instanced gains nothing: built again as written.
    if (linked) {
        gl().glDeleteProgram(program_);
        program_ = gl().glCreateProgram();
        rowDerived_ = 0;
    }
    // Cleared so that the links that follow do not bind value attributes, and so that
    // setMaterialUniforms does not write them for a program that lacks them.
    instanceCarried_ = 0;
    instanceRead_ = 0;
    instanceAttributes_ = 0;
    return false;
}

namespace {

// The uniform types a program for alike values takes over from its instanced program.
bool copiedType(GLenum type) {
    // Must agree with bindAlikeValuesProgram, whose last case sends whatever is left as a 4 × 4
    // matrix: a type added here needs its own case there.
    switch (type) {
        case GL_FLOAT:
        case GL_FLOAT_VEC2:
        case GL_FLOAT_VEC3:
        case GL_FLOAT_VEC4:
        case GL_FLOAT_MAT3:
        case GL_FLOAT_MAT4:
        case GL_INT:
        case GL_BOOL:
        case GL_SAMPLER_2D:
        case GL_SAMPLER_CUBE:
        case GL_SAMPLER_2D_SHADOW: return true;
        default: return false;
    }
}

// A name the engine sets itself on every program that declares it.
bool engineUniform(const std::string& name) {
    // These reach the companion through its own bind, setMaterialUniforms and matrix calls, so
    // copying them would be wasted work and could overwrite fresher values.
    for (const BuiltInUniform& u : kBuiltInUniforms)
        if (name == u.name) return true;
    for (uint32_t view = 0; view < ModelRowsViewCount; ++view)
        if (name == modelRowsViewName(view)) return true;
    return name == "u_boneMatrices";
}

}  // namespace

// Builds a companion in which colour and lights stay uniforms, and lists the other uniforms to
// carry over to it. It is optional: on any failure it is deleted without a report and this program
// is used alone. The list is made here once, so that binding the companion needs no name lookups.
void GLShaderProgram::buildAlikeValuesProgram(int32_t vertexCount, const char* const* vertexTexts,
                                              const int32_t* vertexLengths, int32_t fragmentCount,
                                              const char* const* fragmentTexts, const int32_t* fragmentLengths) {
    const GLFunctions& f = gl();
    auto* alike = new GLShaderProgram(renderer_);
    alike->program_ = f.glCreateProgram();
    bool linked = alike->linkModelRows(vertexCount, vertexTexts, vertexLengths, fragmentCount, fragmentTexts,
                                       fragmentLengths);
    if (!linked) {
        const uint32_t v = compileQuietly(vertexCount, vertexTexts, vertexLengths, GL_VERTEX_SHADER);
        const uint32_t g = v != 0 ? compileQuietly(fragmentCount, fragmentTexts, fragmentLengths, GL_FRAGMENT_SHADER) : 0;
        if (v != 0 && g != 0) {
            f.glAttachShader(alike->program_, v);
            f.glAttachShader(alike->program_, g);
            linked = alike->link("", true);
        }
        deleteShader(v);
        deleteShader(g);
    }
    // A companion that cannot draw instanced could not stand in for this program, so linking alone
    // is not enough.
    bool copies = linked && alike->drawsInstanced();
    copiedCount_ = 0;
    GLint active = 0;
    if (copies) f.glGetProgramiv(program_, GL_ACTIVE_UNIFORMS, &active);
    for (GLint i = 0; copies && i < active; ++i) {
        char name[128] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        f.glGetActiveUniform(program_, GLuint(i), GLsizei(sizeof name), &length, &size, &type, name);
        std::string base(name, size_t(std::max(length, 0)));
        // GL names an array by its first element. For "u_weights[0]" of size 4 this leaves
        // "u_weights", from which the loop below makes u_weights[0] to u_weights[3].
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.resize(base.size() - 3);
        if (engineUniform(base)) continue;
        // One uniform of a type that cannot be copied rules out the companion, which would
        // otherwise draw with that uniform unset.
        if (!copiedType(type)) copies = false;
        for (GLint k = 0; copies && k < size; ++k) {
            const std::string element = size > 1 ? base + "[" + std::to_string(k) + "]" : base;
            const GLint to = f.glGetUniformLocation(alike->program_, element.c_str());
            // The companion does not use this uniform, so there is nothing to copy.
            if (to == -1) continue;
            // A partial copy would draw wrongly, so a full table also gives the companion up.
            if (copiedCount_ == kMaxCopiedUniforms) {
                copies = false;
                break;
            }
            copied_[copiedCount_++] = CopiedUniform{f.glGetUniformLocation(program_, element.c_str()), to, type};
        }
    }
    if (!copies) {
        copiedCount_ = 0;
        delete alike;
        return;
    }
    alike_ = alike;
}

// Makes the companion current and brings it up to date: the view through bind, the material values
// last given to this program, then the listed uniforms. alike_ must not be null. Values are read
// back from GL because the float, vector and matrix setters keep no copy of what they write.
void GLShaderProgram::bindAlikeValuesProgram() {
    const GLFunctions& f = gl();
    // Has to come first: glUniform calls go to the current program, while glGetUniform names its
    // program and can read from this one although it is no longer bound.
    alike_->bind();
    alike_->setMaterialUniforms(alikeUniforms_);
    for (uint32_t i = 0; i < copiedCount_; ++i) {
        const CopiedUniform& u = copied_[i];
        if (u.type == GL_INT || u.type == GL_BOOL || u.type == GL_SAMPLER_2D || u.type == GL_SAMPLER_CUBE ||
            u.type == GL_SAMPLER_2D_SHADOW) {
            GLint value[16] = {};
            f.glGetUniformiv(program_, u.from, value);
            // Booleans and samplers are also set through the integer call; the copied integer
            // types have a single component each.
            f.glUniform1i(u.to, value[0]);
            continue;
        }
        // Room for a 4 × 4 matrix, the largest of the copied types.
        GLfloat value[16] = {};
        f.glGetUniformfv(program_, u.from, value);
        switch (u.type) {
            case GL_FLOAT: f.glUniform1f(u.to, value[0]); break;
            case GL_FLOAT_VEC2: f.glUniform2fv(u.to, 1, value); break;
            case GL_FLOAT_VEC3: f.glUniform3fv(u.to, 1, value); break;
            case GL_FLOAT_VEC4: f.glUniform4fv(u.to, 1, value); break;
            case GL_FLOAT_MAT3: f.glUniformMatrix3fv(u.to, 1, GL_FALSE, value); break;
            default: f.glUniformMatrix4fv(u.to, 1, GL_FALSE, value); break;
        }
    }
}

// Writes the values of one instance, four floats for each one carried, packed in the order of
// their numbers. A program carrying only the colour and the second light's position gets the
// colour in out[0] to out[3] and the light in out[4] to out[7]. The caller must provide room for
// all carried values.
void GLShaderProgram::putInstanceValues(const MaterialUniforms& m, float* out) const {
    const Matrix44& view = renderer_->getViewport().view;
    auto light = [&](const OmniLightUniform& l, float* to) {
        if (!l.present) {
            // An absent light still fills its slot, as the attribute is read regardless: position
            // and radius become zero, and its colour black.
            to[0] = to[1] = to[2] = to[3] = 0.0f;
            return;
        }
        // The position goes to eye space with w as 1, so the view's translation applies; the free
        // fourth component then carries the radius.
        const Vector4 eye = view * Vector4{l.position.x, l.position.y, l.position.z, 1.0f};
        to[0] = eye.x;
        to[1] = eye.y;
        to[2] = eye.z;
        to[3] = l.radius;
    };
    auto colour = [&](const OmniLightUniform& l, float* to) {
        to[0] = l.present ? clampColour(l.colour.x) : 0.0f;
        to[1] = l.present ? clampColour(l.colour.y) : 0.0f;
        to[2] = l.present ? clampColour(l.colour.z) : 0.0f;
        to[3] = 0.0f;
    };
    for (uint32_t v = 0; v < InstanceValueNameCount; ++v) {
        if ((instanceCarried_ & (1u << v)) == 0) continue;
        switch (v) {
            case InstanceValueColour:
                out[0] = m.colour.x;
                out[1] = m.colour.y;
                out[2] = m.colour.z;
                out[3] = m.colour.w;
                break;
            case InstanceValueLight0: light(m.light0, out); break;
            case InstanceValueLightColour0: colour(m.light0, out); break;
            case InstanceValueLight1: light(m.light1, out); break;
            default: colour(m.light1, out); break;
        }
        // Reached only for a carried value, so the ones left out take no space.
        out += 4;
    }
}

// Links two shaders that are already compiled, without trying any rewriting. The shaders are not
// deleted here and remain the caller's.
bool GLShaderProgram::linkShaders(uint32_t vertexShader, uint32_t fragmentShader) {
    program_ = gl().glCreateProgram();
    gl().glAttachShader(program_, vertexShader);
    gl().glAttachShader(program_, fragmentShader);
    return link("The built-in shaders");
}

// Links what is attached to program_ and then rebuilds every table that depends on the result.
// instanceCarried_, instanceLocations_ and rowDerived_ are inputs and must be set beforehand. When
// linking fails the tables are left as they were; quiet only suppresses the report.
bool GLShaderProgram::link(const char* name, bool quiet) {
    const GLFunctions& f = gl();
    // Bindings take effect at the next link, so they must all be made before it. Naming an
    // attribute the program lacks is harmless.
    for (uint32_t location = 0; location < kVertexAttributeCount; ++location)
        f.glBindAttribLocation(program_, location, kAttributeNames[location]);
    for (uint32_t v = 0; v < InstanceValueNameCount; ++v)
        if ((instanceCarried_ & (1u << v)) != 0)
            f.glBindAttribLocation(program_, instanceLocations_[v], instanceValueAttribute(v));
    f.glLinkProgram(program_);
    forgetSent();  // linking resets every uniform
    GLint status = GL_FALSE;
    f.glGetProgramiv(program_, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        if (!quiet) log("GLShaderProgram", LogError, "%s do not link: %s", name, programInfo(program_).c_str());
        return false;
    }
    // One entry for every declared built-in, so each scope's entries are contiguous, in id order.
    entryCount_ = 0;
    view_ = object_ = material_ = UniformRange{};
    materialRead_ = 0;
    viewDeclared_ = 0;
    objectDeclared_ = 0;
    for (int32_t id = 0; id < int32_t(kBuiltInUniformCount); ++id) {
        GLint location = f.glGetUniformLocation(program_, kBuiltInUniforms[id].name);
        // A uniform that is undeclared or that the linker dropped has no location and takes no
        // entry.
        if (location == -1) continue;
        UniformRange& range = kBuiltInUniforms[id].scope == UniformScopeView     ? view_
                              : kBuiltInUniforms[id].scope == UniformScopeObject ? object_
                                                                                 : material_;
        // For a program with u_sunColor, u_mvpMatrix and u_color the entries are 0, 1 and 2, and
        // each range starts at its own entry with a count of 1.
        if (range.count == 0) range.first = uint8_t(entryCount_);
        ++range.count;
        entries_[entryCount_++] = UniformEntry{id, location};
        if (kBuiltInUniforms[id].scope == UniformScopeView) {
            viewDeclared_ |= 1u << id;
            viewLocations_[id] = location;
        } else if (kBuiltInUniforms[id].scope == UniformScopeObject) {
            // Object bits count from u_matrix2D, which is bit 0; u_modelMatrix is bit 1 and
            // u_mvpMatrix bit 5. The view bits above use the id itself, which fits 32 bits because
            // the view uniforms come first.
            objectDeclared_ |= 1u << (id - UniformMatrix2D);
            objectLocations_[id - UniformMatrix2D] = location;
        } else {
            materialRead_ |= materialValueOf(id);
        }
    }
    rowViews_ = 0;
    // Only a stage rewritten for model rows has these uniforms; for other programs the mask stays
    // 0 and no lookup is made.
    for (uint32_t view = 0; rowDerived_ != 0 && view < ModelRowsViewCount; ++view) {
        rowViewLocations_[view] = f.glGetUniformLocation(program_, modelRowsViewName(view));
        if (rowViewLocations_[view] != -1) rowViews_ |= 1u << view;
    }
    instanceRead_ = 0;
    instanceAttributes_ = 0;
    for (uint32_t v = 0; v < InstanceValueNameCount; ++v) {
        if ((instanceCarried_ & (1u << v)) == 0) continue;
        ++instanceAttributes_;
        // Relies on the order of the value numbers: colour, then the first light's two values,
        // then the second light's.
        instanceRead_ |= v == InstanceValueColour ? MaterialValueColour
                         : v <= InstanceValueLightColour0 ? MaterialValueLight0
                                                          : MaterialValueLight1;
    }
    boneMatrices_ = f.glGetUniformLocation(program_, "u_boneMatrices");
    // Asks the linked program and not the text: an attribute that is declared but unused is
    // dropped by the linker and has no location.
    readsModelRows_ = f.glGetAttribLocation(program_, kAttributeNames[kModelRowsLocation]) != -1;
    return true;
}

// The order matters: the program must be current before uploadView writes to it, and the epoch
// must be checked before uploadView trusts viewSent_.
void GLShaderProgram::bind() {
    renderer_->setCurrentProgram(this);
    glState().useProgram(program_);
    syncEpoch();
    uploadView();
}

void GLShaderProgram::uploadView() {
    const GLFunctions& f = gl();
    // The per-view entries in id order, as straight-line code over the declared set: a program
    // pays one well-predicted test for each per-view uniform it does not declare. Nothing is
    // sent again while the view and environment are those already sent.
    const uint32_t declared = viewDeclared_;
    // One generation number stands for the view and its environment together, so any change to it
    // sends all the declared view uniforms again. The row view matrices are tested too, since a
    // rewritten stage may need them without declaring any built-in.
    if ((declared == 0 && rowViews_ == 0) || viewSent_ == renderer_->viewGeneration()) return;
    viewSent_ = renderer_->viewGeneration();
    const Viewport& viewport = renderer_->getViewport();
    if (rowViews_ != 0) {
        // What a rewritten stage composes its per-object matrices from.
        const int32_t* rowsAt = rowViewLocations_;
        auto uses = [this](uint32_t view) { return (rowViews_ & (1u << view)) != 0; };
        if (uses(ModelRowsViewMatrix)) uploadMatrix4(rowsAt[ModelRowsViewMatrix], viewport.view);
        if (uses(ModelRowsNormalView))
            f.glUniformMatrix3fv(rowsAt[ModelRowsNormalView], 1, GL_FALSE, viewport.viewRotation.m);
        if (uses(ModelRowsViewProjection)) uploadMatrix4(rowsAt[ModelRowsViewProjection], viewport.viewProjection);
        for (uint32_t s = 0; s < 4; ++s)
            if (uses(ModelRowsShadow0 + s))
                uploadMatrix4(rowsAt[ModelRowsShadow0 + s], renderer_->shadowMatrix(int32_t(s)));
    }
    const LayerEnvironment& environment = renderer_->getEnvironment();
    // Link stores locations only for declared ids, so an element may be read only after its bit
    // has been tested.
    const GLint* at = viewLocations_;
    auto has = [declared](int32_t id) { return (declared & (1u << id)) != 0; };
    if (has(UniformAmbientColor)) uploadVector3(at[UniformAmbientColor], environment.ambient);
    if (has(UniformGroundColor)) uploadVector3(at[UniformGroundColor], environment.ground);
    if (has(UniformHorizonColor)) uploadVector3(at[UniformHorizonColor], environment.horizon);
    if (has(UniformSkyColor)) uploadVector3(at[UniformSkyColor], environment.sky);
    if (has(UniformSunColor)) uploadVector3(at[UniformSunColor], environment.sun);
    if (has(UniformFogColor)) uploadVector3(at[UniformFogColor], environment.colour);
    if (has(UniformLayerFogParams))
        f.glUniform2f(at[UniformLayerFogParams], environment.layerFogStart, environment.layerFogRange);
    if (has(UniformDistanceFogParams))
        f.glUniform2f(at[UniformDistanceFogParams], environment.distanceFogStart, environment.distanceFogRange);
    if (has(UniformSkyDir)) uploadVector3(at[UniformSkyDir], environment.skyDirection);
    // Directions are turned by the rotation part alone, as the view's translation must not affect
    // them.
    if (has(UniformViewSkyDir)) uploadVector3(at[UniformViewSkyDir], viewport.viewRotation * environment.skyDirection);
    if (has(UniformSunDir)) uploadVector3(at[UniformSunDir], environment.sunDirection);
    if (has(UniformViewSunDir)) uploadVector3(at[UniformViewSunDir], viewport.viewRotation * environment.sunDirection);
    if (has(UniformViewMatrix)) uploadMatrix4(at[UniformViewMatrix], viewport.view);
    // Sent as three row vectors, unlike ModelRowsNormalView above, which takes the same rotation
    // as a real matrix uniform.
    if (has(UniformNormalViewMatrix)) uploadRows3x3(at[UniformNormalViewMatrix], viewport.viewRotation);
    if (has(UniformProjMatrix)) uploadMatrix4(at[UniformProjMatrix], viewport.projection);
    if (has(UniformViewProjMatrix)) uploadMatrix4(at[UniformViewProjMatrix], viewport.viewProjection);
    if (has(UniformNormalViewProjMatrix))
        uploadMatrix4(at[UniformNormalViewProjMatrix], viewport.rotationViewProjection);
    if (has(UniformEyePosition)) uploadVector3(at[UniformEyePosition], viewport.eyePosition);
    if (has(UniformScreenSize)) f.glUniform2f(at[UniformScreenSize], viewport.width, viewport.height);
}

// Sends the per-material values the program declares, each only when it differs from the last one
// sent, then sets the instance attributes. The program must be current.
void GLShaderProgram::setMaterialUniforms(const MaterialUniforms& m) {
    const GLFunctions& f = gl();
    // Kept for bindAlikeValuesProgram, which has to give the companion the same material later on.
    if (alike_ != nullptr) alikeUniforms_ = m;
    syncEpoch();
    const Viewport& viewport = renderer_->getViewport();
    // Reduced while still an integer, so that a long running time does not lose precision as a
    // float. A time of 81920 leaves 16384, giving a unit cycle of 0.25 and a radian cycle of about
    // 1.571.
    const float cycle = float(m.time % 65536);
    // Sends an entry's value unless it is the one sent last.
    auto send = [&](uint32_t i, uint32_t count, float x, float y = 0.0f, float z = 0.0f, float w = 0.0f) {
        // Unused components are zero, so all four can be compared whatever the uniform's size.
        const float value[4] = {x, y, z, w};
        const uint64_t bit = uint64_t{1} << i;
        if ((materialSent_ & bit) != 0 && std::memcmp(materialValues_[i], value, sizeof value) == 0) return;
        std::memcpy(materialValues_[i], value, sizeof value);
        materialSent_ |= bit;
        const GLint location = entries_[i].location;
        switch (count) {
            case 1: f.glUniform1f(location, x); break;
            case 3: f.glUniform3f(location, x, y, z); break;
            default: f.glUniform4f(location, x, y, z, w); break;
        }
    };
    for (uint32_t i = material_.first, end = material_.first + material_.count; i < end; ++i) {
        switch (entries_[i].id) {
            case UniformColor: send(i, 4, m.colour.x, m.colour.y, m.colour.z, m.colour.w); break;
            case UniformUnitTimeCycle: send(i, 1, cycle * (1.0f / 65536.0f)); break;
            case UniformRadianTimeCycle: send(i, 1, cycle * kPi * 2.0f * (1.0f / 65536.0f)); break;
            case UniformAnimPhase: send(i, 1, m.animationPhase); break;
            case UniformRadianAnimPhase: send(i, 1, m.animationPhase * kPi * 2.0f); break;
            // The directional light has no field in MaterialUniforms, so these uniforms keep
            // whatever was last set by location.
            case UniformDirLight0:
            case UniformDirLightColor0: break;
            case UniformOmniLight0:
            case UniformOmniLight1: {
                const OmniLightUniform& light = entries_[i].id == UniformOmniLight0 ? m.light0 : m.light1;
                // An absent light leaves its old position in place; its colour is sent as black
                // below.
                if (!light.present) break;
                // Depends on the view as well as on the light, yet needs no view check: send
                // compares the eye space result, so a moved camera sends it again.
                Vector4 eye = viewport.view * Vector4{light.position.x, light.position.y, light.position.z, 1.0f};
                send(i, 4, eye.x, eye.y, eye.z, light.radius);
                break;
            }
            case UniformOmniLightColor0:
            case UniformOmniLightColor1: {
                const OmniLightUniform& light = entries_[i].id == UniformOmniLightColor0 ? m.light0 : m.light1;
                if (light.present)
                    send(i, 3, clampColour(light.colour.x), clampColour(light.colour.y), clampColour(light.colour.z));
                else
                    send(i, 3, 0.0f, 0.0f, 0.0f);
                break;
            }
            default: fatal("GLShaderProgram", "Uniform %d is not a per-material uniform", entries_[i].id);
        }
    }
    // The values carried by each instance: for a single draw, the attributes' constant values.
    if (instanceCarried_ != 0) {
        // Constant attribute values are context state that another program may have changed, so
        // they are written each time without comparing.
        float values[4 * kInstanceValueCount];
        putInstanceValues(m, values);
        uint32_t k = 0;
        // v picks the location while k counts the packed values, so k moves only for values the
        // program carries.
        for (uint32_t v = 0; v < InstanceValueNameCount; ++v)
            if ((instanceCarried_ & (1u << v)) != 0) f.glVertexAttrib4fv(instanceLocations_[v], values + 4 * k++);
    }
}

// Gives -1 for a name the program does not use; the setters accept that location, and writing to
// it has no effect.
int32_t GLShaderProgram::getUniformLocation(const char* name) {
    return gl().glGetUniformLocation(program_, name);
}

// GL writes every component of the uniform, up to a 4x4 matrix, whatever the caller reads.
void GLShaderProgram::getUniformFloats(int32_t location, float (&values)[4]) {
    GLfloat all[16] = {};
    // Without a program, or for location -1, the caller gets zeros.
    if (program_ != 0 && location >= 0) gl().glGetUniformfv(program_, location, all);
    std::copy(all, all + 4, values);
}

// The integer counterpart of getUniformFloats, with the same full-size buffer and the same zeros
// when there is nothing to read.
void GLShaderProgram::getUniformInts(int32_t location, int32_t (&values)[4]) {
    GLint all[16] = {};
    if (program_ != 0 && location >= 0) gl().glGetUniformiv(program_, location, all);
    std::copy(all, all + 4, values);
}

// Goes through setInt, so a boolean shares its record of sent values and arrives as 0 or 1.
void GLShaderProgram::setBool(int32_t location, bool value) { setInt(location, int32_t(uint8_t(value))); }

// The one setter by location that remembers its values, and so can skip a repeat. The epoch is
// checked first, because the remembered values count only while it lasts.
void GLShaderProgram::setInt(int32_t location, int32_t value) {
    if (location == -1) return;
    syncEpoch();
    for (uint32_t i = 0; i < intCount_; ++i) {
        if (ints_[i].location != location) continue;
        if (ints_[i].value == value) return;
        ints_[i].value = value;
        gl().glUniform1i(location, value);
        return;
    }
    // A location not yet in the list may belong to a built-in uniform, whose recorded value is
    // about to become wrong.
    wrote(location);
    gl().glUniform1i(location, value);
    // With the list full the value is still written but not remembered, so that location is simply
    // sent on every call.
    if (intCount_ < kCachedInts) ints_[intCount_++] = IntValue{location, value};
}

// This setter and the vector and matrix ones below always write. Calling wrote first drops what
// was recorded for the location, so a later built-in upload is not skipped by mistake.
void GLShaderProgram::setFloat(int32_t location, float value) {
    wrote(location);
    gl().glUniform1f(location, value);
}
void GLShaderProgram::setVector2(int32_t location, const Vector2& v) {
    wrote(location);
    gl().glUniform2f(location, v.x, v.y);
}
void GLShaderProgram::setVector3(int32_t location, const Vector3& v) {
    wrote(location);
    gl().glUniform3f(location, v.x, v.y, v.z);
}
void GLShaderProgram::setVector4(int32_t location, const Vector4& v) {
    wrote(location);
    gl().glUniform4f(location, v.x, v.y, v.z, v.w);
}
void GLShaderProgram::setFloat2(int32_t location, float x, float y) {
    wrote(location);
    gl().glUniform2f(location, x, y);
}
void GLShaderProgram::setFloat3(int32_t location, float x, float y, float z) {
    wrote(location);
    gl().glUniform3f(location, x, y, z);
}
void GLShaderProgram::setFloat4(int32_t location, float x, float y, float z, float w) {
    wrote(location);
    gl().glUniform4f(location, x, y, z, w);
}
// Sent by columns without transposing, unlike the built-in normal matrices, which go out as rows.
// A uniform set here must be a real matrix in the shader.
void GLShaderProgram::setMatrix33(int32_t location, const Matrix33& value) {
    wrote(location);
    gl().glUniformMatrix3fv(location, 1, GL_FALSE, value.m);
}
void GLShaderProgram::setMatrix44(int32_t location, const Matrix44& value) {
    wrote(location);
    gl().glUniformMatrix4fv(location, 1, GL_FALSE, value.m);
}

// Sends the first two rows of a 2D transform as two vec3; the third row is not sent. Has a flag of
// its own, because it changes independently of the model matrix.
void GLShaderProgram::setMatrix2D(const Matrix33& t) {
    if ((objectDeclared_ & 1u) == 0) return;  // u_matrix2D, the first per-object uniform
    syncEpoch();
    // The translation, in t[6] and t[7], becomes the third component of each row.
    const float rows[6] = {t[0], t[3], t[6], t[1], t[4], t[7]};
    if (matrix2DSent_ && std::memcmp(rows, matrix2D_, sizeof rows) == 0) return;
    std::memcpy(matrix2D_, rows, sizeof rows);
    matrix2DSent_ = true;
    gl().glUniform3fv(objectLocations_[0], 2, rows);
}

// Instances can differ only in attributes, so the program must read the model rows and declare no
// uniform derived from the model matrix. u_matrix2D is left out of the test and does not stand in
// the way.
bool GLShaderProgram::drawsInstanced() const {
    return readsModelRows_ && (objectDeclared_ & kModelDerivedBits) == 0;
}

// Sets everything derived from the model matrix, as attributes, as uniforms or both, depending on
// what link found. The caller supplies the normal matrix, which is not derived or checked here.
// The program must be current.
void GLShaderProgram::setObjectMatrices(const Matrix44& model, const Matrix33& normal) {
    // Done before any early return, since the uniform record below does not cover attributes.
    if (readsModelRows_) setModelRows(model);
    if (rowViews_ != 0) {
        // The shadow matrices may have moved since the bind.
        syncEpoch();
        uploadView();
    }
    // Straight-line over the declared per-object set, in id order (u_matrix2D is not set here).
    const uint32_t declared = objectDeclared_;
    if (declared == 0) return;
    syncEpoch();
    const uint32_t view = renderer_->viewGeneration();
    // The same model is not enough: the model-view, projection and shadow products also depend on
    // the view, so its generation must match as well.
    if (objectSent_ && objectView_ == view && sameBits(model, model_) &&
        std::memcmp(normal.m, normal_.m, sizeof normal.m) == 0)
        return;
    model_ = model;
    normal_ = normal;
    objectView_ = view;
    // Both flags are set because the model and the normal and shadow uniforms now match model_;
    // setModelMatrix may then skip a repeat of the same matrix.
    modelSent_ = objectSent_ = true;
    const Viewport& viewport = renderer_->getViewport();
    auto has = [declared](int32_t id) { return (declared & (1u << (id - UniformMatrix2D))) != 0; };
    auto at = [this](int32_t id) { return objectLocations_[id - UniformMatrix2D]; };
    if (has(UniformModelMatrix)) uploadRows3x4(at(UniformModelMatrix), model);
    if (has(UniformNormalModelMatrix)) uploadRows3x3(at(UniformNormalModelMatrix), normal);
    if (has(UniformModelViewMatrix)) uploadRows3x4(at(UniformModelViewMatrix), viewport.view * model);
    if (has(UniformNormalModelViewMatrix))
        uploadRows3x3(at(UniformNormalModelViewMatrix), viewport.viewRotation * normal);
    if (has(UniformMvpMatrix)) uploadMatrix4(at(UniformMvpMatrix), viewport.viewProjection * model);
    for (int32_t id = UniformShadow0MVP; id <= UniformShadow3MVP; ++id)
        if (has(id)) uploadMatrix4(at(id), renderer_->shadowMatrix(id - UniformShadow0MVP) * model);
}

// The shorter form for callers without a normal matrix: updates the model, model-view and
// projection products and leaves the normal and shadow uniforms alone. It shares model_ and
// objectView_ with setObjectMatrices.
void GLShaderProgram::setModelMatrix(const Matrix44& model) {
    if (readsModelRows_) setModelRows(model);
    if (rowViews_ != 0) {
        syncEpoch();
        uploadView();
    }
    const uint32_t declared = objectDeclared_;
    if (declared == 0) return;
    syncEpoch();
    const uint32_t view = renderer_->viewGeneration();
    if (modelSent_ && objectView_ == view && sameBits(model, model_)) return;
    // The normal and shadow uniforms keep what they had: they no longer match model_.
    objectSent_ = false;
    modelSent_ = true;
    objectView_ = view;
    model_ = model;
    const Viewport& viewport = renderer_->getViewport();
    auto has = [declared](int32_t id) { return (declared & (1u << (id - UniformMatrix2D))) != 0; };
    auto at = [this](int32_t id) { return objectLocations_[id - UniformMatrix2D]; };
    if (has(UniformModelMatrix)) uploadRows3x4(at(UniformModelMatrix), model);
    if (has(UniformModelViewMatrix)) uploadRows3x4(at(UniformModelViewMatrix), viewport.view * model);
    if (has(UniformMvpMatrix)) uploadMatrix4(at(UniformMvpMatrix), viewport.viewProjection * model);
}

// Sends the bones as three vec4 rows each, so two bones make 24 floats and a count of 6. Nothing
// is remembered between calls: every call sends the full set given.
void GLShaderProgram::setBoneMatrices(const Matrix44* bones, int32_t count) {
    if (count > int32_t(kMaxSkinningBones)) {
        // Reported once for each program object, as this may run for every draw.
        if (!bonesCutReported_)
            log("GLShaderProgram", LogError, "%d bones given, %u used", count, kMaxSkinningBones);
        bonesCutReported_ = true;
        // The cut must come before the copy below, whose stack buffer holds exactly
        // kMaxSkinningBones bones.
        count = int32_t(kMaxSkinningBones);
    }
    // A negative count is taken as zero, because GL rejects a negative array size as an error.
    if (count < 0) count = 0;
    float rows[kMaxSkinningBones * 12];
    for (int32_t b = 0; b < count; ++b) {
        const Matrix44& m = bones[b];
        const float bone[12] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]};
        std::copy(bone, bone + 12, rows + 12 * b);
    }
    gl().glUniform4fv(boneMatrices_, 3 * count, rows);
}

}  // namespace vell
