/*
 * Turns an Ogg Vorbis file held in memory into one block of 16-bit PCM and passes it to the sound
 * device. Three callbacks let vorbisfile read, seek and tell over a byte array as though it were
 * an open file. load decodes the whole sound into pcm_ and data_; createBuffer, called after it,
 * uploads the samples and then frees them.
 */
#include "audio/OGGAudioAsset.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioLimits.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/HashId.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vell {

namespace {

const NamedId kOGGAudioFormat("OGGAudio");

// The file's bytes as the decoder reads them.
struct MemoryFile {
    const uint8_t* bytes;
    size_t size;
    size_t position;
};

// Follows fread: only whole items are copied and their number is returned. With 10 bytes left,
// size 4 and count 5, it copies 2 items and moves 8 bytes on. The subtraction cannot wrap, because
// memorySeek keeps position within size.
size_t memoryRead(void* out, size_t size, size_t count, void* source) {
    auto* file = static_cast<MemoryFile*>(source);
    if (size == 0) return 0;
    const size_t items = std::min(count, (file->size - file->position) / size);
    if (items == 0) return 0;
    std::memcpy(out, file->bytes + file->position, items * size);
    file->position += items * size;
    return items;
}

// SEEK_SET leaves base at 0. A target equal to size is allowed, as the end of the file; anything
// outside is refused with position unchanged. In a 100-byte file, SEEK_END with -20 gives 80.
int memorySeek(void* source, ogg_int64_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(source);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(file->position);
    if (whence == SEEK_END) base = static_cast<ogg_int64_t>(file->size);
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(file->size)) return -1;
    file->position = static_cast<size_t>(target);
    return 0;
}

long memoryTell(void* source) {
    return static_cast<long>(static_cast<MemoryFile*>(source)->position);
}

// The close callback is null because the bytes are borrowed from the caller, so ov_clear has
// nothing to close.
const ov_callbacks kMemoryCallbacks = {memoryRead, memorySeek, nullptr, memoryTell};

struct VorbisCloser {
    void operator()(OggVorbis_File* file) const {
        ov_clear(file);
        delete file;
    }
};

}  // namespace

// Both refusals return before data or pcm is written, so a failed call leaves them as they were.
bool decodeOggVorbis(const uint8_t* bytes, size_t size, AudioData& data, std::vector<uint8_t>& pcm) {
    MemoryFile source{bytes, size, 0};
    auto* opened = new OggVorbis_File();
    if (ov_open_callbacks(&source, opened, nullptr, 0, kMemoryCallbacks) != 0) {
        // A failed open clears the record itself.
        delete opened;
        return false;
    }
    // Declared after source, so it is destroyed first: the decoder holds a pointer to source until
    // ov_clear has run.
    std::unique_ptr<OggVorbis_File, VorbisCloser> file(opened);
    const vorbis_info* info = ov_info(file.get(), 0);
    if (info == nullptr || (info->channels != 1 && info->channels != 2) || info->rate <= 0) return false;
    const int channels = info->channels;
    const long rate = info->rate;
    data.format = channels == 2 ? AudioFormatStereo16 : AudioFormatMono16;
    data.frequency = static_cast<uint32_t>(rate);

    // Presized from the stream's own length when it tells it, so no block is copied while it grows.
    const ogg_int64_t frames = ov_pcm_total(file.get(), -1);
    size_t capacity = kOggBlockStep;
    if (frames > 0) {
        // Two bytes per sample, plus one read's worth of room so that the last call, which only
        // reports the end, does not make the vector grow. 1000 stereo frames claim 4000 bytes plus
        // kOggReadSize.
        const size_t claimed = static_cast<size_t>(frames) * channels * 2 + kOggReadSize;
        // The length is the stream's own claim, so the allocation made on its word is also bounded
        // by the real file size.
        const size_t limit = std::min(kOggMaxPresize, size * kOggMaxPresizePerByte);
        capacity = std::max(capacity, std::min(claimed, limit));
    }
    pcm.assign(capacity, 0);
    // vorbisfile's open may leave a chained file at a later link; decoding starts at the first.
    if (ov_streams(file.get()) > 1) ov_pcm_seek(file.get(), 0);
    size_t decoded = 0;
    for (;;) {
        if (pcm.size() - decoded < kOggReadSize) pcm.resize(pcm.size() + std::max<size_t>(kOggBlockStep, pcm.size() / 2));
        int link = 0;
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. The call may return
        // fewer bytes than asked; 0 is the end and a negative value an error.
        const long got = ov_read(file.get(), reinterpret_cast<char*>(pcm.data() + decoded), kOggReadSize, 0, 2, 1, &link);
        if (got <= 0) break;
        // A chained link may change the layout; its samples would be played under the first
        // link's description, so the sound ends where the layout changes.
        const vorbis_info* linkInfo = ov_info(file.get(), link);
        // Leaving before decoded is advanced means the final resize cuts off the block just read.
        if (linkInfo == nullptr || linkInfo->channels != channels || linkInfo->rate != rate) break;
        decoded += static_cast<size_t>(got);
    }
    pcm.resize(decoded);
    data.size = static_cast<uint32_t>(decoded);
    return true;
}

OGGAudioAsset::~OGGAudioAsset() {
    if (buffer_ != nullptr) buffer_->release();
}

uint32_t OGGAudioAsset::formatType() const {
    return kOGGAudioFormat;
}

bool OGGAudioAsset::load() {
    FilePath path;
    if (!findFilePath(AssetFileBinary, nullptr, path) || !path.endsWith(".ogg")) return false;
    std::unique_ptr<FileStream> file = openStream(AssetFileBinary, nullptr);
    if (file == nullptr) return false;
    return decodeOggVorbis(file->data(), file->size(), data_, pcm_);
}

void OGGAudioAsset::createBuffer() {
    // data_.format tells whether a decode succeeded.
    if (buffer_ != nullptr || data_.format == AudioFormatNone) return;
    Audio* device = findDevice();
    // Without a device the samples are kept, so a later call can still upload them.
    if (device == nullptr) return;
    buffer_ = device->createBuffer(data_, pcm_.data());
    pcm_.clear();
    // clear alone would keep the capacity allocated.
    pcm_.shrink_to_fit();
}

}  // namespace vell
