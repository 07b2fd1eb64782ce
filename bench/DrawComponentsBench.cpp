// The drawing components against raw GL doing the same work, in the same run:
// - 4,000 static meshes over 4 materials drawn through World::render at 64 × 64 on llvmpipe,
//   against a loop of the same GL calls from prepared arrays (real time; allocations per frame
//   after warm-up are reported as "allocs/frame");
// - a material's applyRenderState and restoreRenderState with every switch on and 4 named
//   uniforms, on a table whose every GL entry does nothing, against those GL calls;
// - a template of 1,000 drawing entities (one draw style, one texture set, one mesh) from
//   instantiation to all-ready, with the programs, materials and renderer meshes it made;
// - 40,000 boxes spawned in one step: their first frame against a steady one.

#include "AllocationCounter.h"
#include "HeadlessGL.h"

#include "app/linux/EGLHeadlessContext.h"
#include "assets/Collective.h"
#include "assets/CollectiveWorker.h"
#include "assets/formats/AssetCreators.h"
#include "assets/formats/CTMMesh.h"
#include "assets/formats/MeshData.h"
#include "components/MaterialComponent.h"
#include "components/MeshAssetComponent.h"
#include "components/MeshDataComponent.h"
#include "components/RenderableComponent.h"
#include "components/SkyboxComponent.h"
#include "components/StaticMeshComponent.h"
#include "components/BackgroundControlComponent.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/ImageFiles.h"
#include "core/math/Matrix44.h"
#include "core/math/Rotation.h"
#include "render/DrawStyleAssetCreator.h"
#include "render/DrawStage.h"
#include "render/MaterialCache.h"
#include "render/RenderManager.h"
#include "render/RenderableObject.h"
#include "render/SimpleRenderManager.h"
#include "render/Viewport.h"
#include "gpu/RendererShader.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLStateCache.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "render/gl/GLShaderProgram.h"
#include "scene/CameraComponent.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/LayerConfig.h"
#include "scene/LayerSystem.h"
#include "scene/SpatialComponent.h"
#include "scene/TemplateAsset.h"
#include "scene/VellContext.h"
#include "scene/ViewportManager.h"
#include "scene/World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vell;

constexpr int kMeshEntities = 4000;
constexpr int kMaterials = 4;
constexpr int kTemplateEntities = 1000;

const char* const kLitVertex =
    "attribute vec4 aV; attribute vec3 aN; uniform mat4 u_mvpMatrix; varying vec3 vP; varying vec3 vN;"
    " void main(void) { vP = aV.xyz; vN = aN; gl_Position = u_mvpMatrix * aV; }";
const char* const kLitFragment =
    "uniform sampler2D tA; uniform vec4 u_color; uniform float u_a; uniform int u_b; uniform vec3 u_c;"
    " uniform bool u_d; varying vec3 vP; varying vec3 vN;"
    " void main(void) { vec3 n = abs(vN); vec2 uv = n.x > 0.5 ? vP.yz : (n.y > 0.5 ? vP.xz : vP.xy);"
    " vec4 t = texture2D(tA, uv * 0.125 + 0.5); float k = u_d ? 1.0 : 0.5;"
    " gl_FragColor = vec4(t.rgb * u_color.rgb * k + 1.0e-20 * (u_a + float(u_b) + u_c.x), 1.0); }";

// A 2 × 2 × 2 box, four vertices a face with the face's normal, counter-clockwise from outside.
void writeBox(const std::string& path) {
    MeshData mesh;
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(VERTEX_POSITION_3D | VERTEX_NORMAL, 24);
    std::vector<float> positions, normals;
    std::vector<uint32_t> indices;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            if (side == 0) std::swap(u, v);
            const uint32_t base = uint32_t(positions.size() / 3);
            for (const auto& corner : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 1}}) {
                float p[3], n[3] = {0.0f, 0.0f, 0.0f};
                p[axis] = side ? 1.0f : -1.0f;
                p[u] = corner.first ? 1.0f : -1.0f;
                p[v] = corner.second ? 1.0f : -1.0f;
                n[axis] = side ? 1.0f : -1.0f;
                positions.insert(positions.end(), p, p + 3);
                normals.insert(normals.end(), n, n + 3);
            }
            for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
        }
    mesh.vertexData.setAttributes(positions.data(), normals.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
    mesh.vertexData.bounds = mesh.vertexData.computeBounds();
    mesh.indexData.allocate(uint32_t(indices.size()));
    std::copy(indices.begin(), indices.end(), mesh.indexData.indices);
    std::unique_ptr<MutableDataStream> stream = writeCTMMeshToStream(mesh);
    if (!stream) std::abort();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream->data()), stream->size());
}

// One headless context and an engine drawing into it: the assets of the drawing components in a
// temporary game folder, their types, an octree layer and a camera's viewport of 64 × 64.
struct DrawBench {
    std::unique_ptr<EGLHeadlessContext> context;
    GLFunctions noOp = noOpGLTable();
    std::filesystem::path folder;
    CoreContext* core = nullptr;
    VellContext* engine = nullptr;
    GLRenderTargetSet* targets = nullptr;
    GLRenderer* renderer = nullptr;
    World* world = nullptr;

    static DrawBench& get() {
        static DrawBench* bench = new DrawBench();
        return *bench;
    }

    void write(const std::string& relative, const std::string& text) {
        const std::filesystem::path path = folder / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    DrawBench() {
        context = makeSoftwareGLContext(64, 64);
        std::string name = (std::filesystem::temp_directory_path() / "vell-draw-bench-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) std::abort();
        folder = name;
        setenv("VELL_DOCUMENTS_DIR", (folder / "documents").c_str(), 1);
        write("files-config.json", R"({"types": [
            {"id": "DrawStyle", "paths": [{"path": "styles", "extensions": [".json"], "type": "text", "flags": ["source"]}]},
            {"id": "TextureSet", "paths": [{"path": "sets", "extensions": [".json"], "type": "text", "flags": ["source"]}]},
            {"id": "Texture", "paths": [{"path": "textures", "extensions": [".json"], "type": "text", "flags": ["source"]}]},
            {"id": "Bitmap", "paths": [{"path": "bitmaps", "extensions": [".png"], "type": "binary", "flags": ["source"]}]},
            {"id": "Mesh", "paths": [{"path": "meshes", "extensions": [".ctm"], "type": "binary", "flags": ["source"]}]},
            {"id": "Template", "paths": [{"path": "templates", "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})");
        write("styles/lit.json", R"({"draw-style": {"vertex-shader": "BenchLit", "fragment-shader": "BenchLit"}})");
        for (int i = 0; i < kMaterials; ++i)
            write("sets/set" + std::to_string(i) + ".json",
                  R"({"texture-set": {"inherit-defaults": false, "texture": {"channel": "albedo", "asset": "checker"}}})");
        write("textures/checker.json", R"({"texture": {"filtering": "nearest"}})");
        write("GLShaders/BenchLit.vert", kLitVertex);
        write("GLShaders/BenchLit.frag", kLitFragment);
        std::vector<uint8_t> checker(64 * 64 * 3);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 3; ++c) checker[(y * 64 + x) * 3 + c] = ((x / 8 + y / 8) % 2) ? 153 : 102;
        std::filesystem::create_directories(folder / "bitmaps");
        if (!savePNGFile(checker.data(), 64, 64, 3, (folder / "bitmaps/checker.png").c_str())) std::abort();
        std::filesystem::create_directories(folder / "meshes");
        writeBox((folder / "meshes/box.ctm").string());
        writeTemplate();

        core = CoreContext::create(CoreContextDesc{}, 0);
        core->environment()->setBasePath(FilePath(folder.c_str()));
        engine = VellContext::create(core);
        targets = GLRenderTargetSet::create();
        targets->setScreenSize(64, 64);
        renderer = new GLRenderer(core, targets);
        PlatformSetup platform;
        platform.renderer = renderer;
        if (!engine->setPlatform(platform)) std::abort();
        renderer->initGL();
        engine->getCollective()->loadAssetsConfig({}, FilePath("files-config.json"));
        OuterAssetCreators outer;
        outer.drawStyles = &DrawStyleAssetCreator::registerAssetCreator;
        outer.templates = &TemplateAssetCreator::registerAssetCreator;
        registerAssetCreators(core, outer);
        ComponentManager& types = *engine->getComponentManager();
        SpatialComponent::registerType(types);
        CameraComponent::registerType(types);
        RenderableComponent::registerType(types);
        MaterialComponent::registerType(types);
        MeshDataComponent::registerType(types);
        MeshAssetComponent::registerType(types);
        StaticMeshComponent::registerType(types);
        BackgroundControlComponent::registerType(types);
        SkyboxComponent::registerType(types);
        LayerSettings octree;
        octree.type = LayerTypeOctree;
        octree.clearColour = true;
        octree.clearDepth = true;
        octree.worldSize = 512.0f;
        engine->getLayerConfig()->setLayer(0, "world", octree);
        world = World::create();
        WorldSetup setup;
        setup.services = engine->getSceneServices();
        setup.renderManagers = &createRenderManager;
        if (!world->init(setup)) std::abort();
        engine->getLayerConfig()->createLayers(*world->getLayerSystem());
        ViewportManager* viewports = world->getViewportManager();
        viewports->createViewport(0);
        viewports->setViewportSize(0, Vector2{64.0f, 64.0f});
        const uint8_t layers[] = {0};
        viewports->setViewportLayers(0, layers, 1);
        viewports->setViewportRenderTarget(0, 0, 0, 0);
        const uint8_t order[] = {0, kEndOfIdList};
        viewports->setViewportRenderingOrder(order);
        // A camera above the grid, looking down along -z (y up on screen).
        Entity* camera = entity("camera", Vector3{0.0f, 0.0f, 160.0f});
        camera->getSpatial()->resetLocalRotation(
            quaternionFromBasisVectors(Vector3{1.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, -1.0f}, Vector3{0.0f, 1.0f, 0.0f}));
        auto* c = static_cast<CameraComponent*>(add(camera, CameraComponent::typeId()));
        c->getMutableProperties().mutableValue(CameraComponent::FarProperty).floatValue = 400.0f;
        camera->construct();
        viewports->setViewportCamera(0, c->getCamera());
    }

    // 1,000 entities under one root, each with spatial, material, mesh and static mesh.
    void writeTemplate() {
        std::string text = R"({"entity": {"id": "crowd")";
        for (int i = 0; i < kTemplateEntities; ++i) {
            text += R"(, "entity": {"id": "e)" + std::to_string(i) + R"(", "component": {"type": "spatial", "position": ")" +
                    std::to_string(i % 40 * 3) + "," + std::to_string(i / 40 * 3) + R"(,0"},)" +
                    R"( "component": {"type": "material", "draw-style": "lit", "texture-set": "set0"},)" +
                    R"( "component": {"type": "mesh-asset", "asset": "box"}, "component": {"type": "static-mesh"}})";
        }
        text += "}}";
        write("templates/crowd.json", text);
    }

    Entity* entity(const char* name, const Vector3& position) {
        Entity* e = engine->getEntityContext()->createEntity(name);
        auto* spatial = static_cast<SpatialComponent*>(add(e, SpatialComponent::typeId()));
        spatial->resetLocalPosition(position);
        e->attachTo(world->getRootEntity());
        return e;
    }
    Component* add(Entity* e, uint32_t type) {
        Component* c = engine->getComponentManager()->createComponent(e, type, nullptr);
        e->addComponent(c);
        return c;
    }
    MaterialComponent* material(Entity* e, const char* set) {
        auto* m = static_cast<MaterialComponent*>(add(e, MaterialComponent::typeId()));
        m->getMutableProperties().mutableValue(MaterialComponent::DrawStyleProperty).hashId() = HashId("lit");
        m->getMutableProperties().mutableValue(MaterialComponent::TextureSetProperty).hashId() = HashId(set);
        return m;
    }
    // One game frame on the real table.
    void frame() {
        engine->update();
        world->tick(16);
        targets->invalidateBinding();
        renderer->processPendingUploads();
        world->render(*targets, *renderer);
        renderer->endFrame();
        targets->endFrame();
    }
    void runUntilReady() {
        Collective* collective = engine->getCollective();
        while (!world->areAllEntitiesLoaded() || !collective->worker()->isIdle()) frame();
        frame();
        frame();
    }
};

// --- 4,000 static meshes over 4 materials through World::render --------------------------

struct MeshGrid {
    std::vector<Entity*> entities;
    std::vector<Matrix44> mvp;  // the raw loop's per-object matrices, by material
    std::vector<int> materialOf;

    static MeshGrid*& instance() {
        static MeshGrid* grid = nullptr;
        return grid;
    }
    static MeshGrid& get() {
        if (instance() == nullptr) instance() = new MeshGrid();
        return *instance();
    }
    // Takes the grid out of the world, so that the pool has room for other benchmarks.
    static void clear() {
        MeshGrid* grid = instance();
        if (grid == nullptr) return;
        for (Entity* e : grid->entities) e->detach();
        delete grid;
        instance() = nullptr;
    }
    MeshGrid() {
        DrawBench& b = DrawBench::get();
        for (int i = 0; i < kMeshEntities; ++i) {
            const float x = float(i % 64) * 2.5f - 80.0f, y = float(i / 64) * 2.5f - 80.0f;
            Entity* e = b.entity(("mesh" + std::to_string(i)).c_str(), Vector3{x, y, 0.0f});
            b.material(e, ("set" + std::to_string(i % kMaterials)).c_str());
            auto* m = static_cast<MeshAssetComponent*>(b.add(e, MeshAssetComponent::typeId()));
            m->getMutableProperties().mutableValue(MeshAssetComponent::AssetProperty).hashId() = HashId("box");
            b.add(e, StaticMeshComponent::typeId());
            e->construct();
            entities.push_back(e);
            materialOf.push_back(i % kMaterials);
        }
        b.runUntilReady();
    }
};

void BM_DrawStaticMeshes(benchmark::State& state) {
    DrawBench& b = DrawBench::get();
    MeshGrid::get();
    for (int i = 0; i < 3; ++i) b.frame();
    const uint64_t before = test::allocationCount();
    uint64_t frames = 0;
    for (auto _ : state) {
        b.frame();
        b.context->functions().glFinish();
        ++frames;
    }
    state.counters["allocs/frame"] = double(test::allocationCount() - before) / double(frames);
    state.counters["objects"] = kMeshEntities;
}
BENCHMARK(BM_DrawStaticMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same GL work from prepared arrays: one program, per material its texture, per object the
// per-object and material uniforms and an indexed draw of the shared mesh.
void BM_DrawStaticMeshesRaw(benchmark::State& state) {
    DrawBench& b = DrawBench::get();
    MeshGrid& grid = MeshGrid::get();
    const GLFunctions& f = b.context->functions();
    // The raw loop binds buffers itself: with no vertex array bound, so that it changes none of the
    // engine's, and the renderer's state cache forgets what it knew once the loop is done.
    glState().bindVertexArray(0);
    auto* object = static_cast<StaticMeshComponent*>(
        grid.entities[0]->getComponentByType(StaticMeshComponent::typeId()));
    auto* program = static_cast<GLShaderProgram*>(object->getRenderObject()->shader);
    const GLuint id = program->program();
    const GLint mvp = f.glGetUniformLocation(id, "u_mvpMatrix");
    const GLint colour = f.glGetUniformLocation(id, "u_color");
    GLuint texture = 0;
    f.glGenTextures(1, &texture);
    f.glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<uint8_t> pixels(64 * 64 * 4, 128);
    f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // The mesh as prepared arrays in buffers: 24 vertices of position and normal, 36 indices.
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    for (int face = 0; face < 6; ++face) {
        for (int corner = 0; corner < 4; ++corner)
            for (int k = 0; k < 6; ++k) vertices.push_back(float((face + corner + k) % 3) - 1.0f);
        for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(face * 4 + i));
    }
    GLuint buffers[2] = {};
    f.glGenBuffers(2, buffers);
    f.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    f.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    std::vector<std::vector<Matrix44>> byMaterial(kMaterials);
    const Matrix44 viewProjection = b.renderer->getViewport().viewProjection;
    for (int i = 0; i < kMeshEntities; ++i) {
        Matrix44 model = kMatrix44Identity;
        const Vector3 p = grid.entities[size_t(i)]->getSpatial()->getWorldPosition();
        model.m[12] = p.x;
        model.m[13] = p.y;
        model.m[14] = p.z;
        byMaterial[size_t(grid.materialOf[size_t(i)])].push_back(viewProjection * model);
    }
    for (auto _ : state) {
        b.targets->invalidateBinding();
        b.targets->bindTarget(0, 0, 0, 0, 0, 0);
        f.glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        f.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f.glUseProgram(id);
        f.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        f.glEnableVertexAttribArray(0);
        f.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
        f.glEnableVertexAttribArray(2);
        f.glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(12));
        for (int m = 0; m < kMaterials; ++m) {
            f.glActiveTexture(GL_TEXTURE0);
            f.glBindTexture(GL_TEXTURE_2D, texture);
            for (const Matrix44& matrix : byMaterial[size_t(m)]) {
                f.glUniform4f(colour, 1.0f, 1.0f, 1.0f, 1.0f);
                f.glUniformMatrix4fv(mvp, 1, GL_FALSE, matrix.m);
                f.glDrawRangeElements(GL_TRIANGLES, 0, 23, 36, GL_UNSIGNED_SHORT, nullptr);
            }
        }
        f.glDisableVertexAttribArray(0);
        f.glDisableVertexAttribArray(2);
        f.glBindBuffer(GL_ARRAY_BUFFER, 0);
        f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        f.glFinish();
    }
    f.glDeleteBuffers(2, buffers);
    f.glDeleteTextures(1, &texture);
    glState().invalidate();
    state.counters["objects"] = kMeshEntities;
}
BENCHMARK(BM_DrawStaticMeshesRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- applyRenderState + restoreRenderState, every switch on, 4 named uniforms, no-op table --

MaterialComponent* switchedMaterial() {
    static MaterialComponent* material = [] {
        DrawBench& b = DrawBench::get();
        Entity* e = b.entity("switched", Vector3{0.0f, 0.0f, -500.0f});
        MaterialComponent* m = b.material(e, "set0");
        PropertyContainer& p = m->getMutableProperties();
        p.mutableValue(MaterialComponent::BlendProperty).boolValue = true;
        p.setEnum(MaterialComponent::BlendModeProperty, "sub");
        p.mutableValue(MaterialComponent::DepthTestProperty).boolValue = false;
        p.mutableValue(MaterialComponent::DepthMaskProperty).boolValue = false;
        p.mutableValue(MaterialComponent::PolygonOffsetProperty).boolValue = true;
        p.mutableValue(MaterialComponent::CullingProperty).boolValue = false;
        e->construct();
        b.runUntilReady();
        m->setUniformFloat("u_a", 1.0f);
        m->setUniformInt("u_b", 2);
        m->setUniformVec3("u_c", Vector3{1.0f, 2.0f, 3.0f});
        m->setUniformBool("u_d", true);
        m->getRendererShader()->bind();
        m->applyOwnRenderState();  // resolves the locations once
        m->restoreRenderState();
        return m;
    }();
    return material;
}

void BM_MaterialRenderState(benchmark::State& state) {
    DrawBench& b = DrawBench::get();
    MaterialComponent* m = switchedMaterial();
    MaterialUniforms uniforms;
    m->fillMaterialUniforms(uniforms);
    setGLFunctions(&b.noOp);
    for (auto _ : state) {
        m->applyRenderState(uniforms);
        m->restoreRenderState();
    }
    setGLFunctions(&b.context->functions());
}
BENCHMARK(BM_MaterialRenderState);

// The GL calls the two operations make, in their order, through the same no-op table.
void BM_MaterialRenderStateRaw(benchmark::State& state) {
    DrawBench& b = DrawBench::get();
    MaterialComponent* m = switchedMaterial();
    const GLuint id = static_cast<GLShaderProgram*>(m->getRendererShader())->program();
    const GLFunctions& real = b.context->functions();
    const GLint colour = real.glGetUniformLocation(id, "u_color");
    const GLint ua = real.glGetUniformLocation(id, "u_a"), ub = real.glGetUniformLocation(id, "u_b");
    const GLint uc = real.glGetUniformLocation(id, "u_c"), ud = real.glGetUniformLocation(id, "u_d");
    MaterialUniforms uniforms;
    m->fillMaterialUniforms(uniforms);
    const float c[3] = {1.0f, 2.0f, 3.0f};
    setGLFunctions(&b.noOp);
    const GLFunctions& f = gl();
    for (auto _ : state) {
        f.glEnable(GL_BLEND);
        f.glDepthMask(GL_FALSE);
        f.glBlendFunc(GL_ONE, GL_ONE);
        f.glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
        f.glDisable(GL_DEPTH_TEST);
        f.glDepthMask(GL_FALSE);
        f.glEnable(GL_POLYGON_OFFSET_FILL);
        f.glEnable(GL_POLYGON_OFFSET_LINE);
        f.glEnable(GL_POLYGON_OFFSET_POINT);
        f.glPolygonOffset(1.0f, 1.0f);
        f.glDisable(GL_CULL_FACE);
        f.glUniform4f(colour, uniforms.colour.x, uniforms.colour.y, uniforms.colour.z, uniforms.colour.w);
        f.glUniform1f(ua, 1.0f);
        f.glUniform1i(ub, 2);
        f.glUniform3f(uc, c[0], c[1], c[2]);
        f.glUniform1i(ud, 1);
        f.glDisable(GL_BLEND);
        f.glDepthMask(GL_TRUE);
        f.glBlendEquation(GL_FUNC_ADD);
        f.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        f.glEnable(GL_DEPTH_TEST);
        f.glDepthMask(GL_TRUE);
        f.glDisable(GL_POLYGON_OFFSET_FILL);
        f.glDisable(GL_POLYGON_OFFSET_LINE);
        f.glDisable(GL_POLYGON_OFFSET_POINT);
        f.glEnable(GL_CULL_FACE);
        benchmark::ClobberMemory();
    }
    setGLFunctions(&b.context->functions());
}
BENCHMARK(BM_MaterialRenderStateRaw);

// --- A 1,000-entity template to all-ready ---------------------------------------------------

void BM_TemplateToAllReady(benchmark::State& state) {
    DrawBench& b = DrawBench::get();
    MeshGrid::clear();
    MaterialCache* cache = b.engine->getMaterialCache();
    for (auto _ : state) {
        state.PauseTiming();
        b.engine->getCollective()->releaseCachedAssets();
        const uint32_t programs = cache->liveShaderCount(), materials = cache->liveMaterialCount();
        state.ResumeTiming();
        Asset* asset = b.engine->getCollective()->getAsset(hashName("Template"), HashId("crowd"));
        Entity* crowd = static_cast<TemplateAsset*>(asset)->instantiate("crowd");
        crowd->attachTo(b.world->getRootEntity());
        crowd->construct();
        crowd->release();
        b.runUntilReady();
        state.PauseTiming();
        state.counters["new programs"] = double(cache->liveShaderCount() - programs);
        state.counters["new materials"] = double(cache->liveMaterialCount() - materials);
        crowd->detach();
        asset->release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TemplateToAllReady)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// --- A wave of 40,000 boxes spawned in one step ---------------------------------------------
// 40,000 boxes of one material and mesh (already loaded and drawn, as a wave's are: two boxes of
// them stay in sight, drawn together) constructed in one step, then the frame that first draws
// them against the median of five steady frames after it, each timed to glFinish; then let go,
// and a second wave the same. The goal is the first wave of the process: its frame within 3 × a
// steady one. What that frame pays beyond the second wave's is memory the process has never
// touched: the software driver bins the wave's triangles into about 80 MiB of heap that the
// frames after it reuse (about 18,000 page faults, five in six of them inside
// the driver's binning; the stage's and the renderer's own arrays are the rest), and on a
// virtual machine whose fresh pages are slow to come by that costs most of the frame.
// The raw baseline is that memory alone: as many pages as the spawn frame faulted in (every
// thread's minor faults over the frame), mapped fresh and written once each: what their first
// touch costs on this machine, whoever touches them ("fresh pages ms").
// Counters: "spawn/steady" of the first wave and "second spawn/steady"; "spawn heap MiB", the
// heap the first spawn frame took that the process never had before; "spawn faults", the minor
// page faults of the first spawn frame; "fresh pages ms", and "spawn beyond fresh pages/steady":
// the first spawn frame less the baseline, over its steady frame; the draws of the spawn frame
// and of a steady one ("spawn draws", "steady draws").

constexpr int kWave = 40000;

// The process's minor page faults so far, every thread's.
double minorFaults() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

// Milliseconds to write once into each of `pages` pages the process never had.
double freshPagesMs(double pages) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = size_t(pages) * page;
    if (bytes == 0) return 0.0;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return 0.0;
    volatile char* bytesAt = static_cast<char*>(mapped);
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < bytes; at += page) bytesAt[at] = 1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    munmap(mapped, bytes);
    return ms;
}

void BM_SpawnBoxWave(benchmark::State& state) {
    DrawBench& b = DrawBench::get();
    MeshGrid::clear();
    RenderManager* layer = b.world->getLayerSystem()->getRenderManager(0);
    // Two boxes first, in sight above where the wave comes, so that the wave finds the mesh and
    // material loaded and drawn.
    Entity* seeds[2];
    for (int i = 0; i < 2; ++i) {
        Entity* seed = seeds[i] = b.entity("seed", Vector3{0.45f + 0.9f * float(i), 0.45f, 10.0f});
        b.material(seed, "set0");
        auto* seedMesh = static_cast<MeshAssetComponent*>(b.add(seed, MeshAssetComponent::typeId()));
        seedMesh->getMutableProperties().mutableValue(MeshAssetComponent::AssetProperty).hashId() = HashId("box");
        b.add(seed, StaticMeshComponent::typeId());
        seed->construct();
    }
    b.runUntilReady();
    using Clock = std::chrono::steady_clock;
    auto timedFrame = [&] {
        const auto start = Clock::now();
        b.frame();
        b.context->functions().glFinish();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    // The heap the process holds, from the system: its main arena and the blocks mapped alone.
    auto heapBytes = [] {
        const struct mallinfo2 info = mallinfo2();
        return double(info.arena + info.hblkhd);
    };
    double ratio = 0.0, firstRatio = 0.0, spawnDraws = 0.0, steadyDraws = 0.0, spawnHeap = 0.0;
    double firstSpawn = 0.0, firstSteady = 0.0, spawnFaults = 0.0;
    int waves = 0;
    for (auto _ : state) {
        std::vector<Entity*> wave;
        wave.reserve(kWave);
        for (int i = 0; i < kWave; ++i) {
            const float x = float(i % 200) * 0.9f - 90.0f, y = float(i / 200) * 0.9f - 90.0f;
            Entity* e = b.entity("wave", Vector3{x, y, 0.0f});
            e->getSpatial()->resetLocalScale(Vector3{0.3f, 0.3f, 0.3f});
            b.material(e, "set0");
            auto* m = static_cast<MeshAssetComponent*>(b.add(e, MeshAssetComponent::typeId()));
            m->getMutableProperties().mutableValue(MeshAssetComponent::AssetProperty).hashId() = HashId("box");
            b.add(e, StaticMeshComponent::typeId());
            e->construct();
            wave.push_back(e);
        }
        const double heapBefore = heapBytes(), faultsBefore = minorFaults();
        const double spawn = timedFrame();
        if (waves == 0) {
            spawnHeap = (heapBytes() - heapBefore) / double(1 << 20);
            spawnFaults = minorFaults() - faultsBefore;
        }
        spawnDraws = layer->drawCounts().draws;
        std::vector<double> steady;
        for (int i = 0; i < 5; ++i) steady.push_back(timedFrame());
        steadyDraws = layer->drawCounts().draws;
        std::sort(steady.begin(), steady.end());
        ratio = spawn / steady[2];
        if (waves++ == 0) {
            firstRatio = ratio;
            firstSpawn = spawn;
            firstSteady = steady[2];
        }
        state.SetIterationTime(spawn);
        for (Entity* e : wave) e->detach();
        b.frame();
    }
    state.counters["spawn/steady"] = firstRatio;
    state.counters["second spawn/steady"] = ratio;
    state.counters["spawn heap MiB"] = spawnHeap;
    const double freshMs = freshPagesMs(spawnFaults);
    state.counters["spawn faults"] = spawnFaults;
    state.counters["fresh pages ms"] = freshMs;
    state.counters["spawn beyond fresh pages/steady"] = std::max(firstSpawn - freshMs / 1000.0, 0.0) / firstSteady;
    state.counters["spawn draws"] = spawnDraws;
    state.counters["steady draws"] = steadyDraws;
    for (Entity* seed : seeds) seed->detach();
    b.frame();
}
BENCHMARK(BM_SpawnBoxWave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace
