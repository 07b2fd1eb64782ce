// write_mesh_ctm: writes a mesh described in plain text as an OpenCTM file through the engine's own
// mesh writer, so that generated meshes carry every channel the engine reads (the bone maps of
// skinned meshes among them). Generators run it: tools/demo/make_guard.py.
//
// Usage: write_mesh_ctm INPUT.txt OUTPUT.ctm
// The input, whitespace-separated:
//   channels C        the vertex channel flags (MeshData.h), 3-D positions among them
//   vertices N        then N vertices, each with the floats of every present channel in flag order
//   triangles T       then T triangles of three vertex indices each
// Exit status 0 on success; 1 with a message on the standard error otherwise.

#include "assets/formats/CTMMesh.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

int fail(const char* message) {
    std::fprintf(stderr, "write_mesh_ctm: %s\n", message);
    return 1;
}

bool expectWord(std::istream& in, const char* word) {
    std::string read;
    return static_cast<bool>(in >> read) && read == word;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vell;
    if (argc != 3) return fail("usage: write_mesh_ctm INPUT.txt OUTPUT.ctm");
    std::ifstream in(argv[1]);
    if (!in) return fail("cannot open the input");

    uint32_t channels = 0, vertexCount = 0, triangleCount = 0;
    if (!expectWord(in, "channels") || !(in >> channels) || (channels & ~kAllVertexChannels) != 0 ||
        (channels & VERTEX_POSITION_3D) == 0)
        return fail("bad channel line");
    if (!expectWord(in, "vertices") || !(in >> vertexCount) || vertexCount == 0) return fail("bad vertex count");

    // The input holds whole vertices; the mesh stores each channel as one array.
    std::vector<std::vector<float>> planar;
    std::vector<uint32_t> present;
    for (uint32_t bit = 1; bit <= VERTEX_BONE_INDICES; bit <<= 1)
        if (channels & bit) {
            present.push_back(bit);
            planar.emplace_back();
            planar.back().reserve(size_t(vertexCount) * mesh_tools::channelFloatCount(bit));
        }
    for (uint32_t v = 0; v < vertexCount; ++v)
        for (size_t c = 0; c < present.size(); ++c)
            for (uint32_t i = 0; i < mesh_tools::channelFloatCount(present[c]); ++i) {
                float value;
                if (!(in >> value)) return fail("the vertices end early");
                planar[c].push_back(value);
            }
    if (!expectWord(in, "triangles") || !(in >> triangleCount) || triangleCount == 0)
        return fail("bad triangle count");

    MeshData mesh;
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(channels, vertexCount);
    for (size_t c = 0; c < present.size(); ++c) {
        float* to = mesh.vertexData.getAttribute(present[c]);
        std::copy(planar[c].begin(), planar[c].end(), to);
    }
    mesh.vertexData.bounds = mesh.vertexData.computeBounds();
    mesh.indexData.allocate(triangleCount * 3);
    for (uint32_t i = 0; i < triangleCount * 3; ++i) {
        uint32_t index;
        if (!(in >> index) || index >= vertexCount) return fail("bad triangle index");
        mesh.indexData.indices[i] = index;
    }

    MutableDataStream stream;
    if (!writeCTMMesh(mesh, stream)) return fail("the mesh writer refused the mesh");
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data()), stream.size());
    if (!out) return fail("cannot write the output");
    return 0;
}
