// Mesh assets loaded from OpenCTM files through the asset service, with a recording renderer
// standing in for the GPU.

#include "AssetTestSupport.h"
#include "RecordingRenderer.h"

#include "assets/AssetKey.h"
#include "assets/CollectiveWorker.h"
#include "assets/formats/AssetCreators.h"
#include "assets/formats/CTMMesh.h"
#include "assets/formats/CTMMeshAsset.h"
#include "core/DataStream.h"
#include "gpu/RendererMesh.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace vell::test {

namespace {

using namespace std::chrono_literals;

const uint32_t kMesh = hashName("Mesh");

// Gives each test a game folder with three meshes, a "Mesh" type that reads .ctm files under
// meshes, and a recording renderer registered as a service. A test that swaps the renderer has to
// put this one back before it ends, because TearDown removes the service by name.
class MeshAssets : public AssetServiceTest {
protected:
    void SetUp() override {
        AssetServiceTest::SetUp();
        loadConfig(R"({"types": [{"id": "Mesh", "paths": [
            {"path": "meshes", "extensions": [".ctm"], "type": "binary", "flags": ["source"]}]}]})");
        CTMMeshAssetCreator::registerAssetCreator(context);
        // The cast fixes the pointer type to the base class, so that the service is stored as a
        // Renderer and not as the recording subclass.
        context->addService(hashName("Renderer"), static_cast<Renderer*>(&renderer));
        for (const char* name : {"box-mg2", "box-positions"}) copyMesh(name);
        writeSkinnedTriangle("meshes/skinned.ctm");
    }
    void TearDown() override {
        // Taken out while the base class's context is still up; the renderer itself is a member
        // and lives until the fixture is destroyed.
        context->removeService(hashName("Renderer"));
        AssetServiceTest::TearDown();
    }

    void copyMesh(const char* name) {
        std::filesystem::create_directories(game.file("meshes"));
        std::filesystem::copy_file(fixturePath(std::string("meshes/") + name + ".ctm"),
                                   game.file(std::string("meshes/") + name + ".ctm"));
    }
    // One triangle carrying bone weights and indices, written by the engine's own writer.
    void writeSkinnedTriangle(const std::string& relative) {
        MeshData mesh;
        mesh.drawMode = DRAW_MODE_TRIANGLES;
        const uint32_t channels = VERTEX_POSITION_3D | VERTEX_BONE_WEIGHTS | VERTEX_BONE_INDICES;
        mesh.vertexData.allocate(channels, 3);
        const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        // Four weights and four bone indices per vertex: the first vertex follows bone 0 alone,
        // the second follows bones 0 and 1 by half each, the third follows bone 1 alone. Each
        // vertex's weights add up to 1.
        const float weights[] = {1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0};
        const float bones[] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0};
        mesh.vertexData.setAttributes(positions, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, weights, bones);
        // Computed from the positions just set, so this has to come after setAttributes.
        mesh.vertexData.bounds = mesh.vertexData.computeBounds();
        mesh.indexData.allocate(3);
        for (uint32_t i = 0; i < 3; ++i) mesh.indexData.indices[i] = i;
        std::unique_ptr<MutableDataStream> file = writeCTMMeshToStream(mesh);
        // A fatal assertion ends only this helper, not the test that is being set up.
        ASSERT_NE(file, nullptr);
        writeGameFile(relative, std::string(reinterpret_cast<const char*>(file->data()), file->size()));
    }

    RecordingRenderer renderer;
};

// What one mesh file should load as: its vertex channels, the calls the renderer should see and
// the kind of renderer mesh that results.
struct MeshCase {
    const char* key;
    uint32_t channels;
    std::vector<std::string> rendererCalls;
    int32_t skinningKind;  // of the renderer mesh; -1 when there is none
};

// A mesh with positions alone loads but gets no renderer mesh, and nothing is logged for it. The
// skinned triangle does get one, although the log says that it is not drawn.
TEST_F(MeshAssets, LoadsMeshesAndAsksForGPUMeshesOfDrawableOnes) {
    const MeshCase cases[] = {
        {"box-mg2", VERTEX_POSITION_3D | VERTEX_NORMAL, {"createMesh 0"}, MeshKindIndexed},
        {"box-positions", VERTEX_POSITION_3D, {}, -1},
        {"skinned", VERTEX_POSITION_3D | VERTEX_BONE_WEIGHTS | VERTEX_BONE_INDICES, {"createMesh 1"},
         MeshKindHardwareSkinned},
    };
    // Spans all the cases, so the count after the loop also proves that the two boxes log nothing.
    LogCapture logs;
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(c.key);
        // The renderer is shared by the cases; without this, the calls of one case would show up
        // in the next comparison.
        renderer.clearCalls();
        Asset* asset = collective->getAsset(kMesh, makeAssetKey(c.key));
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->formatType(), hashName("CTMMesh"));
        auto* mesh = static_cast<MeshAsset*>(assetCast(asset, kMesh));
        const MeshData& data = *mesh->meshData();
        EXPECT_EQ(data.vertexChannels(), c.channels);
        EXPECT_EQ(data.drawMode, DRAW_MODE_TRIANGLES);
        EXPECT_EQ(renderer.calls(), c.rendererCalls);
        // The kind is signed here so that -1 can mean no renderer mesh; it is cast to unsigned
        // only once that case is ruled out.
        if (c.skinningKind < 0) {
            EXPECT_EQ(mesh->rendererMesh(), nullptr);
        } else {
            ASSERT_NE(mesh->rendererMesh(), nullptr);
            EXPECT_EQ(mesh->rendererMesh()->getSkinningKind(), uint32_t(c.skinningKind));
        }
        asset->release();
    }
    // The skinned triangle has no UVs, which a skinned mesh draws with: that is named, with the file.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs.contains("MeshAsset",
                              "Mesh meshes/skinned.ctm has bone indices but is not drawn: its channels are "
                              "VERTEX_POSITION_3D, VERTEX_BONE_WEIGHTS, VERTEX_BONE_INDICES, and a skinned mesh has "
                              "VERTEX_POSITION_3D, VERTEX_UV0, VERTEX_BONE_WEIGHTS and VERTEX_BONE_INDICES, alone, "
                              "with VERTEX_NORMAL, or with VERTEX_NORMAL and VERTEX_TANGENT"))
        << logs.records()[0].message;
}

// The box reaches 1, 2 and 3 units from the origin along x, y and z. Different extents per axis
// mean that swapped axes would show up in the bounds.
TEST_F(MeshAssets, BoxBoundsEncloseEveryVertex) {
    Asset* asset = collective->getAsset(kMesh, makeAssetKey("box-positions"));
    ASSERT_NE(asset, nullptr);
    const MeshData& data = *static_cast<MeshAsset*>(asset)->meshData();
    // Six faces of two triangles, with three indices each: 6 * 2 * 3 = 36.
    EXPECT_EQ(data.indexData.count, 36u);
    ASSERT_TRUE(data.vertexData.bounds.valid);
    // ctmconv's MG1 keeps positions exactly.
    EXPECT_EQ(data.vertexData.bounds.min, Vector3(-1, -2, -3));
    EXPECT_EQ(data.vertexData.bounds.max, Vector3(1, 2, 3));
    asset->release();
}

TEST_F(MeshAssets, OrdersLoadOnTheLoaderThread) {
    RecordingDelegate delegate;
    // The delivered asset is kept past the callback, so the test has to give it back with
    // releaseKept at the end.
    delegate.keep = true;
    collective->orderAsset(kMesh, makeAssetKey("box-mg2"), &delegate);
    // The order is finished by frames and not by orderAsset itself; the delivery is looked at only
    // after they have run.
    twoFrames();
    ASSERT_EQ(delegate.deliveries.size(), 1u);
    EXPECT_EQ(delegate.deliveries[0].status, AssetOrderLoaded);
    EXPECT_EQ(renderer.calls(), std::vector<std::string>{"createMesh 0"});
    delegate.releaseKept();
}

TEST_F(MeshAssets, UnreadableSourcesGiveNoAssetAndNoGPUMesh) {
    std::ifstream source(fixturePath("meshes/box-mg2.ctm"), std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    // Half of a good file: it starts like a real mesh and then breaks off, so the failure comes
    // from reading it and not from a missing path.
    writeGameFile("meshes/truncated.ctm", whole.substr(0, whole.size() / 2));
    LogCapture capture;
    EXPECT_EQ(collective->getAsset(kMesh, makeAssetKey("missing")), nullptr);
    EXPECT_EQ(collective->getAsset(kMesh, makeAssetKey("truncated")), nullptr);
    // Asked for a second time to show that the same broken file is not reported again: three
    // requests, two log records.
    EXPECT_EQ(collective->getAsset(kMesh, makeAssetKey("truncated")), nullptr);
    // Each failure once, as a warning naming the file and why.
    std::vector<std::string> reports;
    for (const LogRecord& r : capture.records()) reports.push_back(r.module + ": " + r.message);
    EXPECT_EQ(reports, (std::vector<std::string>{"AssetStorage: Could not load Mesh 'missing': no file meshes/missing.ctm",
                                                 "AssetStorage: Could not load meshes/truncated.ctm: not an OpenCTM file, or cut short"}));
    EXPECT_TRUE(renderer.calls().empty());
}

// Who reports a failure depends on its cause. A key without a file is handed back as text to the
// caller that asked for it and is not logged; a broken file is logged once and leaves the caller's
// text empty.
TEST_F(MeshAssets, AnAskerGetsAKeyThatNamesNoFileToNameWhereItAskedAndTheStorageStillNamesABrokenFile) {
    std::ifstream source(fixturePath("meshes/box-mg2.ctm"), std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    writeGameFile("meshes/truncated.ctm", whole.substr(0, whole.size() / 2));
    LogCapture capture;
    std::string failure;
    EXPECT_EQ(collective->getAsset(kMesh, makeAssetKey("missing"), &failure), nullptr);
    EXPECT_EQ(failure, "Mesh 'missing': no file meshes/missing.ctm");
    // Ordered, the text comes with the delivery from the loader thread.
    std::string delivered;
    RecordingDelegate delegate;
    // The text is copied while the callback runs. The lambda refers to a local that is declared
    // before the delegate and so outlives it.
    delegate.onDelivery = [&delivered](AssetOrder& order) { delivered = order.failure(); };
    // The key is used as it stands between folder and extension, so one that already has both gets
    // them twice: meshes/ + meshes/missing.ctm + .ctm.
    collective->orderAsset(kMesh, makeAssetKey("meshes/missing.ctm"), &delegate, true);
    twoFrames();
    ASSERT_EQ(delegate.deliveries.size(), 1u);
    EXPECT_EQ(delivered, "Mesh 'meshes/missing.ctm': no file meshes/meshes/missing.ctm.ctm");
    // A file that is there and broken is the file's mistake, whoever asks: the storage names it once.
    failure.clear();
    // The text from the missing key was cleared first, so the empty string checked below belongs
    // to these two requests.
    EXPECT_EQ(collective->getAsset(kMesh, makeAssetKey("truncated"), &failure), nullptr);
    EXPECT_EQ(collective->getAsset(kMesh, makeAssetKey("truncated"), &failure), nullptr);
    EXPECT_EQ(failure, "");
    std::vector<std::string> reports;
    for (const LogRecord& r : capture.records()) reports.push_back(r.module + ": " + r.message);
    EXPECT_EQ(reports, std::vector<std::string>{
                           "AssetStorage: Could not load meshes/truncated.ctm: not an OpenCTM file, or cut short"});
}

// The renderer is optional: without the service the vertex data loads in full and only the
// renderer mesh is null.
TEST_F(MeshAssets, WithoutARendererMeshesStillLoad) {
    context->removeService(hashName("Renderer"));
    Asset* asset = collective->getAsset(kMesh, makeAssetKey("box-mg2"));
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(static_cast<MeshAsset*>(asset)->rendererMesh(), nullptr);
    // Four corners for each of the six faces, 24 in all.
    EXPECT_EQ(static_cast<MeshAsset*>(asset)->meshData()->vertexData.count, 24u);
    asset->release();
    // The cached mesh was loaded without a renderer; it is let go before the fixture's renderer
    // returns for TearDown.
    collective->releaseCachedAssets();
    context->addService(hashName("Renderer"), static_cast<Renderer*>(&renderer));
}

// A renderer whose meshes, like a GPU mesh with a pending upload, still read their source when
// they are deleted.
class SourceReadingRenderer : public RecordingRenderer {
public:
    class Mesh : public RendererMesh {
    public:
        Mesh(const MeshData& source, std::vector<uint32_t>& seen) : source_(source), seen_(seen) {}
        // Looks at the source at the moment of deletion: for box-mg2 it notes 24 while the data is
        // still there and 0 once it has been emptied.
        ~Mesh() override { seen_.push_back(source_.isEmpty() ? 0 : source_.vertexData.count); }
        uint32_t getSkinningKind() const override { return MeshKindIndexed; }

    private:
        // A reference and not a copy, so that the destructor sees what has become of the asset's
        // data by then.
        const MeshData& source_;
        // Belongs to the renderer, which therefore has to outlive its meshes.
        std::vector<uint32_t>& seen_;
    };
    RendererMesh* createMesh(const MeshData& mesh, uint32_t) override { return new Mesh(mesh, seen); }

    std::vector<uint32_t> seen;  // vertex counts the meshes found at their deletion; 0 when freed
};

// Loads a mesh, drops it and reads what the renderer mesh found as it was deleted. A single 24
// proves both that it was deleted exactly once and that its vertex data was still there.
TEST_F(MeshAssets, GPUMeshesGoBeforeTheirMeshData) {
    SourceReadingRenderer reading;
    context->removeService(hashName("Renderer"));
    context->addService(hashName("Renderer"), static_cast<Renderer*>(&reading));
    Asset* asset = collective->getAsset(kMesh, makeAssetKey("box-mg2"));
    ASSERT_NE(asset, nullptr);
    asset->release();
    // Giving back the test's own reference is not relied on to destroy the asset, since the cache
    // may still hold it; this empties the cache before the check.
    collective->releaseCachedAssets();
    EXPECT_EQ(reading.seen, std::vector<uint32_t>{24});
    // The local renderer goes away with this scope, so the service must stop pointing at it first.
    context->removeService(hashName("Renderer"));
    context->addService(hashName("Renderer"), static_cast<Renderer*>(&renderer));
}

}  // namespace

}  // namespace vell::test
