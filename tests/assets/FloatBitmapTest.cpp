// The floating-point image and its conversions to and from bitmaps.

#include "TestSupport.h"

#include "assets/formats/FloatBitmap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vell;

namespace {

// Checks how float pixels become bytes and how bytes become floats again, in the grey, grey-alpha,
// RGB and RGBA formats. Tables pair a format with exact bytes, the reverse direction also converts
// back to the starting bytes, and an image without a format must end in a fatal error. The last
// test covers the storage itself: zeroed on create, copied deeply, empty after destroy.
TEST(FloatBitmap, ToBitmapRoundsAndClamps) {
    FloatBitmap image;
    image.create(4, 1);
    // The grey average is taken before clamping: (0.5 - 0.2 + 1.5) / 3 = 0.6 gives 153, where
    // clamped channels would average 0.5 and give 128.
    image.setPixel(0, 0, {0.5f, -0.2f, 1.5f, 1.0f});  // grey: average 0.6
    image.setPixel(1, 0, {0.3f, 0.6f, 0.9f, 0.0f});  // grey: average 0.6 gives 153
    image.setPixel(2, 0, {1.0f / 510.0f, 0.0f, 0.0f, 0.0f});  // exactly half a step: away from zero
    // pixel 3 stays zero from create
    struct Case {
        PixelFormat format;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {PixelRGBA, {128, 0, 255, 255, 77, 153, 230, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {PixelRGB, {128, 0, 255, 77, 153, 230, 1, 0, 0, 0, 0, 0}},
        {PixelGreyAlpha, {153, 255, 153, 0, 0, 0, 0, 0}},
        {PixelGrey, {153, 153, 0, 0}},
    };
    for (const Case& c : cases) {
        Bitmap out;
        image.toBitmap(out, c.format);
        EXPECT_EQ(std::vector<uint8_t>(out.pixels(), out.pixelsEnd()), c.bytes) << c.format;
    }
    Bitmap out;
    EXPECT_FATAL(image.toBitmap(out, PixelNone), "toBitmap: Invalid pixel format 4");
}

TEST(FloatBitmap, FromBitmapSpreadsGreyAndFillsMissingAlpha) {
    struct Case {
        PixelFormat format;
        std::vector<uint8_t> bytes;
        Vector4 expected;
    };
    const Case cases[] = {
        {PixelGrey, {51}, {0.2f, 0.2f, 0.2f, 1.0f}},
        {PixelGreyAlpha, {51, 102}, {0.2f, 0.2f, 0.2f, 0.4f}},
        {PixelRGB, {0, 51, 255}, {0.0f, 0.2f, 1.0f, 1.0f}},
        {PixelRGBA, {0, 51, 255, 102}, {0.0f, 0.2f, 1.0f, 0.4f}},
    };
    for (const Case& c : cases) {
        Bitmap bitmap;
        bitmap.create(1, 1, c.format);
        std::copy(c.bytes.begin(), c.bytes.end(), bitmap.pixels());
        FloatBitmap image;
        image.fromBitmap(bitmap);
        // 51 / 255 is 0.2 and 102 / 255 is 0.4, so the expected floats follow directly from the
        // bytes.
        const Vector4& p = *image.pixel(0, 0);
        EXPECT_FLOAT_EQ(p.x, c.expected.x);
        EXPECT_FLOAT_EQ(p.y, c.expected.y);
        EXPECT_FLOAT_EQ(p.z, c.expected.z);
        EXPECT_FLOAT_EQ(p.w, c.expected.w);

        Bitmap back;
        image.toBitmap(back, c.format);
        EXPECT_EQ(std::vector<uint8_t>(back.pixels(), back.pixelsEnd()), c.bytes);
    }
    FloatBitmap image;
    EXPECT_FATAL(image.fromBitmap(Bitmap()), "fromBitmap: Invalid pixel format 4");
}

TEST(FloatBitmap, CreateZeroesAndCopiesAreDeep) {
    FloatBitmap a;
    a.create(2, 3);
    EXPECT_EQ(*a.pixel(1, 2), kVector4Zero);
    a.fill({1, 2, 3, 4});
    FloatBitmap b;
    b.createCopy(a);
    // Changed after the copy, so pixels shared between the two images would show up in b.
    a.setPixel(1, 1, kVector4Zero);
    EXPECT_EQ(*b.pixel(1, 1), (Vector4{1, 2, 3, 4}));
    // Rows are stored one after another: 2 * width 2 + 1 = 5.
    EXPECT_EQ(b.pixel(1, 2) - b.pixels(), 5);
    b.destroy();
    EXPECT_EQ(b.pixels(), nullptr);
    EXPECT_EQ(b.width(), 0u);
}

}  // namespace
