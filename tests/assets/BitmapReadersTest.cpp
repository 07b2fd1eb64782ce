// The PNG, JPEG 2000 and TGA readers against files made by Pillow, ImageMagick and opj_compress.

#include "ImageFixtures.h"
#include "TestSupport.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/JP2Reader.h"
#include "assets/formats/PNGLoader.h"
#include "assets/formats/TGAFormat.h"
#include "core/DataStream.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace vell;
using vell::test::ImageFixture;

namespace {

// The channel count is the index into the table, so it must be 0 to 4; there is no range check.
PixelFormat formatOfChannels(uint32_t channels) {
    static const PixelFormat kFormats[] = {PixelNone, PixelGrey, PixelGreyAlpha, PixelRGB, PixelRGBA};
    return kFormats[channels];
}

std::string path(const ImageFixture& f) {
    return test::imageFixtureDir() + "/" + f.name;
}

// The fixture's samples, bottom row first, in the fixture's own channel layout.
void expectSamples(const Bitmap& bitmap, const ImageFixture& f) {
    // The size and format come first because the loops index rows by the fixture's dimensions. A
    // failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(bitmap.width(), f.width);
    ASSERT_EQ(bitmap.height(), f.height);
    ASSERT_EQ(bitmap.format(), formatOfChannels(f.channels));
    // Fixture rows count from the top and bitmap rows from the bottom: with a height of 4, row 0
    // is compared with fixture row 3. Samples are taken at 8 bits, so this helper suits readers
    // that keep the fixture's channels at one byte each.
    for (uint32_t i = 0; i < f.height; ++i)
        for (uint32_t x = 0; x < f.width; ++x)
            for (uint32_t c = 0; c < f.channels; ++c)
                ASSERT_EQ(bitmap.row(i)[x * f.channels + c], test::fixtureValue(x, f.height - 1 - i, c, 8))
                    << "row " << i << " column " << x << " channel " << c;
}

// An exception of another class is not caught here and fails the test through gtest, so a reader
// must translate its library's errors into InvalidData.
void expectInvalidData(const std::function<void()>& read) {
    try {
        read();
        ADD_FAILURE() << "expected an exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), InvalidData);
    }
}

// A bitmap with content, to show that a refused file leaves it alone.
Bitmap marker() {
    Bitmap b;
    b.create(1, 1, PixelGrey);
    b.pixels()[0] = 77;
    return b;
}

void expectMarker(const Bitmap& b) {
    // The format is asserted first, because a bitmap that had been emptied would have no pixel to
    // read.
    ASSERT_EQ(b.format(), PixelGrey);
    EXPECT_EQ(b.pixels()[0], 77);
}

TEST(PNGReader, ReadsToolMadeFilesBottomRowFirstOrRefusesThem) {
    std::vector<ImageFixture> fixtures = test::imageFixtures("png");
    ASSERT_GE(fixtures.size(), 10u);
    for (const ImageFixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> bytes = test::readBytes(path(f));
        if (!f.readable) {
            // Construction alone must refuse the file, so a caller never holds a loader for
            // unreadable data.
            expectInvalidData([&] { PNGLoader loader(bytes.data(), bytes.size()); });
            Bitmap out = marker();
            expectInvalidData([&] { readPNG(bytes.data(), bytes.size(), out); });
            expectMarker(out);
            continue;
        }
        Bitmap direct;
        readPNG(bytes.data(), bytes.size(), direct);
        expectSamples(direct, f);

        StaticDataStream stream(bytes.data(), uint32_t(bytes.size()));
        PNGLoader loader(stream);
        EXPECT_EQ(loader.row(0)[0], test::fixtureValue(0, 0, 0, 8));  // the loader's rows run top first
        Bitmap viaLoader;
        // The loader hands out its rows top first while expectSamples wants the bottom row first,
        // so the rows have to be turned over on the way into this bitmap.
        Bitmap::fromLoader(loader, viaLoader, true);
        expectSamples(viaLoader, f);
    }
}

TEST(PNGReader, RefusesEveryTruncation) {
    std::vector<uint8_t> bytes = test::readBytes(test::imageFixtureDir() + "/im_rgba_interlaced_15x8.png");
    // Runs from an empty input up to one byte short of the whole file. The late cuts come after
    // the pixel data, so the reader may not touch the output until it has read to the very end.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bitmap out = marker();
        expectInvalidData([&] { readPNG(bytes.data(), cut, out); });
        expectMarker(out);
    }
}

TEST(PNGReader, RefusesCorruptPixelDataAndAbsurdSizes) {
    std::vector<uint8_t> bytes = test::readBytes(test::imageFixtureDir() + "/pil_rgba_9x7.png");
    std::vector<uint8_t> corrupt = bytes;
    // The last 12 bytes are the IEND chunk and the 4 before them the previous chunk's checksum, so
    // the 20th byte from the end still lies in chunk data.
    corrupt[bytes.size() - 20] ^= 0x5A;  // inside the image data: its checksum no longer matches
    Bitmap out;
    expectInvalidData([&] { readPNG(corrupt.data(), corrupt.size(), out); });

    // A header claiming 60000 x 60000 (checksum fixed up) is refused before anything is allocated.
    ASSERT_TRUE(test::runCommand("/usr/bin/python3 -c \"import struct,zlib,sys;"
                                 "d=bytearray(open(sys.argv[1],'rb').read());d[16:24]=struct.pack('>II',60000,60000);"
                                 "d[29:33]=struct.pack('>I',zlib.crc32(bytes(d[12:29])));"
                                 "open(sys.argv[2],'wb').write(d)\" " +
                                 test::imageFixtureDir() + "/pil_rgba_9x7.png " + test::imageFixtureDir() +
                                 "/huge.png.tmp"));
    // The script writes the new width and height at bytes 16 to 23 and the checksum over bytes 12
    // to 28 at byte 29. With the old checksum the file would be refused for the mismatch, and the
    // size would not be put to the test.
    std::vector<uint8_t> huge = test::readBytes(test::imageFixtureDir() + "/huge.png.tmp");
    expectInvalidData([&] { readPNG(huge.data(), huge.size(), out); });

    // A chunk before IEND that claims 512 MB: refused without libpng allocating for it.
    std::vector<uint8_t> longChunk = bytes;
    // The length is big-endian: 0x20000000 is 536870912 bytes. An IEND chunk takes 12 bytes
    // (length, type, checksum, no data), so inserting at end minus 12 puts this header right
    // before it, and far less data follows than it claims.
    const uint8_t header[] = {0x20, 0x00, 0x00, 0x00, 't', 'E', 'X', 't'};
    longChunk.insert(longChunk.end() - 12, std::begin(header), std::end(header));
    expectInvalidData([&] { readPNG(longChunk.data(), longChunk.size(), out); });
}

// The expected RGBA bytes of a JPEG 2000 fixture pixel.
std::vector<uint8_t> jp2Pixel(const ImageFixture& f, uint32_t x, uint32_t y) {
    // Maps the largest sample to 255: for 8 bits the scale is 1, for 12 bits 255 / 4095. The cast
    // truncates, so a 12-bit 2048 gives 127.53 and becomes 127. The 64-bit shift keeps large bit
    // depths from overflowing.
    float scale = 255.0f / float((int64_t(1) << f.bits) - 1);
    auto byte = [&](uint32_t c) { return uint8_t(int64_t(float(test::fixtureValue(x, y, c, f.bits)) * scale) & 0xFF); };
    uint8_t grey = byte(0);
    // The result has four bytes whatever the file holds: grey is repeated over red, green and
    // blue, and a missing alpha becomes 255.
    switch (f.channels) {
        case 1: return {grey, grey, grey, 255};
        case 2: return {grey, grey, grey, byte(1)};
        case 3: return {grey, byte(1), byte(2), 255};
        default: return {grey, byte(1), byte(2), byte(3)};
    }
}

TEST(JP2Reader, ReadsToolMadeFilesAsRGBABottomRowFirstOrRefusesThem) {
    std::vector<ImageFixture> fixtures = test::imageFixtures("jp2");
    ASSERT_GE(fixtures.size(), 8u);
    for (const ImageFixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> bytes = test::readBytes(path(f));
        // Both bitmaps start with content, so the success path shows it being replaced and the
        // refusal path shows it being kept.
        Bitmap fromMemory = marker(), fromFile = marker();
        if (!f.readable) {
            expectInvalidData([&] { readJP2(bytes.data(), bytes.size(), fromMemory); });
            test::LogCapture capture;
            // The same failure surfaces in two ways: readJP2 throws, while loadJP2File returns
            // false and writes a single log record.
            EXPECT_FALSE(loadJP2File(path(f).c_str(), fromFile));
            EXPECT_EQ(capture.size(), 1u);
            expectMarker(fromMemory);
            expectMarker(fromFile);
            continue;
        }
        readJP2(bytes.data(), bytes.size(), fromMemory);
        ASSERT_TRUE(loadJP2File(path(f).c_str(), fromFile));
        for (const Bitmap* b : {&fromMemory, &fromFile}) {
            ASSERT_EQ(b->width(), f.width);
            ASSERT_EQ(b->height(), f.height);
            ASSERT_EQ(b->format(), PixelRGBA);
            // Pixels are 4 bytes apart even for a grey fixture, because the reader's output is
            // RGBA in every case.
            for (uint32_t i = 0; i < f.height; ++i)
                for (uint32_t x = 0; x < f.width; ++x)
                    ASSERT_EQ(std::vector<uint8_t>(b->row(i) + x * 4, b->row(i) + x * 4 + 4),
                              jp2Pixel(f, x, f.height - 1 - i))
                        << "row " << i << " column " << x;
        }
    }
}

TEST(JP2Reader, TwelveBitSamplesAreScaledTo255) {
    ImageFixture f{"opj_grey12_7x5.jp2", "jp2", 7, 5, 1, 12, false, true};
    Bitmap out;
    ASSERT_TRUE(loadJP2File(path(f).c_str(), out));
    // Row 0 is the bottom row, which is y = 4 in an image 5 high; column 3 starts at byte 3 * 4 of
    // the RGBA row.
    uint32_t v = test::fixtureValue(3, 4, 0, 12);
    EXPECT_EQ(out.row(0)[3 * 4], uint8_t(v * 255 / 4095));
}

TEST(JP2Reader, FileFailuresAreReportedWithThePath) {
    test::TempDir dir;
    struct Case {
        std::string file;
        std::vector<uint8_t> bytes;
        bool create;
        std::string message;
    };
    std::vector<uint8_t> codestream = test::readBytes(test::imageFixtureDir() + "/opj_codestream.j2k");
    std::vector<uint8_t> good = test::readBytes(test::imageFixtureDir() + "/opj_rgba8_9x7.jp2");
    std::vector<uint8_t> cut(good.begin(), good.end() - 30);
    // The cases stop at successive stages: no file to open, a bare codestream without the JP2
    // container around it, and a file whose header reads but whose last 30 bytes of image data are
    // gone.
    const Case cases[] = {
        {dir.file("missing.jp2"), {}, false, "Failed to open %s!"},
        {dir.file("bare.jp2"), codestream, true, "Failed to read header for file %s"},
        {dir.file("cut.jp2"), cut, true, "Failed to decode image %s!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.create) test::writeBytes(c.file, c.bytes);
        test::LogCapture capture;
        Bitmap out;
        EXPECT_FALSE(loadJP2File(c.file.c_str(), out));
        char expected[1024];
        // The messages hold a %s that is filled with the case's own path, so a report naming
        // another file does not match.
        std::snprintf(expected, sizeof(expected), c.message.c_str(), c.file.c_str());
        EXPECT_TRUE(capture.contains("JP2BitmapAsset", expected));
        EXPECT_FALSE(out.hasPixels());
    }
}

TEST(JP2Reader, RefusesPrecisionsAbove31Bits) {
    std::vector<uint8_t> bytes = test::readBytes(test::imageFixtureDir() + "/opj_grey8_7x5.jp2");
    const uint8_t siz[] = {0xFF, 0x51};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(siz), std::end(siz));
    ASSERT_NE(at, bytes.end());
    // Confirms that the search hit the real size segment and not the same two bytes elsewhere:
    // after the marker, 38 bytes of lengths, sizes and component count precede the depth byte, and
    // 7 means 8 bits.
    ASSERT_EQ(at[40], 7);  // the component's depth byte holds precision - 1
    // 31 stands for 32 bits, the first precision above the limit.
    at[40] = 31;
    Bitmap out = marker();
    expectInvalidData([&] { readJP2(bytes.data(), bytes.size(), out); });
    expectMarker(out);
}

TEST(JP2Reader, RefusesEveryTruncation) {
    std::vector<uint8_t> bytes = test::readBytes(test::imageFixtureDir() + "/opj_rgb8_5x3.jp2");
    // JPEG 2000 data can often be decoded to a poorer picture from a partial stream, so each cut,
    // even of the last byte, must be refused explicitly and not passed off as an image.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bitmap out = marker();
        expectInvalidData([&] { readJP2(bytes.data(), cut, out); });
        expectMarker(out);
    }
}

TEST(TGAReader, ReadsToolMadeFilesInBothRowOrdersOrRefusesThem) {
    std::vector<ImageFixture> fixtures = test::imageFixtures("tga");
    ASSERT_GE(fixtures.size(), 8u);
    for (const ImageFixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> bytes = test::readBytes(path(f));
        Bitmap out = marker();
        test::LogCapture capture;
        // Unlike the other two readers, readTGA signals refusal by its return value and a log
        // record, not by an exception. A readable file must log nothing.
        EXPECT_EQ(readTGA(bytes.data(), bytes.size(), out), f.readable);
        if (f.readable) {
            expectSamples(out, f);
            EXPECT_EQ(capture.size(), 0u);
        } else {
            expectMarker(out);
            EXPECT_TRUE(capture.contains("tga_utils", "RLE compressed TGAs not supported"));
        }
    }
}

// An 18-byte header followed by pixels.
std::vector<uint8_t> tgaFile(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor,
                             std::vector<uint8_t> pixels) {
    // Width and height are stored low byte first: 300 becomes 0x2C, 0x01. The pixel data is not
    // checked against the dimensions, which lets the tests build files that are too short.
    const uint8_t header[18] = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8),
                                uint8_t(h), uint8_t(h >> 8), depth, descriptor};
    std::vector<uint8_t> f(sizeof(header) + pixels.size());
    std::copy(std::begin(header), std::end(header), f.begin());
    std::copy(pixels.begin(), pixels.end(), f.begin() + sizeof(header));
    return f;
}

TEST(TGAReader, PlacesRowsByTheDescriptor) {
    // File rows: (10, 20, 30) then (40, 50, 60), stored blue first.
    std::vector<uint8_t> pixels = {10, 20, 30, 40, 50, 60};
    Bitmap out;
    // The length is 18 header bytes plus two 3-byte pixels, 24 in all. With descriptor 0 the first
    // file row is the bottom one, so row 0 holds 10, 20, 30 turned from blue-first into red-first
    // order.
    ASSERT_TRUE(readTGA(tgaFile(2, 1, 2, 24, 0, pixels).data(), 24, out));
    EXPECT_EQ(std::vector<uint8_t>(out.row(0), out.row(0) + 3), (std::vector<uint8_t>{30, 20, 10}));
    // Bit 0x20 says the file starts with the top row, so the same first pixel now lands in row 1.
    ASSERT_TRUE(readTGA(tgaFile(2, 1, 2, 24, 0x20, pixels).data(), 24, out));
    EXPECT_EQ(std::vector<uint8_t>(out.row(1), out.row(1) + 3), (std::vector<uint8_t>{30, 20, 10}));
}

TEST(TGAReader, RefusesUnsupportedHeadersAndShortFiles) {
    struct Case {
        std::vector<uint8_t> file;
        const char* message;
    };
    std::vector<uint8_t> fourPixels(12, 1);
    std::vector<uint8_t> exact = tgaFile(2, 2, 2, 24, 0, fourPixels);
    // Starting from a valid 30-byte file, the first two cases lose part of the header and one
    // pixel byte. The 32-bit case would need 16 pixel bytes and has 12, yet expects the depth
    // message, so the header must be judged before the length. The last case needs 65535 * 65535 *
    // 4 = 17179344900 bytes, more than 32 bits can count.
    const Case cases[] = {
        {std::vector<uint8_t>(exact.begin(), exact.begin() + 17), "Not a valid TGA file stream"},
        {std::vector<uint8_t>(exact.begin(), exact.end() - 1), "Not a valid TGA file stream"},
        {tgaFile(10, 2, 2, 24, 0, fourPixels), "RLE compressed TGAs not supported"},
        {tgaFile(2, 2, 2, 24, 0x10, fourPixels), "Horizontally flipped TGAs not supported"},
        {tgaFile(1, 2, 2, 8, 0, fourPixels), "Unsupported TGA image type"},
        {tgaFile(2, 2, 2, 16, 1, fourPixels), "Unsupported TGA image alpha depth"},
        {tgaFile(2, 2, 2, 32, 0, fourPixels), "Unsupported TGA image bit depth"},
        {tgaFile(3, 2, 2, 8, 8, fourPixels), "Unsupported TGA image bit depth"},
        {tgaFile(2, 65535, 65535, 32, 8, fourPixels), "Not a valid TGA file stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        test::LogCapture capture;
        Bitmap out = marker();
        EXPECT_FALSE(readTGA(c.file.data(), c.file.size(), out));
        EXPECT_TRUE(capture.contains("tga_utils", c.message));
        expectMarker(out);
    }
    Bitmap out;
    // The uncut base file is accepted, which shows that the refusals above come from the changes
    // made to it.
    EXPECT_TRUE(readTGA(exact.data(), exact.size(), out));
}

TEST(TGAWriter, RoundTripsEveryFormat) {
    for (PixelFormat format : {PixelGrey, PixelGreyAlpha, PixelRGB, PixelRGBA}) {
        SCOPED_TRACE(format);
        Bitmap source;
        source.create(5, 3, format);
        // The step 29 is odd, so values repeat only after 256 bytes. The largest bitmap here has 5
        // * 3 * 4 = 60, so no two bytes are equal and a swapped channel or row would show.
        for (size_t i = 0; i < source.byteSize(); ++i) source.pixels()[i] = uint8_t(i * 29 + 3);
        MutableDataStream stream(std::string(100, 'x').c_str());  // older content is replaced
        writeToStream(stream, source);
        // The size is the header and pixels with nothing after them. At most 18 + 60 = 78 bytes
        // are written, fewer than the 100 already in the stream, so leftovers would be noticed.
        ASSERT_EQ(stream.size(), 18 + source.byteSize());
        Bitmap back;
        ASSERT_TRUE(readTGA(stream, back));
        ASSERT_EQ(back.format(), format);
        EXPECT_EQ(std::vector<uint8_t>(back.pixels(), back.pixelsEnd()),
                  std::vector<uint8_t>(source.pixels(), source.pixelsEnd()));
    }
}

// A second opinion on the writer: a mistake shared by writeToStream and readTGA would survive the
// round trip but not a foreign reader.
TEST(TGAWriter, ImageMagickReadsWhatItWrites) {
    Bitmap source;
    source.create(4, 3, PixelRGBA);
    for (size_t i = 0; i < source.byteSize(); ++i) source.pixels()[i] = uint8_t(i * 13 + 40);
    MutableDataStream stream;
    writeToStream(stream, source);
    test::TempDir dir;
    test::writeBytes(dir.file("out.tga"), std::vector<uint8_t>(stream.data(), stream.dataEnd()));
    // ImageMagick keeps a TGA's row order as an orientation tag unless told to apply it.
    ASSERT_TRUE(test::runCommand("convert " + dir.file("out.tga") + " -auto-orient -define png:color-type=6 " +
                                 dir.file("out.png")));
    std::vector<uint8_t> png = test::readBytes(dir.file("out.png"));
    Bitmap back;
    // readPNG delivers the bottom row first, as the source has it, and colour type 6 makes the PNG
    // RGBA, so the bytes can be compared directly.
    readPNG(png.data(), png.size(), back);
    EXPECT_EQ(std::vector<uint8_t>(back.pixels(), back.pixelsEnd()),
              std::vector<uint8_t>(source.pixels(), source.pixelsEnd()));
}

TEST(TGAWriter, RefusesWhatTheFormatCannotHold) {
    Bitmap wide;
    // TGA stores the width in 16 bits, so 65535 is the largest; 65536 would be written as 0.
    wide.create(65536, 1, PixelGrey);
    MutableDataStream stream;
    test::LogCapture capture;
    writeToStream(stream, wide);
    EXPECT_TRUE(capture.contains("tga_utils", "writeToStream: Bitmap too large for TGA format"));
    // The refusal happens before anything is written, so no partial header is left in the stream.
    EXPECT_EQ(stream.size(), 0u);
    // A bitmap without a format is a fatal error, whereas one that is too large is only logged.
    EXPECT_FATAL(writeToStream(stream, Bitmap()), "writeToStream: Unsupported image color type for TGA");
}

}  // namespace
