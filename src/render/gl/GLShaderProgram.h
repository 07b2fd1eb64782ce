#pragma once
// One linked GLSL program and the built-in uniforms it declares. The program reads its source
// parts from "GLShaders/" in the resources, binds the fixed attribute locations before linking,
// and looks every built-in uniform up once; afterwards it feeds the declared ones per view (at
// bind), per object and per material, walking only the entries of one scope. A vertex stage whose
// per-object matrices all derive from the model is built to compute them from the model rows
// (GLModelRowsSource.h): its objects take three constant attribute values each, or draw
// instanced.

#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "gpu/RendererShader.h"
#include "render/gl/GLLimits.h"
#include "render/gl/GLModelRowsSource.h"

#include <cstdint>
#include <string>

namespace vell {

class GLRenderer;

// The built-in uniforms, in the order the program looks them up.
enum ShaderUniformId : int32_t {
    UniformAmbientColor = 0,
    UniformGroundColor,
    UniformHorizonColor,
    UniformSkyColor,
    UniformSunColor,
    UniformFogColor,
    UniformLayerFogParams,
    UniformDistanceFogParams,
    UniformSkyDir,
    UniformViewSkyDir,
    UniformSunDir,
    UniformViewSunDir,
    UniformViewMatrix,
    UniformNormalViewMatrix,
    UniformProjMatrix,
    UniformViewProjMatrix,
    UniformNormalViewProjMatrix,
    UniformEyePosition,
    UniformScreenSize,  // 18, the last per-view uniform
    UniformMatrix2D,    // 19, the first per-object uniform
    UniformModelMatrix,
    UniformNormalModelMatrix,
    UniformModelViewMatrix,
    UniformNormalModelViewMatrix,
    UniformMvpMatrix,
    UniformShadow0MVP,
    UniformShadow1MVP,
    UniformShadow2MVP,
    UniformShadow3MVP,  // 28, the last per-object uniform
    UniformColor,       // 29, the first per-material uniform
    UniformUnitTimeCycle,
    UniformRadianTimeCycle,
    UniformAnimPhase,
    UniformRadianAnimPhase,
    UniformDirLight0,
    UniformDirLightColor0,
    UniformOmniLight0,
    UniformOmniLightColor0,
    UniformOmniLight1,
    UniformOmniLightColor1,  // 39
    UniformNone = 40,
};

// Ids 0 to 18 are the per-view uniforms, 19 to 28 the per-object ones.
inline constexpr uint32_t kPerViewUniformCount = 19;
inline constexpr uint32_t kPerObjectUniformCount = 10;

enum UniformScope : int32_t {
    UniformScopeView = 0,
    UniformScopeObject = 2,
    UniformScopeMaterial = 3,
};

// The GLSL name and scope of a built-in uniform.
const char* builtInUniformName(int32_t id);
int32_t builtInUniformScope(int32_t id);
// The attribute name bound to a location 0 to 10 ("aV", "aN", ...).
const char* vertexAttributeName(uint32_t location);

class GLShaderProgram : public RendererShader {
public:
    // One found built-in uniform.
    struct UniformEntry {
        int32_t id = UniformNone;
        int32_t location = -1;
    };
    // The entries of one scope: first 255 and count 0 while empty.
    struct UniformRange {
        uint8_t first = 255;
        uint8_t count = 0;
    };

    // No GL objects yet.
    explicit GLShaderProgram(GLRenderer* renderer);
    // Deletes the GL program when there is one, and a rebuilt one not taken.
    ~GLShaderProgram() override;
    GLShaderProgram(const GLShaderProgram&) = delete;

    // Reads, compiles and links the description's parts; true when linked. A part that cannot
    // be read is reported ("Shader file loading failed: %s"); fragment parts are read only when
    // every vertex part was. A stage that does not compile, or a link that fails, is reported with
    // the files, the description's source and GL's info log; a stage that does not compile is not
    // linked.
    bool load(const ShaderProgramDesc& description);
    // Creates the program, attaches both shaders and links (the renderer's built-in program).
    bool linkShaders(uint32_t vertexShader, uint32_t fragmentShader);
    // Compiles and links one text for each stage as load does; false, reported, when they do not
    // compile or link.
    bool linkSources(const char* vertexText, const char* fragmentText);
    // Builds the program again from the files (load's, or description's) into a program aside;
    // reports as load does, saying that the old program is kept.
    bool prepareRebuild(const ShaderProgramDesc* description) override;
    // Takes the program aside in place of this one's (the object, its address and every
    // material's hold on it stay), or drops it.
    void finishRebuild(bool take) override;
    bool readsFile(const char* file) const override;

    void bind() override;
    void setMaterialUniforms(const MaterialUniforms& uniforms) override;
    // Those of the per-material uniforms the program declares.
    uint32_t materialValuesRead() const override { return materialRead_; }
    // The values of its instance-value attributes (the program was rewritten to read them, see
    // GLModelRowsSource.h) as MaterialValue bits, four floats for each attribute in
    // InstanceValue order.
    uint32_t instanceValues() const override { return drawsInstanced() ? instanceRead_ : 0; }
    uint32_t instanceValueFloats() const override { return drawsInstanced() ? 4 * instanceAttributes_ : 0; }
    void putInstanceValues(const MaterialUniforms& uniforms, float* out) const override;
    // For a program that reads per-material values from each instance: the same stages built to
    // read them as uniforms, for rows whose instances all carry the same values. The software
    // rasteriser keeps every interpolated value of every triangle of the frames in flight, so a
    // value that goes from vertex to pixel costs memory for each triangle drawn, and values alike
    // across a draw need not. Null when none could be built.
    GLShaderProgram* alikeValuesProgram() const { return alike_; }
    // Makes that program current with what this one was given: the view, the material's values
    // last set, and the uniforms its stages name themselves (samplers, a material's named
    // uniforms), read back from this one. The caller binds this one again after its draw.
    void bindAlikeValuesProgram();
    // The InstanceValue bits of the attributes the program reads, and the location of each.
    uint32_t instanceValueAttributes() const { return instanceCarried_; }
    uint32_t instanceValueLocation(uint32_t value) const { return instanceLocations_[value]; }
    int32_t getUniformLocation(const char* name) override;
    void getUniformFloats(int32_t location, float (&values)[4]) override;
    void getUniformInts(int32_t location, int32_t (&values)[4]) override;
    void setBool(int32_t location, bool value) override;
    void setInt(int32_t location, int32_t value) override;
    void setFloat(int32_t location, float value) override;
    void setVector2(int32_t location, const Vector2& value) override;
    void setVector3(int32_t location, const Vector3& value) override;
    void setVector4(int32_t location, const Vector4& value) override;
    void setFloat2(int32_t location, float x, float y) override;
    void setFloat3(int32_t location, float x, float y, float z) override;
    void setFloat4(int32_t location, float x, float y, float z, float w) override;
    void setMatrix33(int32_t location, const Matrix33& value) override;
    void setMatrix44(int32_t location, const Matrix44& value) override;
    void setMatrix2D(const Matrix33& value) override;
    void setObjectMatrices(const Matrix44& model, const Matrix33& normal) override;
    void setModelMatrix(const Matrix44& model) override;
    // Three rows a bone to "u_boneMatrices"; more than 32 bones are cut to 32, reported once.
    void setBoneMatrices(const Matrix44* bones, int32_t count);
    // The program reads the model matrix's rows from "aM0" to "aM2": the object setters put the
    // model there too (as constant attribute values, for a single draw).
    bool readsModelRows() const { return readsModelRows_; }
    // It reads them and declares no per-object uniform derived from the model, so an instanced
    // draw can give each instance its own rows.
    bool drawsInstanced() const override;
    // The per-object matrices the program computes from the model rows itself (its vertex stage
    // was rewritten, see GLModelRowsSource.h): bit (id - 20) for ids 20 to 28; 0 when none.
    uint32_t rowDerivedUniforms() const { return rowDerived_; }

    uint32_t program() const { return program_; }
    uint32_t entryCount() const { return entryCount_; }
    const UniformEntry& entry(uint32_t i) const { return entries_[i]; }
    const UniformRange& viewRange() const { return view_; }
    const UniformRange& objectRange() const { return object_; }
    const UniformRange& materialRange() const { return material_; }
    int32_t boneMatrixLocation() const { return boneMatrices_; }

private:
    // Copies every linked state: only finishRebuild uses it, handing this one's old GL program
    // to the object it copied from, which deletes it.
    GLShaderProgram& operator=(const GLShaderProgram&) = default;
    // load's steps; failures are reported after owner ("Draw style x is not drawn: ").
    bool build(const ShaderProgramDesc& description, const std::string& owner);

    // Forgets every value the program sent when the GL state cache moved to a new epoch (raw GL
    // may have set them since).
    void syncEpoch();
    // Forgets every value sent: the program was linked again, or a caller wrote a built-in.
    void forgetSent();
    // A typed setter wrote location: the built-in or cached integer there is no longer known.
    void wrote(int32_t location);

    // Links the attached shaders; a failure is reported as "<name> do not link: " and GL's info
    // log, unless quiet.
    bool link(const char* name, bool quiet = false);
    // A vertex stage whose per-object matrices all derive from the model is built to compute
    // them from the model rows (GLModelRowsSource.h), so that its objects draw instanced. False,
    // without reports and with a fresh program object, when the stage is not of that kind or
    // does not compile or link so: the stages as written are then built and report their own
    // mistakes.
    bool linkModelRows(int32_t vertexCount, const char* const* vertexTexts, const int32_t* vertexLengths,
                       int32_t fragmentCount, const char* const* fragmentTexts, const int32_t* fragmentLengths);
    // The same, first rewriting the stages to take the per-material values an instanced draw can
    // carry from each instance (GLModelRowsSource.h); false, as quietly, when that does not apply
    // or does not link. The model rows are read directly or through linkModelRows' rewrite.
    bool linkInstanceValues(int32_t vertexCount, const char* const* vertexTexts, const int32_t* vertexLengths,
                            int32_t fragmentCount, const char* const* fragmentTexts, const int32_t* fragmentLengths);
    // Uploads the per-view uniforms unless those of the current view were sent.
    void uploadView();
    // Builds alike_ from the stages as written (or as linkModelRows rewrites them); none when it
    // does not link, does not draw instanced, or names a uniform of its own of a type not copied.
    void buildAlikeValuesProgram(int32_t vertexCount, const char* const* vertexTexts, const int32_t* vertexLengths,
                                 int32_t fragmentCount, const char* const* fragmentTexts,
                                 const int32_t* fragmentLengths);

    GLRenderer* renderer_;
    uint32_t program_ = 0;
    // What load built the program from (its draw style's file and parts, as a path and part
    // names hold them), for a rebuild; a program linked from given texts or shaders has none.
    static constexpr uint32_t kSourceSize = 512;
    static constexpr uint32_t kPartNameSize = 48;
    bool fromFiles_ = false;
    char source_[kSourceSize] = {};
    uint32_t vertexPartCount_ = 0;
    uint32_t fragmentPartCount_ = 0;
    char vertexParts_[kMaxShaderParts][kPartNameSize] = {};
    char fragmentParts_[kMaxShaderParts][kPartNameSize] = {};
    // A rebuilt program waiting for finishRebuild; owned.
    GLShaderProgram* rebuilt_ = nullptr;
    UniformEntry entries_[kBuiltInUniformCount];
    uint32_t entryCount_ = 0;
    UniformRange view_;
    UniformRange object_;
    UniformRange material_;
    uint32_t materialRead_ = 0;  // MaterialValue bits of the entries in material_
    int32_t boneMatrices_ = -1;
    bool bonesCutReported_ = false;
    bool readsModelRows_ = false;
    uint32_t rowDerived_ = 0;
    uint32_t instanceCarried_ = 0;     // InstanceValue bits of the attributes linked
    uint32_t instanceRead_ = 0;        // the same as MaterialValue bits
    uint32_t instanceAttributes_ = 0;  // how many
    uint32_t instanceLocations_[kInstanceValueCount] = {};
    // The program for alike values (owned) and what it takes from this one: the material's values
    // last set, and each uniform of the stages' own with its location here and there.
    GLShaderProgram* alike_ = nullptr;
    MaterialUniforms alikeUniforms_{};
    struct CopiedUniform {
        int32_t from = -1;
        int32_t to = -1;
        uint32_t type = 0;
    };
    static constexpr uint32_t kMaxCopiedUniforms = 32;
    CopiedUniform copied_[kMaxCopiedUniforms] = {};
    uint32_t copiedCount_ = 0;
    // The engine's per-view uniforms of a rewritten stage: bit and location by ModelRowsView.
    uint32_t rowViews_ = 0;
    int32_t rowViewLocations_[ModelRowsViewCount] = {};
    // The per-view and per-object entries again, by id, for the hot uploads: a bit and a location
    // for each of ids 0 to 18, and for each of ids 19 to 28.
    uint32_t viewDeclared_ = 0;
    int32_t viewLocations_[kPerViewUniformCount] = {};
    uint32_t objectDeclared_ = 0;
    int32_t objectLocations_[kPerObjectUniformCount] = {};

    // What the program last sent, so that an unchanged value is not sent again. Valid only in
    // the GL state cache's epoch recorded here.
    uint32_t epoch_ = 0;
    // The renderer's view generation whose per-view values were sent; 0 when none.
    uint32_t viewSent_ = 0;
    // The object matrices last sent, in the view generation objectView_: the ids derived from
    // the model alone (modelSent_) and all per-object ids (objectSent_).
    bool modelSent_ = false;
    bool objectSent_ = false;
    uint32_t objectView_ = 0;
    Matrix44 model_;
    Matrix33 normal_;
    bool matrix2DSent_ = false;
    float matrix2D_[6] = {};
    // The per-material values by entry, four floats each; bit i of materialSent_ for entry i.
    uint64_t materialSent_ = 0;
    float materialValues_[kBuiltInUniformCount][4] = {};
    // Integer uniforms (samplers above all) by location.
    struct IntValue {
        int32_t location;
        int32_t value;
    };
    static constexpr uint32_t kCachedInts = 16;
    IntValue ints_[kCachedInts] = {};
    uint32_t intCount_ = 0;
};

}  // namespace vell
