#include "assets/formats/CTMMesh.h"

#include "assets/formats/MeshCheck.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"
#include "core/Log.h"

#include <openctm.h>

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace vell {

namespace {

const char* const kModule = "ctm_io";

// The named maps of the file, in the channel order of the vertex buffer after the normals.
struct NamedMap {
    uint32_t channel;
    const char* name;
    bool uvMap;  // a UV map (2 floats a vertex) rather than an attribute map (4 floats)
};

const NamedMap kNamedMaps[] = {
    {VERTEX_TANGENT, "tangent", false},   {VERTEX_UV0, "uv1", true},          {VERTEX_UV1, "uv2", true},
    {VERTEX_COLOR0, "color", false},      {VERTEX_COLOR1, "color2", false},   {VERTEX_BONE_WEIGHTS, "bone-weight", false},
    {VERTEX_BONE_INDICES, "bone-index", false},
};

// Frees the library context however the function is left.
class CTMContext {
public:
    explicit CTMContext(CTMenum mode) : context_(ctmNewContext(mode)) {}
    ~CTMContext() {
        if (context_) ctmFreeContext(context_);
    }
    CTMContext(const CTMContext&) = delete;
    CTMContext& operator=(const CTMContext&) = delete;
    CTMcontext get() const { return context_; }

private:
    CTMcontext context_;
};

// The most unpacked bytes a compressed file may declare per byte it holds. LZMA rarely packs
// mesh data much better than 20 to 1; the bound only stops tiny files from claiming vast meshes.
constexpr uint64_t kMaxCTMExpansion = 4096;
// The library's own limit on UV and attribute maps.
constexpr uint32_t kMaxCTMMaps = 8;

uint32_t readHeaderWord(const uint8_t* header, uint32_t word) {
    uint32_t value;
    std::memcpy(&value, header + 4 * word, 4);
    return value;  // the file is little-endian, as is the machine
}

// Checks the counts of the file's header against the file's size before the library allocates
// arrays for them. The header: "OCTM", version, method, vertex count, triangle count, UV map
// count, attribute map count, flags (bit 0: normals).
bool plausibleCTMHeader(const DataStream& stream) {
    const uint32_t kHeaderWords = 8;
    if (stream.size() < 4 * kHeaderWords) return false;
    const uint8_t* header = stream.data();
    if (std::memcmp(header, "OCTM", 4) != 0) return false;
    uint64_t vertices = readHeaderWord(header, 3);
    uint64_t triangles = readHeaderWord(header, 4);
    uint32_t uvMaps = readHeaderWord(header, 5);
    uint32_t attribMaps = readHeaderWord(header, 6);
    bool normals = (readHeaderWord(header, 7) & 1) != 0;
    if (vertices == 0 || vertices > kMaxMeshFileVertices || triangles == 0 || triangles * 3 > kMaxMeshFileIndices ||
        uvMaps > kMaxCTMMaps || attribMaps > kMaxCTMMaps)
        return false;
    uint64_t floatsPerVertex = 3 + (normals ? 3 : 0) + 2 * uvMaps + 4 * attribMaps;
    uint64_t unpacked = 4 * (vertices * floatsPerVertex + triangles * 3);
    bool raw = std::memcmp(header + 8, "RAW", 4) == 0;
    return unpacked <= (raw ? 1 : kMaxCTMExpansion) * stream.size();
}

bool importFailed() {
    log(kModule, LogError, "ctm_error when importing mesh!");
    return false;
}

}  // namespace

uint32_t readCTMCallback(void* buffer, uint32_t count, void* reader) {
    CTMReader& r = *static_cast<CTMReader*>(reader);
    uint32_t size = r.stream->size();
    uint32_t left = r.position < size ? size - r.position : 0;
    uint32_t copied = count < left ? count : left;
    if (copied < count) r.shortRead = true;
    if (copied) std::memcpy(buffer, r.stream->data() + r.position, copied);
    r.position += copied;
    return copied;
}

uint32_t writeCTMCallback(const void* buffer, uint32_t count, void* writer) {
    CTMWriter& w = *static_cast<CTMWriter*>(writer);
    w.stream->write(w.position, buffer, count);
    w.position += count;
    return count;
}

bool readCTMMesh(MeshData& mesh, const DataStream& stream) {
    if (!plausibleCTMHeader(stream)) return importFailed();
    CTMContext context(CTM_IMPORT);
    CTMcontext ctm = context.get();
    if (ctm == nullptr) return importFailed();
    CTMReader reader{&stream, 0, false};
    ctmLoadCustom(ctm, readCTMCallback, &reader);
    if (ctmGetError(ctm) != CTM_NONE || reader.shortRead) return importFailed();

    // The library's counts are checked against what it hands out before anything is copied.
    uint32_t vertexCount = ctmGetInteger(ctm, CTM_VERTEX_COUNT);
    uint32_t triangleCount = ctmGetInteger(ctm, CTM_TRIANGLE_COUNT);
    if (vertexCount == 0 || vertexCount > kMaxMeshFileVertices || triangleCount == 0 ||
        uint64_t(triangleCount) * 3 > kMaxMeshFileIndices)
        return importFailed();
    const float* positions = ctmGetFloatArray(ctm, CTM_VERTICES);
    const CTMuint* fileIndices = ctmGetIntegerArray(ctm, CTM_INDICES);
    if (positions == nullptr || fileIndices == nullptr) return importFailed();
    uint32_t indexCount = triangleCount * 3;
    for (uint32_t i = 0; i < indexCount; ++i)
        if (fileIndices[i] >= vertexCount) return importFailed();

    uint32_t channels = VERTEX_POSITION_3D;
    const float* normals = nullptr;
    if (ctmGetInteger(ctm, CTM_HAS_NORMALS) == CTM_TRUE) {
        normals = ctmGetFloatArray(ctm, CTM_NORMALS);
        if (normals) channels |= VERTEX_NORMAL;
    }
    const float* maps[std::size(kNamedMaps)] = {};
    for (size_t m = 0; m < std::size(kNamedMaps); ++m) {
        const NamedMap& named = kNamedMaps[m];
        CTMenum id = named.uvMap ? ctmGetNamedUVMap(ctm, named.name) : ctmGetNamedAttribMap(ctm, named.name);
        if (id == CTM_NONE) continue;
        maps[m] = ctmGetFloatArray(ctm, id);
        if (maps[m]) channels |= named.channel;
    }
    if (ctmGetError(ctm) != CTM_NONE) return importFailed();

    mesh.clear();
    VertexData& vertices = mesh.vertexData;
    vertices.allocate(channels, vertexCount);
    vertices.setAttributes(positions, normals, maps[0], maps[1], maps[2], maps[3], maps[4], maps[5], maps[6]);
    mesh.indexData.allocate(indexCount);
    std::memcpy(mesh.indexData.indices, fileIndices, size_t(indexCount) * sizeof(uint32_t));
    vertices.bounds = vertices.computeBounds();
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    return true;
}

bool writeCTMMesh(const MeshData& mesh, MutableDataStream& stream) {
    if (!checkMeshIntegrity(mesh)) return false;
    const VertexData& vertices = mesh.vertexData;
    const IndexData& indices = mesh.indexData;
    const float* positions = vertices.getAttribute(VERTEX_POSITION_3D);
    if (mesh.drawMode != DRAW_MODE_TRIANGLES || positions == nullptr || indices.isEmpty() || indices.count % 3 != 0) {
        log(kModule, LogError, "writeCTMMesh: only indexed triangle lists with 3-D positions can be written");
        return false;
    }

    CTMContext context(CTM_EXPORT);
    CTMcontext ctm = context.get();
    if (ctm == nullptr) return false;
    ctmCompressionMethod(ctm, CTM_METHOD_MG2);
    ctmCompressionLevel(ctm, 1);
    ctmDefineMesh(ctm, positions, vertices.count, indices.indices, indices.count / 3,
                  vertices.getAttribute(VERTEX_NORMAL));
    // Maps are added in the file's own order: UV maps first, then attribute maps.
    for (bool uvMaps : {true, false}) {
        for (const NamedMap& named : kNamedMaps) {
            const float* values = vertices.getAttribute(named.channel);
            if (named.uvMap != uvMaps || values == nullptr) continue;
            if (named.uvMap)
                ctmAddUVMap(ctm, values, named.name, nullptr);
            else
                ctmAddAttribMap(ctm, values, named.name);
        }
    }
    stream.setSize(0);
    CTMWriter writer{&stream, 0};
    ctmSaveCustom(ctm, writeCTMCallback, &writer);
    if (ctmGetError(ctm) != CTM_NONE) {
        log(kModule, LogError, "writeCTMMesh: the library could not write the mesh");
        return false;
    }
    return true;
}

std::unique_ptr<MutableDataStream> writeCTMMeshToStream(const MeshData& mesh) {
    auto stream = std::make_unique<MutableDataStream>();
    if (!writeCTMMesh(mesh, *stream)) return nullptr;
    return stream;
}

}  // namespace vell
