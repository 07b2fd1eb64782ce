#pragma once
// Reading and writing meshes as OpenCTM files. Each channel travels in a named map of the
// file: normals as the mesh's normals, "uv1" and "uv2" as UV maps, "tangent", "color",
// "color2", "bone-weight" and "bone-index" as attribute maps. Files hold triangle lists.

#include <cstdint>
#include <memory>
#include <string>

namespace vell {

class DataStream;
class MutableDataStream;
struct MeshData;

// The largest vertex and index counts a mesh file may declare: one vertex with every channel
// present, and the index array, must each stay within 4 GB so that sizes fit in 32 bits.
inline constexpr uint32_t kMaxMeshFileVertices = 0xFFFFFFFFu / (4 * 32);
inline constexpr uint32_t kMaxMeshFileIndices = 0xFFFFFFFFu / 4;

// Fills the mesh from a whole OpenCTM file held in the stream. On any failure (a read or format
// error, no vertices, counts too large, an index naming no vertex) it reports "ctm_error when
// importing mesh!" (module "ctm_io") and returns false, leaving the mesh untouched.
bool readCTMMesh(MeshData& mesh, const DataStream& stream);
// The same without the report: why says what failed.
bool readCTMMesh(MeshData& mesh, const DataStream& stream, std::string& why);

// Writes a triangle list with 3-D positions as an OpenCTM file (MG2, level 1; MG1 when values
// are too large for MG2's fixed point) into the stream from its first byte. Returns false, writing nothing, when the mesh fails its integrity check
// or is no indexed triangle list with 3-D positions, and false when the library reports an error.
bool writeCTMMesh(const MeshData& mesh, MutableDataStream& stream);
// The mesh written by writeCTMMesh into a new stream; null when the write fails.
std::unique_ptr<MutableDataStream> writeCTMMeshToStream(const MeshData& mesh);

// The reader's cursor handed to the library's read callback.
struct CTMReader {
    const DataStream* stream;
    uint32_t position;
    bool shortRead;  // set when the library asked for bytes past the end of the stream
};

// The writer's cursor handed to the library's write callback.
struct CTMWriter {
    MutableDataStream* stream;
    uint32_t position;
};

// Copies up to count bytes from the reader's position and returns how many (0 at the end). The
// library does not notice every short read, so the reader remembers them.
uint32_t readCTMCallback(void* buffer, uint32_t count, void* reader);
// Writes count bytes at the writer's position, growing the stream, and returns count.
uint32_t writeCTMCallback(const void* buffer, uint32_t count, void* writer);

}  // namespace vell
