#pragma once
// Small builders for mesh tests: channel values and index lists from literal lists.

#include "assets/formats/MeshData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace vell::test {

// Writes a channel's values (count vertices times its float count) into allocated vertex data.
inline void setChannel(VertexData& vertices, uint32_t channel, std::initializer_list<float> values) {
    ASSERT_EQ(values.size(), size_t(vertices.count) * mesh_tools::channelFloatCount(channel));
    float* out = vertices.getAttribute(channel);
    ASSERT_NE(out, nullptr);
    std::memcpy(out, values.begin(), values.size() * sizeof(float));
}

inline void setIndices(IndexData& indices, std::initializer_list<uint32_t> values) {
    indices.allocate(uint32_t(values.size()));
    std::memcpy(indices.indices, values.begin(), values.size() * sizeof(uint32_t));
}

inline std::vector<uint32_t> indexVector(const IndexData& indices) {
    return std::vector<uint32_t>(indices.indices, indices.indices + indices.count);
}

inline std::vector<float> vertexValues(const VertexData& vertices, uint32_t channel, uint32_t vertex) {
    const float* p = vertices.getVertexAttribute(channel, vertex);
    return std::vector<float>(p, p + mesh_tools::channelFloatCount(channel));
}

}  // namespace vell::test
