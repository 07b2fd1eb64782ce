#include "assets/formats/CTMMesh.h"

#include "assets/formats/MeshCheck.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"
#include "core/Log.h"

#include <lzma.h>
#include <openctm.h>

#include <algorithm>
#include <cmath>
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
// The settings an LZMA-packed array carries before its bytes.
constexpr uint32_t kCTMPackedPropertiesSize = 5;

// Whether raw LZMA data (no end marker needed) with the given five property bytes unpacks to
// exactly unpackedSize bytes. The output streams through a small buffer and is dropped.
bool unpacksTo(const uint8_t* properties, const uint8_t* packed, uint32_t packedSize, uint64_t unpackedSize) {
    uint32_t lclppb = properties[0];
    if (lclppb >= 9 * 5 * 5) return false;
    lzma_options_lzma options{};
    options.lc = lclppb % 9;
    options.lp = (lclppb / 9) % 5;
    options.pb = lclppb / 45;
    if (options.lc + options.lp > LZMA_LCLP_MAX) return false;
    uint32_t dictionary;
    std::memcpy(&dictionary, properties + 1, 4);
    // The decoder allocates the dictionary: no reference reaches past the unpacked size, so a
    // larger declared dictionary is cut to it.
    options.dict_size = uint32_t(std::clamp<uint64_t>(std::min<uint64_t>(dictionary, unpackedSize), LZMA_DICT_SIZE_MIN,
                                                      UINT32_MAX));
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = uint32_t(unpackedSize);
    options.ext_size_high = uint32_t(unpackedSize >> 32);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return false;
    stream.next_in = packed;
    stream.avail_in = packedSize;
    uint8_t out[4096];
    lzma_ret result;
    do {
        stream.next_out = out;
        stream.avail_out = sizeof(out);
        result = lzma_code(&stream, LZMA_FINISH);
    } while (result == LZMA_OK);
    bool exact = result == LZMA_STREAM_END && stream.total_out == unpackedSize;
    lzma_end(&stream);
    return exact;
}

// Walks the file's layout before the library reads it. The library allocates what the file
// declares (array counts, string lengths, packed sizes) before it reads the bytes, so every
// declared size is checked here against the bytes that follow it.
class CTMLayoutCheck {
public:
    explicit CTMLayoutCheck(const DataStream& stream) : data_(stream.data()), size_(stream.size()) {}

    bool run() {
        uint32_t version = 0, method = 0, vertices = 0, triangles = 0, uvMaps = 0, attribMaps = 0,
                 flags = 0;
        if (!tag("OCTM") || !word(version) || !word(method) || !word(vertices) || !word(triangles) ||
            !word(uvMaps) || !word(attribMaps) || !word(flags) || !string())
            return false;
        if (vertices == 0 || vertices > kMaxMeshFileVertices || triangles == 0 ||
            uint64_t(triangles) * 3 > kMaxMeshFileIndices || uvMaps > kMaxCTMMaps || attribMaps > kMaxCTMMaps)
            return false;
        bool normals = (flags & 1) != 0;
        uint64_t floatsPerVertex = 3 + (normals ? 3 : 0) + 2 * uint64_t(uvMaps) + 4 * uint64_t(attribMaps);
        uint64_t unpacked = 4 * (uint64_t(vertices) * floatsPerVertex + uint64_t(triangles) * 3);
        vertices_ = vertices;
        triangles_ = triangles;
        switch (method) {
        case 0x00574152:  // "RAW"
            return unpacked <= size_ && raw(normals, uvMaps, attribMaps);
        case 0x0031474D:  // "MG1"
            return unpacked <= kMaxCTMExpansion * size_ && mg1(normals, uvMaps, attribMaps);
        case 0x0032474D:  // "MG2"
            return unpacked <= kMaxCTMExpansion * size_ && mg2(normals, uvMaps, attribMaps);
        default:
            return false;
        }
    }

private:
    uint32_t left() const { return size_ - position_; }

    bool word(uint32_t& value) {
        if (left() < 4) return false;
        std::memcpy(&value, data_ + position_, 4);  // the file is little-endian, as is the machine
        position_ += 4;
        return true;
    }
    bool skip(uint64_t bytes) {
        if (bytes > left()) return false;
        position_ += uint32_t(bytes);
        return true;
    }
    bool tag(const char* name) {
        if (left() < 4 || std::memcmp(data_ + position_, name, 4) != 0) return false;
        position_ += 4;
        return true;
    }
    bool string() {
        uint32_t length;
        return word(length) && skip(length);
    }
    // A map's name: the library looks maps up by name and cannot compare a missing one.
    bool name() {
        uint32_t length;
        return word(length) && length > 0 && skip(length);
    }
    bool packed() {
        uint32_t length;
        return word(length) && skip(uint64_t(kCTMPackedPropertiesSize) + length);
    }
    // An MG1 array, which must unpack to exactly its size: the library loses its work buffer
    // when the triangle indices do not, so no such file may reach it.
    bool packedExactly(uint64_t unpackedSize) {
        uint32_t start = position_;
        if (!packed()) return false;
        const uint8_t* properties = data_ + start + 4;
        uint32_t packedSize = position_ - start - 4 - kCTMPackedPropertiesSize;
        return unpacksTo(properties, properties + kCTMPackedPropertiesSize, packedSize, unpackedSize);
    }

    bool raw(bool normals, uint32_t uvMaps, uint32_t attribMaps) {
        uint64_t v = vertices_;
        if (!tag("INDX") || !skip(12 * uint64_t(triangles_)) || !tag("VERT") || !skip(12 * v)) return false;
        if (normals && (!tag("NORM") || !skip(12 * v))) return false;
        for (uint32_t i = 0; i < uvMaps; ++i)
            if (!tag("TEXC") || !name() || !string() || !skip(8 * v)) return false;
        for (uint32_t i = 0; i < attribMaps; ++i)
            if (!tag("ATTR") || !name() || !skip(16 * v)) return false;
        return true;
    }

    bool mg1(bool normals, uint32_t uvMaps, uint32_t attribMaps) {
        uint64_t v = vertices_;
        if (!tag("INDX") || !packedExactly(12 * uint64_t(triangles_)) || !tag("VERT") || !packedExactly(12 * v))
            return false;
        if (normals && (!tag("NORM") || !packedExactly(12 * v))) return false;
        for (uint32_t i = 0; i < uvMaps; ++i)
            if (!tag("TEXC") || !name() || !string() || !packedExactly(8 * v)) return false;
        for (uint32_t i = 0; i < attribMaps; ++i)
            if (!tag("ATTR") || !name() || !packedExactly(16 * v)) return false;
        return true;
    }

    bool mg2(bool normals, uint32_t uvMaps, uint32_t attribMaps) {
        // The header: two precisions, the grid's minimum and maximum, its three divisions. The
        // library divides grid indices by the divisions' 32-bit products: each must be at least
        // one and their product must fit in 32 bits.
        uint32_t divisions[3];
        if (!tag("MG2H") || !skip(4 * (2 + 3 + 3)) || !word(divisions[0]) || !word(divisions[1]) ||
            !word(divisions[2]))
            return false;
        // Two 32-bit factors at a time: three may overflow 64 bits.
        if (divisions[0] == 0 || divisions[1] == 0 || divisions[2] == 0 ||
            uint64_t(divisions[0]) * divisions[1] > UINT32_MAX ||
            uint64_t(divisions[0]) * divisions[1] * divisions[2] > UINT32_MAX)
            return false;
        if (!tag("VERT") || !packed() || !tag("GIDX") || !packed() || !tag("INDX") || !packed()) return false;
        if (normals && (!tag("NORM") || !packed())) return false;
        for (uint32_t i = 0; i < uvMaps; ++i)
            if (!tag("TEXC") || !name() || !string() || !skip(4) || !packed()) return false;
        for (uint32_t i = 0; i < attribMaps; ++i)
            if (!tag("ATTR") || !name() || !skip(4) || !packed()) return false;
        return true;
    }

    const uint8_t* data_;
    uint32_t size_;
    uint32_t position_ = 0;
    uint32_t vertices_ = 0;
    uint32_t triangles_ = 0;
};

// MG2 stores values as 32-bit fixed point: positions in steps of 2^-10, normals and attribute
// maps in steps of 2^-8, UV maps in steps of 2^-12 (the library's default precisions). Values
// beyond these magnitudes would overflow it.
struct MG2Limit {
    uint32_t channel;
    float magnitude;
};
const MG2Limit kMG2Limits[] = {
    {VERTEX_POSITION_3D, 524288.0f}, {VERTEX_NORMAL, 1048576.0f},     {VERTEX_TANGENT, 2097152.0f},
    {VERTEX_UV0, 262144.0f},         {VERTEX_UV1, 262144.0f},         {VERTEX_COLOR0, 2097152.0f},
    {VERTEX_COLOR1, 2097152.0f},     {VERTEX_BONE_WEIGHTS, 2097152.0f}, {VERTEX_BONE_INDICES, 2097152.0f},
};

bool fitsMG2(const VertexData& vertices) {
    for (const MG2Limit& limit : kMG2Limits) {
        const float* values = vertices.getAttribute(limit.channel);
        if (values == nullptr) continue;
        for (const float* end = vertices.attributeEnd(limit.channel); values != end; ++values)
            if (!(std::fabs(*values) <= limit.magnitude)) return false;
    }
    return true;
}

bool importFailed(std::string& why, const char* reason) {
    why = reason;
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

bool readCTMMesh(MeshData& mesh, const DataStream& stream, std::string& why) {
    if (!CTMLayoutCheck(stream).run()) return importFailed(why, "not an OpenCTM file, or cut short");
    CTMContext context(CTM_IMPORT);
    CTMcontext ctm = context.get();
    if (ctm == nullptr) return importFailed(why, "OpenCTM could not be set up");
    CTMReader reader{&stream, 0, false};
    ctmLoadCustom(ctm, readCTMCallback, &reader);
    // The library clears its error when it is read: it is read once.
    CTMenum error = ctmGetError(ctm);
    if (error != CTM_NONE) return importFailed(why, ctmErrorString(error));
    if (reader.shortRead) return importFailed(why, "cut short");

    // The library's counts are checked against what it hands out before anything is copied.
    uint32_t vertexCount = ctmGetInteger(ctm, CTM_VERTEX_COUNT);
    uint32_t triangleCount = ctmGetInteger(ctm, CTM_TRIANGLE_COUNT);
    if (vertexCount == 0 || vertexCount > kMaxMeshFileVertices || triangleCount == 0 ||
        uint64_t(triangleCount) * 3 > kMaxMeshFileIndices)
        return importFailed(why, "no vertices or triangles, or counts too large");
    const float* positions = ctmGetFloatArray(ctm, CTM_VERTICES);
    const CTMuint* fileIndices = ctmGetIntegerArray(ctm, CTM_INDICES);
    if (positions == nullptr || fileIndices == nullptr) return importFailed(why, "no positions or indices");
    uint32_t indexCount = triangleCount * 3;
    for (uint32_t i = 0; i < indexCount; ++i)
        if (fileIndices[i] >= vertexCount) return importFailed(why, "an index names no vertex");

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
    error = ctmGetError(ctm);
    if (error != CTM_NONE) return importFailed(why, ctmErrorString(error));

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

bool readCTMMesh(MeshData& mesh, const DataStream& stream) {
    std::string why;
    if (readCTMMesh(mesh, stream, why)) return true;
    log(kModule, LogError, "ctm_error when importing mesh!");
    return false;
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
    // Meshes too large for MG2's fixed point are stored losslessly with MG1 instead.
    ctmCompressionMethod(ctm, fitsMG2(vertices) ? CTM_METHOD_MG2 : CTM_METHOD_MG1);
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
