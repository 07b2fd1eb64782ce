#pragma once
// The box scenes' raw baselines' shape: a box between two corners, four vertices a face (position
// and normal, 24 bytes), and the vertex array that draws it once for each row of instances
// (attributes 0 and 1 from the shape, 2 to 4 the model's rows, 48 bytes an instance).

#include "render/gl/GLFunctions.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vell {

inline void rawBoxShape(const float* lo, const float* hi, std::vector<float>& vertices, std::vector<uint16_t>& indices) {
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            if (side == 0) std::swap(u, v);
            const auto base = uint16_t(vertices.size() / 6);
            for (const auto& [cu, cv] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 1}}) {
                float p[3], n[3] = {0.0f, 0.0f, 0.0f};
                p[axis] = side ? hi[axis] : lo[axis];
                p[u] = cu ? hi[u] : lo[u];
                p[v] = cv ? hi[v] : lo[v];
                n[axis] = side ? 1.0f : -1.0f;
                vertices.insert(vertices.end(), p, p + 3);
                vertices.insert(vertices.end(), n, n + 3);
            }
            for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(base + i));
        }
}

// Fills buffers[0] with the shape and buffers[1] with its indices, and points vertexArray at them
// and at buffers[2] for the rows, which stays bound as the array buffer.
template <typename Divisor>
void bindRawBoxArrays(GLuint vertexArray, const GLuint* buffers, const std::vector<float>& vertices,
                      const std::vector<uint16_t>& indices, Divisor vertexAttribDivisor) {
    const GLFunctions& f = gl();
    f.glBindVertexArray(vertexArray);
    f.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
    f.glEnableVertexAttribArray(0);
    f.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    f.glEnableVertexAttribArray(1);
    f.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(12));
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    f.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    f.glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    for (GLuint row = 0; row < 3; ++row) {
        f.glEnableVertexAttribArray(2 + row);
        f.glVertexAttribPointer(2 + row, 4, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<const void*>(uintptr_t(16 * row)));
        vertexAttribDivisor(2 + row, 1);
    }
}

}  // namespace vell
