#pragma once
// The triangles of one mesh as the library's mesh shapes read them: a copy of the 3-D positions
// (four floats a vertex) and of the indices, described by a shared index-vertex array.

#include <cstdint>
#include <memory>
#include <vector>

class btTriangleIndexVertexArray;

namespace vell {

struct MeshData;

class BulletTriangleMeshData {
public:
    // Copies the mesh's triangle list. A mesh without 3-D positions, with a position that is not
    // finite, without a whole triangle or with an index past its vertices is fatal (named after
    // source in the report).
    BulletTriangleMeshData(const MeshData& mesh, const char* source);
    ~BulletTriangleMeshData();

    btTriangleIndexVertexArray& getIndexVertexArray() { return *array_; }
    const std::vector<float>& getPoints() const { return points_; }
    uint32_t getTriangleCount() const { return static_cast<uint32_t>(indices_.size() / 3); }

    BulletTriangleMeshData(const BulletTriangleMeshData&) = delete;
    BulletTriangleMeshData& operator=(const BulletTriangleMeshData&) = delete;

private:
    std::vector<float> points_;
    std::vector<int32_t> indices_;
    std::shared_ptr<btTriangleIndexVertexArray> array_;
};

}  // namespace vell
