// Cells of a texture sheet and frame numbers from products, including the widths and products
// that have no whole cell or no integer value.

#include "render/TextureCell.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vell {
namespace {

TEST(TextureCellTest, CellTable) {
    const struct {
        uint32_t frame;
        Vector2 size;
        Vector2 offset, scale;
    } cases[] = {
        {5, {0.25f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.5f}},  // 4 a row
        {3, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}},
        {0, {1, 1}, {0, 0}, {1, 1}},
        {2, {2, 1}, {0, 2}, {2, 1}},             // wider than the texture: one a row
        {7, {0.3f, 0.25f}, {0.3f, 0.5f}, {0.3f, 0.25f}},  // floor(3.33) = 3 a row
        {4, {0, 1}, {0, 0}, {1, 1}},             // no width: the whole texture
        {4, {-0.5f, 1}, {0, 0}, {1, 1}},
        {4, {NAN, 1}, {0, 0}, {1, 1}},
        {4, {INFINITY, 1}, {0, 0}, {1, 1}},
        {9, {1e-30f, 1}, {9e-30f, 0}, {1e-30f, 1}},  // the row count saturates instead of overflowing
    };
    for (const auto& c : cases) {
        const TextureCell cell = textureCell(c.frame, c.size);
        EXPECT_FLOAT_EQ(cell.offset.x, c.offset.x) << c.frame << " " << c.size.x;
        EXPECT_FLOAT_EQ(cell.offset.y, c.offset.y) << c.frame << " " << c.size.x;
        EXPECT_EQ(cell.scale, c.scale) << c.frame << " " << c.size.x;
    }
}

TEST(TextureCellTest, FrameFromProductTable) {
    const struct {
        float product;
        uint32_t frame;
    } cases[] = {{3.2f, 3}, {0.99f, 0}, {-2.5f, 0}, {NAN, 0}, {INFINITY, 0}, {-INFINITY, 0},
                 {4294967296.0f, 0}, {4294967296.0f * 2 + 1024, 1024}, {1e30f, static_cast<uint32_t>(std::fmod(1e30, 4294967296.0))}};
    for (const auto& c : cases) EXPECT_EQ(frameFromProduct(c.product), c.frame) << c.product;
}

}  // namespace
}  // namespace vell
