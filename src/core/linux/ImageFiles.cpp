// PNG decoding and encoding with libpng.

#include "core/ImageFiles.h"

#include "core/Log.h"
#include "core/Platform.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace vell {

namespace {

constexpr const char* kModule = "ImageFiles";

// A cursor over bytes it borrows: the file's data must outlive it. position never passes size,
// which keeps size - position from wrapping.
struct MemoryReader {
    const uint8_t* bytes;
    size_t size;
    size_t position;
};

// Whether every chunk up to IEND lies inside the file. libpng takes the memory a chunk declares
// before reading it (a length it finds too large only warns), so a length beyond the end must
// never reach it.
bool chunksInsideFile(const uint8_t* bytes, size_t size) {
    // The walk starts behind the signature, so the caller must have made sure of at least 8 bytes;
    // with fewer, size - position would wrap to a huge number.
    constexpr size_t kSignatureBytes = 8;
    constexpr size_t kChunkOverhead = 12;  // length, type and checksum
    size_t position = kSignatureBytes;
    while (size - position >= kChunkOverhead) {
        const uint8_t* p = bytes + position;
        const uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        // The length is compared with what is left rather than added to position, so a length near
        // 4 GiB cannot wrap. In a file of 40 bytes, 32 are left at position 8 and 20 of them may
        // be data: a length of 13 passes and moves position to 33, where 7 bytes are too few for
        // another chunk and the result is false.
        if (length > size - position - kChunkOverhead) return false;
        const bool end = std::memcmp(p + 4, "IEND", 4) == 0;
        position += kChunkOverhead + length;
        // Bytes behind IEND do not matter.
        if (end) return true;
    }
    return false;
}

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // png_error does not return, so the copy runs only when all the bytes asked for are there.
    if (reader->size - reader->position < length) png_error(png, "unexpected end of file");
    std::memcpy(out, reader->bytes + reader->position, length);
    reader->position += length;
}

void writeToMemory(png_structp png, png_bytep bytes, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + length);
}

// A vector has nothing to flush, but the function must exist: given null, libpng may fall back on
// its own flush, which takes the io pointer for a FILE.
void flushMemory(png_structp) {}

void reportPngWarning(png_structp, png_const_charp) {}

// Errors end the decode or encode through its setjmp; the caller reports them.
[[noreturn]] void reportPngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Runs the libpng decode. An error leaves by longjmp, so everything that owns memory lives in
// the caller.
bool decodePng(MemoryReader& reader, png_structp png, png_infop info, std::vector<uint8_t>& rgba,
               std::vector<png_bytep>& rows, uint32_t& width, uint32_t& height) {
    // setjmp returns 0 on the way in and 1 when reportPngError jumps back here from a libpng call
    // below.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_read_fn(png, &reader, &readFromMemory);
    // Both limits must stand before png_read_info, which checks the header and the chunks against
    // them.
    png_set_user_limits(png, kMaxImageDimension, kMaxImageDimension);
    png_set_chunk_malloc_max(png, kMaxImageChunkBytes);
    png_read_info(png, info);

    png_byte colorType = png_get_color_type(png, info);
    png_byte depth = png_get_bit_depth(png, info);
    // The file's rows as stored (a filter byte each) must fit the file at deflate's best.
    const uint64_t storedRow = (uint64_t(png_get_image_width(png, info)) * png_get_channels(png, info) * depth + 7) / 8 + 1;
    // Tested before rgba is sized, so that a small file cannot ask for a huge buffer. A row of 10
    // RGB pixels at depth 8 counts (10 * 3 * 8 + 7) / 8 + 1 = 31 bytes, one of 10 grey pixels at
    // depth 1 counts 3.
    if (storedRow * png_get_image_height(png, info) / kMaxImageDeflateRatio > reader.size)
        png_error(png, "image larger than its file can hold");
    // From here to the filler, each transformation takes one kind of PNG closer to the single
    // layout the caller handles: RGBA with 8 bits a channel.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Adds an opaque alpha only where the pixels have none by then; alpha from the file or from
    // tRNS stays.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Brings info in line with the transformations, so they must all be set before it and the row
    // size read after it.
    png_read_update_info(png, info);

    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    // The row pointers below are spaced width * 4 bytes apart; a longer row would run into the
    // next one and, at the last, past the buffer.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected row layout");
    // Widened before multiplying: in 32 bits, 32768 * 4 * 32768 would wrap to 0.
    rgba.resize(static_cast<size_t>(width) * 4 * height);
    rows.resize(height);
    // The pointers lead into rgba, which must not be resized from here on.
    for (uint32_t y = 0; y < height; ++y) rows[y] = rgba.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    // Reads on through IEND, so damage behind the pixels fails the decode too.
    png_read_end(png, nullptr);
    return true;
}

bool encodePng(png_structp png, png_infop info, const uint8_t* pixels, uint32_t width, uint32_t height,
               int colorType, uint32_t channels, std::vector<uint8_t>& out, std::vector<png_bytep>& rows) {
    // After an error, out may hold the start of a PNG; the caller must drop it.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, &out, &writeToMemory, &flushMemory);
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width * channels);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

// Gives tightly packed RGBA rows with the colours multiplied by alpha. The results are cleared
// first and the size is set last, so a false return leaves null pixels and a size of 0 by 0.
bool loadImageFile(const char* path, std::unique_ptr<uint8_t[]>& pixels, uint32_t& width, uint32_t& height) {
    pixels.reset();
    width = height = 0;
    std::unique_ptr<FileData> file = readFileData(path);
    if (file == nullptr) return false;
    // The size test comes first: the signature check reads 8 bytes, and chunksInsideFile relies on
    // them being there.
    if (file->size() < 8 || png_sig_cmp(file->bytes(), 0, 8) != 0) {
        log(kModule, LogError, "Not a PNG image: %s", path);
        return false;
    }
    if (!chunksInsideFile(file->bytes(), file->size())) {
        log(kModule, LogError, "Cannot decode image: %s", path);
        return false;
    }

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &reportPngError, &reportPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Starts at 0, not behind the signature, as libpng reads and checks the signature itself.
    MemoryReader reader{file->bytes(), file->size(), 0};
    std::vector<uint8_t> rgba;
    std::vector<png_bytep> rows;
    uint32_t w = 0, h = 0;
    bool decoded = decodePng(reader, png, info, rgba, rows, w, h);
    // Freed before the result is looked at, so success and failure both release libpng's memory.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!decoded) {
        log(kModule, LogError, "Cannot decode image: %s", path);
        return false;
    }

    // Colours carry their alpha, as the renderer blends them.
    pixels = std::make_unique<uint8_t[]>(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        uint32_t alpha = rgba[i + 3];
        // Adding 127 rounds to the nearest value: a colour of 100 at alpha 129 gives 13027 / 255 =
        // 51, where plain division would give 50.
        for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<uint8_t>((rgba[i + c] * alpha + 127) / 255);
        pixels[i + 3] = static_cast<uint8_t>(alpha);
    }
    width = w;
    height = h;
    return true;
}

// Writes the samples as they are given, in rows without padding: colours already multiplied by
// alpha are not divided back.
bool savePNGFile(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels, const char* path) {
    static const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    // The channel count picks the entry of kColorTypes, so it must be 1 to 4 before it is used as
    // an index.
    if (channels < 1 || channels > 4 || width == 0 || height == 0 || width > kMaxImageDimension ||
        height > kMaxImageDimension) {
        log(kModule, LogError, "Cannot save a %ux%u image of %u channels: %s", width, height, channels, path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &reportPngError, &reportPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<uint8_t> out;
    std::vector<png_bytep> rows(height);
    bool encoded = encodePng(png, info, pixels, width, height, kColorTypes[channels - 1], channels, out, rows);
    png_destroy_write_struct(&png, &info);
    if (!encoded) {
        log(kModule, LogError, "Cannot encode image: %s", path);
        return false;
    }
    // The whole PNG is in memory by now, so a failed encode leaves the file at path untouched.
    return writeFileAtomically(out.data(), static_cast<uint32_t>(out.size()), path);
}

}  // namespace vell
