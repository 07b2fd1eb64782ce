// Reading a PVR texture's levels (a 2048 x 2048 RGBA cube map, the two largest levels dropped)
// against the raw copy of the same kept bytes into one buffer, and premultiplying a 1024 x 1024
// RGBA bitmap for upload against a plain loop doing the same arithmetic into a fresh buffer.

#include "assets/formats/Bitmap.h"
#include "assets/formats/PVRTextureData.h"
#include "assets/formats/Premultiply.h"
#include "gpu/TextureDescription.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kSide = 2048;
constexpr uint32_t kFaces = 6;
constexpr uint32_t kSkip = 2;
constexpr uint32_t kBitmapSide = 1024;

struct PVRFile {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> levelSizes;  // one face
};

// A PVR v3 RGBA 8-8-8-8 cube map with its full chain.
const PVRFile& pvrFile() {
    static const PVRFile file = [] {
        PVRFile f;
        f.bytes.assign(vell::kPVRHeaderBytes, 0);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&f.bytes[at], &v, 4); };
        put(0, 0x03525650);
        put(8, 'r' | 'g' << 8 | 'b' << 16 | uint32_t('a') << 24);
        put(12, 0x08080808);
        put(24, kSide);
        put(28, kSide);
        put(32, 1);
        put(36, 1);
        put(40, kFaces);
        for (uint32_t side = kSide;; side /= 2) {
            f.levelSizes.push_back(uint64_t(side) * side * 4);
            if (side == 1) break;
        }
        put(44, uint32_t(f.levelSizes.size()));
        uint8_t value = 0;
        for (uint64_t size : f.levelSizes)
            for (uint32_t face = 0; face < kFaces; ++face)
                for (uint64_t i = 0; i < size; ++i) f.bytes.push_back(value++);
        return f;
    }();
    return file;
}

void BM_PVRRead(benchmark::State& state) {
    const PVRFile& file = pvrFile();
    for (auto _ : state) {
        vell::PVRTextureData texture;
        texture.read(file.bytes.data(), file.bytes.size(), kSkip, "bench");
        benchmark::DoNotOptimize(texture.pixels());
    }
}
BENCHMARK(BM_PVRRead)->Unit(benchmark::kMillisecond);

// One buffer and one copy per kept level and face, the offsets known in advance.
void BM_PVRReadRawCopyBaseline(benchmark::State& state) {
    const PVRFile& file = pvrFile();
    uint64_t faceBytes = 0, skipped = 0;
    for (size_t k = 0; k < file.levelSizes.size(); ++k) (k < kSkip ? skipped : faceBytes) += file.levelSizes[k];
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[kFaces * faceBytes]);
        const uint8_t* in = file.bytes.data() + vell::kPVRHeaderBytes + skipped * kFaces;
        uint64_t offset = 0;
        for (size_t k = kSkip; k < file.levelSizes.size(); ++k) {
            uint64_t size = file.levelSizes[k];
            for (uint32_t face = 0; face < kFaces; ++face, in += size)
                std::memcpy(pixels.get() + face * faceBytes + offset, in, size);
            offset += size;
        }
        benchmark::DoNotOptimize(pixels.get());
    }
}
BENCHMARK(BM_PVRReadRawCopyBaseline)->Unit(benchmark::kMillisecond);

const vell::Bitmap& rgbaBitmap() {
    static const vell::Bitmap bitmap = [] {
        vell::Bitmap b;
        b.create(kBitmapSide, kBitmapSide, vell::PixelRGBA);
        for (size_t i = 0; i < b.byteSize(); ++i) b.pixels()[i] = uint8_t(i * 7 + i / 4093);
        return b;
    }();
    return bitmap;
}

void BM_PremultiplyForUpload(benchmark::State& state) {
    vell::TextureDescription description;
    description.premultiplied = true;
    for (auto _ : state) {
        vell::Bitmap temporary;
        const vell::Bitmap& upload = vell::bitmapForUpload(rgbaBitmap(), description, temporary);
        benchmark::DoNotOptimize(upload.pixels());
    }
}
BENCHMARK(BM_PremultiplyForUpload)->Unit(benchmark::kMicrosecond);

// The same work written plainly: a fresh buffer, every colour byte times alpha over 255
// (truncated), alpha kept.
void BM_PremultiplyRawBaseline(benchmark::State& state) {
    const vell::Bitmap& source = rgbaBitmap();
    const size_t bytes = source.byteSize();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]);
        const uint8_t* in = source.pixels();
        for (size_t i = 0; i < bytes; i += 4) {
            const uint32_t a = in[i + 3];
            out[i] = static_cast<uint8_t>(in[i] * a / 255);
            out[i + 1] = static_cast<uint8_t>(in[i + 1] * a / 255);
            out[i + 2] = static_cast<uint8_t>(in[i + 2] * a / 255);
            out[i + 3] = static_cast<uint8_t>(a);
        }
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PremultiplyRawBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
