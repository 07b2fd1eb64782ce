/*
 * Decodes 8-bit PNG images held in memory into plain pixel rows through libpng. The decoder checks
 * the signature and walks the chunk list before libpng sees a byte, then reads the header and
 * settles the pixel format. Its callers use that size and format to allocate the pixels, build a
 * table of row pointers and ask for the rows, so the header must come first. The two entry points
 * differ in row order: one stores the top row first, the other last. A libpng error jumps back
 * into the running pass, which returns false, and the decoder turns that into an exception.
 */
#include "assets/formats/PNGLoader.h"

#include "assets/formats/FormatLimits.h"
#include "core/DataStream.h"
#include "core/Exception.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace vell {

namespace {

constexpr size_t kSignatureBytes = 8;

// Where libpng reads next.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// Everything the two libpng passes touch. Plain data only: libpng leaves them by longjmp.
struct DecoderState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    Cursor cursor = {};
    char error[160] = {};
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlaceMethod = 0;
    int compressionMethod = 0;
    int filterMethod = 0;
};

// PNG stores chunk lengths most significant byte first. The casts come before the shifts because a
// byte promoted to int could overflow at << 24.
uint32_t readBigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Whether every chunk up to IEND lies inside the data. libpng allocates a chunk's declared length
// before reading it, so a length beyond the end must never reach it.
bool chunksInsideData(const uint8_t* data, size_t size) {
    constexpr size_t kChunkOverhead = 12;  // length, type and checksum
    size_t position = kSignatureBytes;
    // The constructor has checked for eight bytes and each step stays inside the data, so position
    // cannot pass size and the subtraction cannot wrap.
    while (size - position >= kChunkOverhead) {
        uint32_t length = readBigEndian32(data + position);
        // Subtracting on the right avoids overflow in position + length. With 33 bytes in all and
        // a first chunk of length 13, 33 - 8 - 12 = 13, so it just fits; position becomes 33 and
        // the walk ends false, as no IEND was met.
        if (length > size - position - kChunkOverhead) return false;
        bool end = std::memcmp(data + position + 4, "IEND", 4) == 0;
        position += kChunkOverhead + length;
        if (end) return true;
    }
    return false;
}

void pngReadFromStream(png_structp png, png_bytep destination, size_t length) {
    Cursor* cursor = static_cast<Cursor*>(png_get_io_ptr(png));
    // A short read is an error: libpng would otherwise decode bytes that were never written.
    if (length > cursor->size - cursor->position) png_error(png, "Truncated PNG data");
    std::memcpy(destination, cursor->data + cursor->position, length);
    cursor->position += length;
}

// libpng requires that an error handler does not return. The message goes into the fixed buffer,
// cut if too long, and the jump lands in whichever pass called setjmp last.
void pngError(png_structp png, png_const_charp message) {
    DecoderState* state = static_cast<DecoderState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof(state->error), "PNG error: %s", message ? message : "unknown");
    png_longjmp(png, 1);
}

// An empty handler keeps libpng's default one from printing warnings to the standard error stream.
void pngWarning(png_structp, png_const_charp) {}

// The two passes that may jump back: no object with a destructor may live in these frames.
bool readHeaderPass(DecoderState& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, &s.cursor, &pngReadFromStream);
    // The cursor already starts after the signature, so libpng must be told not to expect those
    // eight bytes.
    png_set_sig_bytes(s.png, int(kSignatureBytes));
    // Both limits have to be set before the header is read, since they act while libpng parses the
    // chunks.
    png_set_user_limits(s.png, kMaxBitmapSide, kMaxBitmapSide);
    png_set_chunk_malloc_max(s.png, kMaxPNGChunkBytes);
    png_read_info(s.png, s.info);
    if (!png_get_IHDR(s.png, s.info, &s.width, &s.height, &s.bitDepth, &s.colourType, &s.interlaceMethod,
                      &s.compressionMethod, &s.filterMethod))
        png_error(s.png, "Missing image header");
    return true;
}

bool readRowsPass(DecoderState& s, png_bytepp rows) {
    // The jump target of the header pass died with its frame, so this pass must set its own before
    // calling libpng.
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    png_read_image(s.png, rows);
    // Reads on through IEND, so an error after the pixel data also fails the decode.
    png_read_end(s.png, s.endInfo);
    return true;
}

// One PNG decode: the header at construction, the rows into caller-owned memory later.
class PNGDecoder {
public:
    PNGDecoder(const uint8_t* data, size_t size) {
        if (size < kSignatureBytes || png_sig_cmp(data, 0, kSignatureBytes) != 0)
            throw Exception(InvalidData, "Not a PNG file");
        if (!chunksInsideData(data, size)) throw Exception(InvalidData, "Truncated PNG data");
        s_.cursor = {data, size, kSignatureBytes};
        // libpng keeps the address of s_, and later that of its cursor, so the decoder must stay
        // where it is; copying is deleted.
        s_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s_, &pngError, &pngWarning);
        if (!s_.png) throw std::bad_alloc();
        s_.info = png_create_info_struct(s_.png);
        s_.endInfo = s_.info ? png_create_info_struct(s_.png) : nullptr;
        if (!s_.endInfo) {
            // A constructor that throws does not run the destructor, so every failure from here on
            // calls destroy() itself first.
            destroy();
            throw std::bad_alloc();
        }
        if (!readHeaderPass(s_)) fail();
        if (s_.bitDepth != 8) {
            destroy();
            throw Exception(InvalidData, "PNG bit depth must be 8");
        }
        switch (s_.colourType) {
            case PNG_COLOR_TYPE_GRAY: format_ = PixelGrey; break;
            case PNG_COLOR_TYPE_RGB: format_ = PixelRGB; break;
            // At 8 bits an index takes one byte, the same row size as grey, and no palette
            // expansion is requested from libpng.
            case PNG_COLOR_TYPE_PALETTE: format_ = PixelGrey; break;
            case PNG_COLOR_TYPE_GRAY_ALPHA: format_ = PixelGreyAlpha; break;
            case PNG_COLOR_TYPE_RGB_ALPHA: format_ = PixelRGBA; break;
            default:
                destroy();
                throw Exception(InvalidData, "Unsupported PNG colour type");
        }
        uint64_t rowBytes = uint64_t(s_.width) * bytesPerPixel(format_);
        uint64_t bytes = rowBytes * s_.height;
        // Each row carries a filter byte before compression, hence rowBytes + 1. A 100 by 50 RGB
        // image gives 301 * 50 = 15050 bytes, and that divided by kMaxDeflateRatio may not exceed
        // the file size. An implausible header is thus refused before the caller allocates pixels.
        if (bytes > kMaxBitmapBytes || (rowBytes + 1) * s_.height / kMaxDeflateRatio > size) {
            destroy();
            throw Exception(InvalidData, "PNG image too large");
        }
    }
    ~PNGDecoder() { destroy(); }
    PNGDecoder(const PNGDecoder&) = delete;
    PNGDecoder& operator=(const PNGDecoder&) = delete;

    uint32_t width() const { return s_.width; }
    uint32_t height() const { return s_.height; }
    PixelFormat format() const { return format_; }

    // Needs height() pointers, each to a full row of width() pixels in format(). Call it once, as
    // it consumes the stream.
    void readRows(png_bytepp rows) {
        if (!readRowsPass(s_, rows)) fail();
    }

private:
    [[noreturn]] void fail() {
        std::string message = s_.error[0] ? s_.error : "PNG error";
        destroy();
        throw Exception(InvalidData, message);
    }
    // libpng nulls the pointers it frees, so the destructor's call after fail() does nothing.
    void destroy() {
        if (s_.png) png_destroy_read_struct(&s_.png, &s_.info, &s_.endInfo);
    }

    DecoderState s_;
    PixelFormat format_ = PixelNone;
};

}  // namespace

PNGLoader::PNGLoader(const uint8_t* data, size_t size) {
    PNGDecoder decoder(data, size);
    width_ = decoder.width();
    height_ = decoder.height();
    format_ = decoder.format();
    rowBytes_ = size_t(width_) * bytesPerPixel(format_);
    pixels_.reset(new uint8_t[std::max<size_t>(rowBytes_ * height_, 1)]);
    std::vector<png_bytep> rows(height_);
    for (uint32_t i = 0; i < height_; ++i) rows[i] = pixels_.get() + size_t(i) * rowBytes_;
    decoder.readRows(rows.data());
}

PNGLoader::PNGLoader(const DataStream& stream) : PNGLoader(stream.data(), stream.size()) {}

PNGLoader::~PNGLoader() = default;

void readPNG(const uint8_t* data, size_t size, Bitmap& out) {
    PNGDecoder decoder(data, size);
    uint32_t height = decoder.height();
    size_t rowBytes = size_t(decoder.width()) * bytesPerPixel(decoder.format());
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[std::max<size_t>(rowBytes * height, 1)]);
    // The image's top row goes to the bitmap's last row.
    std::vector<png_bytep> rows(height);
    // With a height of 3, row 0 is written at offset 2 * rowBytes and row 2 at offset 0.
    for (uint32_t i = 0; i < height; ++i) rows[i] = pixels.get() + size_t(height - 1 - i) * rowBytes;
    decoder.readRows(rows.data());
    // Reached only after a complete decode; until then the unique_ptr frees the pixels if anything
    // throws.
    out.adopt(pixels.release(), decoder.width(), height, decoder.format());
}

}  // namespace vell
