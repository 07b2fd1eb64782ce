/*
 * Converts uncompressed TGA data to a Bitmap and back. Reading goes through the header fields,
 * then chooseFormat, then a size check, and creates the bitmap only when all of them pass. Both
 * directions exchange the first and third byte of a colour pixel, since TGA stores blue first and
 * the bitmap red first. The bitmap's bottom row comes first, so the reader flips files stored from
 * the top while the writer copies rows in the order they stand.
 */
#include "assets/formats/TGAFormat.h"

#include "assets/formats/Bitmap.h"
#include "core/DataStream.h"
#include "core/Log.h"

#include <algorithm>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "tga_utils";
constexpr size_t kHeaderBytes = 18;
constexpr uint8_t kTrueColour = 2;
constexpr uint8_t kGrey = 3;
// Added to an image type for run-length coding: true colour 2 becomes 10, grey 3 becomes 11.
constexpr uint8_t kRunLengthBit = 8;
constexpr uint8_t kRightToLeftBit = 0x10;
constexpr uint8_t kTopToBottomBit = 0x20;

// TGA numbers are little-endian: the bytes 0x00, 0x02 give 512.
uint16_t readUInt16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

void writeUInt16(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

// Format for an image type, alpha bit count and pixel depth; none with the message to report.
PixelFormat chooseFormat(uint8_t imageType, uint8_t alphaBits, uint8_t depth, const char*& message) {
    if (imageType != kTrueColour && imageType != kGrey) {
        message = "Unsupported TGA image type";
        return PixelNone;
    }
    bool grey = imageType == kGrey;
    uint8_t expected;
    PixelFormat format;
    // The depth counts the alpha bits too, so true colour with 8 alpha bits must be 32 deep and
    // grey with 8 must be 16. A 32-bit file that declares 0 alpha bits is refused.
    if (alphaBits == 8) {
        expected = grey ? 16 : 32;
        format = grey ? PixelGreyAlpha : PixelRGBA;
    } else if (alphaBits == 0) {
        expected = grey ? 8 : 24;
        format = grey ? PixelGrey : PixelRGB;
    } else {
        message = "Unsupported TGA image alpha depth";
        return PixelNone;
    }
    if (depth != expected) {
        message = "Unsupported TGA image bit depth";
        return PixelNone;
    }
    return format;
}

}  // namespace

bool readTGA(const uint8_t* data, size_t size, Bitmap& out) {
    if (size < kHeaderBytes) {
        log(kModule, LogError, "Not a valid TGA file stream");
        return false;
    }
    uint8_t imageType = data[2];
    uint16_t width = readUInt16(data + 12);
    uint16_t height = readUInt16(data + 14);
    uint8_t depth = data[16];
    uint8_t descriptor = data[17];
    // Must come before chooseFormat, whose argument is masked with 7: type 10 would lose this bit
    // there and pass as type 2.
    if (imageType & kRunLengthBit) {
        log(kModule, LogError, "RLE compressed TGAs not supported");
        return false;
    }
    if (descriptor & kRightToLeftBit) {
        log(kModule, LogError, "Horizontally flipped TGAs not supported");
        return false;
    }
    const char* message = nullptr;
    PixelFormat format = chooseFormat(imageType & 7, descriptor & 0x0F, depth, message);
    if (format == PixelNone) {
        log(kModule, LogError, "%s", message);
        return false;
    }
    uint32_t bpp = bytesPerPixel(format);
    // Computed in 64 bits, as 65535 x 65535 pixels of 4 bytes do not fit in 32. Bytes beyond the
    // pixels are accepted.
    uint64_t pixelBytes = uint64_t(width) * height * bpp;
    if (size < pixelBytes + kHeaderBytes) {
        log(kModule, LogError, "Not a valid TGA file stream");
        return false;
    }

    out.create(width, height, format);
    bool topToBottom = descriptor & kTopToBottomBit;
    size_t rowBytes = size_t(width) * bpp;
    const uint8_t* in = data + kHeaderBytes;
    for (uint32_t i = 0; i < height; ++i, in += rowBytes) {
        // In a top-first file of height 4, file row 0 lands in bitmap row 3 and file row 3 in row
        // 0.
        uint8_t* row = out.row(topToBottom ? height - 1 - i : i);
        // One or two bytes a pixel means grey, which has no red and blue to exchange.
        if (bpp <= 2) {
            std::copy(in, in + rowBytes, row);
            continue;
        }
        for (size_t p = 0; p < rowBytes; p += bpp) {
            row[p] = in[p + 2];
            row[p + 1] = in[p + 1];
            row[p + 2] = in[p];
            if (bpp == 4) row[p + 3] = in[p + 3];
        }
    }
    return true;
}

bool readTGA(const DataStream& stream, Bitmap& out) {
    return readTGA(stream.data(), stream.size(), out);
}

void writeToStream(MutableDataStream& stream, const Bitmap& bitmap) {
    if (bitmap.width() > 65535 || bitmap.height() > 65535) {
        log(kModule, LogError, "writeToStream: Bitmap too large for TGA format");
        return;
    }
    PixelFormat format = bitmap.format();
    if (format > PixelRGBA) fatal(kModule, "writeToStream: Unsupported image color type for TGA");
    bool colour = format == PixelRGB || format == PixelRGBA;
    uint32_t bpp = bitmap.bytesPerPixel();

    // Zero-filled, so the header fields not set below read as no image id, no colour map and
    // origin 0.
    std::vector<uint8_t> file(kHeaderBytes + bitmap.byteSize(), 0);
    uint8_t* header = file.data();
    header[2] = colour ? kTrueColour : kGrey;
    writeUInt16(header + 12, bitmap.width());
    writeUInt16(header + 14, bitmap.height());
    header[16] = uint8_t(bpp * 8);
    // Only the alpha bit count is set. The top-to-bottom bit stays clear, which declares the
    // bottom row first and matches the bitmap, so the pixels need no flip.
    header[17] = formatHasAlpha(format) ? 8 : 0;

    uint8_t* out = header + kHeaderBytes;
    const uint8_t* in = bitmap.pixels();
    size_t bytes = bitmap.byteSize();
    if (!colour) {
        std::copy(in, in + bytes, out);
    } else {
        for (size_t p = 0; p < bytes; p += bpp) {
            out[p] = in[p + 2];
            out[p + 1] = in[p + 1];
            out[p + 2] = in[p];
            if (bpp == 4) out[p + 3] = in[p + 3];
        }
    }
    stream.assign(StaticDataStream(file.data(), uint32_t(file.size())));
}

}  // namespace vell
