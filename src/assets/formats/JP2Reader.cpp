/*
 * Decodes a JPEG 2000 image through OpenJPEG into an RGBA bitmap, from bytes in memory or from a
 * file. Both entry points wrap their source in an OpenJPEG stream and pass it to decodeSession,
 * which reads the header, checks it, decodes, checks the result and converts the samples. One
 * JP2Session owns the handles, so leaving early at any step releases them. The picture is built in
 * a local bitmap and moved to the caller's only on success. The memory route reports failure by an
 * exception, the file route by a log line and false.
 */
#include "assets/formats/JP2Reader.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/FormatLimits.h"
#include "core/Exception.h"
#include "core/Log.h"

#include <openjpeg-2.5/openjpeg.h>  // Debian keeps the header in a versioned folder

#include <cstdio>
#include <cstring>

namespace vell {

namespace {

const char* const kModule = "JP2BitmapAsset";
constexpr size_t kStreamChunkBytes = 64 * 1024;

// Owns everything one decode creates; every exit path releases it.
struct JP2Session {
    // The handles start null, so the destructor can tell which ones a decode got as far as
    // creating.
    FILE* file = nullptr;
    opj_stream_t* stream = nullptr;
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;

    JP2Session() = default;
    // A copy would release the same handles a second time.
    JP2Session(const JP2Session&) = delete;
    JP2Session& operator=(const JP2Session&) = delete;
    ~JP2Session() {
        if (image) opj_image_destroy(image);
        if (codec) opj_destroy_codec(codec);
        // The stream goes before the file, because its callbacks use the FILE it was given.
        if (stream) opj_stream_destroy(stream);
        if (file) std::fclose(file);
    }
};

// A view of bytes in memory read by OpenJPEG.
struct MemoryCursor {
    // The bytes are borrowed and must outlive the stream. position stays within 0 to size, which
    // keeps the subtractions below from wrapping.
    const uint8_t* data;
    size_t size;
    size_t position;
};

OPJ_SIZE_T readMemory(void* buffer, OPJ_SIZE_T count, void* user) {
    MemoryCursor* c = static_cast<MemoryCursor*>(user);
    size_t left = c->size - c->position;
    // OpenJPEG takes -1 as the end of the stream. With 100 bytes left, a request for 65536 returns
    // 100 and the next one returns -1.
    if (left == 0) return OPJ_SIZE_T(-1);
    size_t n = count < left ? count : left;
    std::memcpy(buffer, c->data + c->position, n);
    c->position += n;
    return n;
}

OPJ_OFF_T skipMemory(OPJ_OFF_T count, void* user) {
    MemoryCursor* c = static_cast<MemoryCursor*>(user);
    // A skip may go backwards. At position 10 of 100 bytes, -10 and 90 are accepted, -11 and 91
    // are refused and leave the position alone. Comparing with the bytes left avoids a sum that
    // could overflow.
    if (count < 0 ? size_t(-count) > c->position : size_t(count) > c->size - c->position) return -1;
    c->position = size_t(OPJ_OFF_T(c->position) + count);
    return count;
}

OPJ_BOOL seekMemory(OPJ_OFF_T position, void* user) {
    MemoryCursor* c = static_cast<MemoryCursor*>(user);
    // A position equal to size is valid: the next read then reports the end.
    if (position < 0 || uint64_t(position) > c->size) return OPJ_FALSE;
    c->position = size_t(position);
    return OPJ_TRUE;
}

OPJ_SIZE_T readFile(void* buffer, OPJ_SIZE_T count, void* user) {
    size_t n = std::fread(buffer, 1, count, static_cast<FILE*>(user));
    // fread gives 0 both at the end and on an error, and either one ends the stream.
    return n ? n : OPJ_SIZE_T(-1);
}

OPJ_OFF_T skipFile(OPJ_OFF_T count, void* user) {
    return fseeko(static_cast<FILE*>(user), count, SEEK_CUR) == 0 ? count : -1;
}

OPJ_BOOL seekFile(OPJ_OFF_T position, void* user) {
    return fseeko(static_cast<FILE*>(user), position, SEEK_SET) == 0 ? OPJ_TRUE : OPJ_FALSE;
}

// A read stream over an open file, which the caller keeps and closes.
opj_stream_t* createFileStream(FILE* file) {
    // The length is found by seeking to the end, so the file must be seekable. The rewind that
    // follows makes decoding start at byte 0.
    if (fseeko(file, 0, SEEK_END) != 0) return nullptr;
    off_t length = ftello(file);
    if (length < 0 || fseeko(file, 0, SEEK_SET) != 0) return nullptr;
    opj_stream_t* stream = opj_stream_create(kStreamChunkBytes, OPJ_TRUE);
    if (!stream) return nullptr;
    // The null third argument means OpenJPEG does not free the FILE when the stream is destroyed;
    // the session closes it.
    opj_stream_set_user_data(stream, file, nullptr);
    opj_stream_set_user_data_length(stream, OPJ_UINT64(length));
    opj_stream_set_read_function(stream, &readFile);
    opj_stream_set_skip_function(stream, &skipFile);
    opj_stream_set_seek_function(stream, &seekFile);
    return stream;
}

// Swallows OpenJPEG's messages; a failure is told by the Stage instead.
void quietHandler(const char*, void*) {}

// The step at which a decode stopped. Layout covers both checks, the one on the header and the one
// on the decoded components.
enum class Stage { Setup, Header, Decode, Layout };

const char* stageMessage(Stage stage) {
    switch (stage) {
        case Stage::Setup: return "Failed to setup decoder";
        case Stage::Header: return "Failed to read header";
        case Stage::Decode: return "Failed to decode image";
        default: return "Unsupported JPEG 2000 component layout";
    }
}

bool precisionSupported(OPJ_UINT32 precision) {
    // A precision of 0 would make convertImage divide by zero, and 31 bits still fit the 32-bit
    // samples.
    return precision >= 1 && precision <= 31;
}

// Checks what the header promises: one or more components of the same sampling and a
// precision of 1 to 31 bits, and a size the reader is willing to allocate.
bool headerSupported(const opj_image_t* image) {
    if (image->numcomps == 0 || !image->comps) return false;
    // The coordinates are unsigned, so an empty or reversed area would wrap to a huge width or
    // height below.
    if (image->x1 <= image->x0 || image->y1 <= image->y0) return false;
    uint64_t w = image->x1 - image->x0, h = image->y1 - image->y0;
    // The sides are tested first, so the byte count at 4 bytes a pixel is only worked out for
    // bounded ones.
    if (w > kMaxBitmapSide || h > kMaxBitmapSide || w * h * 4 > kMaxBitmapBytes) return false;
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& c = image->comps[i];
        // Equal sampling steps let one index address the same pixel in every component.
        if (c.dx != image->comps[0].dx || c.dy != image->comps[0].dy || !precisionSupported(c.prec)) return false;
    }
    return true;
}

// Checks what the decoder delivered: every component as large as component 0 and present.
bool decodedSupported(const opj_image_t* image) {
    const opj_image_comp_t& first = image->comps[0];
    // The bitmap gets its size from component 0 and not from the image area, so the side limit is
    // applied again to what was delivered.
    if (first.w == 0 || first.h == 0 || first.w > kMaxBitmapSide || first.h > kMaxBitmapSide) return false;
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& c = image->comps[i];
        // convertImage reads all the components it uses with component 0's width and height; a
        // smaller or absent one would be read out of bounds.
        if (!c.data || c.w != first.w || c.h != first.h || !precisionSupported(c.prec)) return false;
    }
    return true;
}

// Sample times scale, truncated toward zero, low 8 bits kept.
inline uint8_t scaledByte(int64_t sample, float scale) {
    return uint8_t(int64_t(float(sample) * scale) & 0xFF);
}

void convertImage(const opj_image_t* image, Bitmap& out) {
    const opj_image_comp_t* comps = image->comps;
    uint32_t w = comps[0].w, h = comps[0].h, n = image->numcomps;
    // Maps the largest sample value to 255: the factor is 1 for 8 bits, and for 12 bits 255 /
    // 4095, which turns 2048 into 127. The shift is done in 64 bits because 31 would overflow an
    // int.
    float scale = 255.0f / float((int64_t(1) << comps[0].prec) - 1);
    // Signed samples are centred on zero, so half the range is added to them: at 8 bits, -128 to
    // 127 becomes 0 to 255.
    int64_t offset[3] = {0, 0, 0};
    for (uint32_t c = 0; c < 3 && c < n; ++c)
        if (comps[c].sgnd) offset[c] = int64_t(1) << (comps[c].prec - 1);
    // One component is grey, two are grey and alpha, three are colour, four are colour and alpha.
    // With five or more the first three give the colour and the pixel is opaque.
    bool colour = n >= 3;
    bool alpha = n == 2 || n == 4;
    const OPJ_INT32* c0 = comps[0].data;
    const OPJ_INT32* c1 = colour ? comps[1].data : nullptr;
    const OPJ_INT32* c2 = colour ? comps[2].data : nullptr;
    const OPJ_INT32* ca = alpha ? comps[n - 1].data : nullptr;

    out.create(w, h, PixelRGBA);
    for (uint32_t i = 0; i < h; ++i) {
        uint8_t* p = out.row(i);
        // With 3 rows of 5 samples, bitmap row 0 starts at sample 10 and row 2 at sample 0. The
        // product is taken in size_t so that it cannot wrap at 32 bits.
        size_t j = size_t(h - 1 - i) * w;  // the image's top row is the bitmap's last
        for (uint32_t x = 0; x < w; ++x, ++j, p += 4) {
            int64_t v0 = c0[j] + offset[0];
            p[0] = scaledByte(v0, scale);
            p[1] = colour ? scaledByte(c1[j] + offset[1], scale) : p[0];
            p[2] = colour ? scaledByte(c2[j] + offset[2], scale) : p[0];
            p[3] = alpha ? scaledByte(ca[j], scale) : 255;
        }
    }
}

// Runs the decoder over a session whose stream is set; returns true with out filled, or false
// with the failing stage.
bool decodeSession(JP2Session& s, Bitmap& out, Stage& failed) {
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // This codec expects the JP2 container, not a bare codestream.
    s.codec = opj_create_decompress(OPJ_CODEC_JP2);
    if (!s.codec) {
        failed = Stage::Setup;
        return false;
    }
    // The handlers are set before the decoder is set up, so that messages from that step are
    // silenced too.
    opj_set_info_handler(s.codec, &quietHandler, nullptr);
    opj_set_warning_handler(s.codec, &quietHandler, nullptr);
    opj_set_error_handler(s.codec, &quietHandler, nullptr);
    if (!opj_setup_decoder(s.codec, &parameters)) {
        failed = Stage::Setup;
        return false;
    }
    // Reading the header creates the image, which the session then owns and which carries the
    // component descriptions checked next.
    if (!opj_read_header(s.stream, s.codec, &s.image) || !s.image) {
        failed = Stage::Header;
        return false;
    }
    // This comes before opj_decode so that an oversized image is refused before its samples are
    // decoded.
    if (!headerSupported(s.image)) {
        failed = Stage::Layout;
        return false;
    }
    // Decoding counts as done only once the rest of the stream has been finished as well.
    if (!opj_decode(s.codec, s.stream, s.image) || !opj_end_decompress(s.codec, s.stream)) {
        failed = Stage::Decode;
        return false;
    }
    if (!decodedSupported(s.image)) {
        failed = Stage::Layout;
        return false;
    }
    convertImage(s.image, out);
    return true;
}

}  // namespace

void readJP2(const uint8_t* data, size_t size, Bitmap& out) {
    JP2Session session;
    // The stream keeps a pointer to this local cursor, so all reading has to happen within this
    // call.
    MemoryCursor cursor = {data, size, 0};
    session.stream = opj_stream_create(kStreamChunkBytes, OPJ_TRUE);
    if (!session.stream) throw Exception(InvalidData, "Failed to create stream");
    opj_stream_set_user_data(session.stream, &cursor, nullptr);
    opj_stream_set_user_data_length(session.stream, size);
    opj_stream_set_read_function(session.stream, &readMemory);
    opj_stream_set_skip_function(session.stream, &skipMemory);
    opj_stream_set_seek_function(session.stream, &seekMemory);
    Stage failed = Stage::Setup;
    Bitmap result;
    // The exception leaves out as it was, and unwinding destroys the session with its handles.
    if (!decodeSession(session, result, failed)) throw Exception(InvalidData, stageMessage(failed));
    out = std::move(result);
}

bool loadJP2File(const char* path, Bitmap& out) {
    JP2Session session;
    session.file = std::fopen(path, "rb");
    if (!session.file) {
        log(kModule, LogError, "Failed to open %s!", path);
        return false;
    }
    session.stream = createFileStream(session.file);
    // Null also means that the file's length could not be found, not just that OpenJPEG gave no
    // stream.
    if (!session.stream) {
        log(kModule, LogError, "Failed to create stream from file %s!", path);
        return false;
    }
    // Only a starting value: decodeSession sets the stage on each path that returns false.
    Stage failed = Stage::Setup;
    Bitmap result;
    if (!decodeSession(session, result, failed)) {
        switch (failed) {
            case Stage::Setup: log(kModule, LogError, "Failed to setup decoder for file %s", path); break;
            case Stage::Header: log(kModule, LogError, "Failed to read header for file %s", path); break;
            case Stage::Decode: log(kModule, LogError, "Failed to decode image %s!", path); break;
            case Stage::Layout: log(kModule, LogError, "Unsupported component layout in %s", path); break;
        }
        return false;
    }
    out = std::move(result);
    return true;
}

}  // namespace vell
