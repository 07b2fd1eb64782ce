// Bitmap decoding and filtering. PNG loading is measured against libpng's simplified API reading
// the same file into one buffer; blurs at radius 8 and 64 against radius 1 (the running sums make
// the cost per pixel independent of the radius).

#include "assets/formats/Bitmap.h"
#include "assets/formats/PNGLoader.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kPNGSide = 2048;
constexpr uint32_t kBlurSide = 1024;

// A 2048 x 2048 RGBA PNG of smooth gradients with a little noise, so that it compresses like art.
const std::vector<uint8_t>& pngFile() {
    // Encoded once, on the first call, and then shared, so both PNG benchmarks decode the same
    // bytes and neither times the encoding.
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> pixels(size_t(kPNGSide) * kPNGSide * 4);
        uint32_t noise = 12345;
        for (uint32_t y = 0; y < kPNGSide; ++y)
            for (uint32_t x = 0; x < kPNGSide; ++x) {
                // The unsigned product wraps, which the generator relies on. The fixed seed gives
                // the same picture in every run, and the high bits are used below because the low
                // ones repeat after short periods.
                noise = noise * 1664525u + 1013904223u;
                uint8_t* p = &pixels[(size_t(y) * kPNGSide + x) * 4];
                // The noise adds 0 to 7, and the cast wraps past 255: x = 2047 with noise 5 gives
                // 260, stored as 4.
                p[0] = uint8_t(x / 8 + (noise >> 29));
                p[1] = uint8_t(y / 8 + (noise >> 30));
                p[2] = uint8_t(128 + 100 * std::sin((x + y) * 0.01));
                // Alpha falls from 255 to 128: at the far corner 2047 * 2047 / 32768 is 127.
                p[3] = uint8_t(255 - (x * y) / (kPNGSide * 16));
            }
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        image.width = kPNGSide;
        image.height = kPNGSide;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        // With a null buffer libpng writes nothing and only reports the size needed, which the
        // second call then fills.
        png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
        std::vector<uint8_t> out(size);
        if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) std::abort();
        out.resize(size);
        return out;
    }();
    return file;
}

void BM_PNGLoad(benchmark::State& state) {
    const std::vector<uint8_t>& file = pngFile();
    for (auto _ : state) {
        // Made anew each time, like the baseline's buffer, so no iteration starts with pixels left
        // by the last.
        vell::Bitmap bitmap;
        vell::readPNG(file.data(), file.size(), bitmap);
        benchmark::DoNotOptimize(bitmap.pixels());
    }
    // Counts decoded bytes, 16,777,216 an iteration, not the compressed file's, so the rate
    // compares directly with the baseline's.
    state.SetBytesProcessed(int64_t(state.iterations()) * kPNGSide * kPNGSide * 4);
}
BENCHMARK(BM_PNGLoad)->Unit(benchmark::kMillisecond);

void BM_PNGLoadLibpngSimplifiedBaseline(benchmark::State& state) {
    const std::vector<uint8_t>& file = pngFile();
    for (auto _ : state) {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) std::abort();
        // Must come after the begin call, which sets the format from the file, and before
        // PNG_IMAGE_SIZE, which depends on it.
        image.format = PNG_FORMAT_RGBA;
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[PNG_IMAGE_SIZE(image)]);
        if (!png_image_finish_read(&image, nullptr, buffer.get(), 0, nullptr)) std::abort();
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPNGSide * kPNGSide * 4);
}
BENCHMARK(BM_PNGLoadLibpngSimplifiedBaseline)->Unit(benchmark::kMillisecond);

vell::Bitmap blurSource() {
    vell::Bitmap bitmap;
    bitmap.create(kBlurSide, kBlurSide, vell::PixelRGBA);
    uint32_t noise = 99;
    // Every byte gets its own noise value, alpha included.
    for (uint8_t* p = bitmap.pixels(); p != bitmap.pixelsEnd(); ++p) {
        noise = noise * 1664525u + 1013904223u;
        *p = uint8_t(noise >> 24);
    }
    return bitmap;
}

// Both passes, as the text glow runs them.
void BM_Blur(benchmark::State& state) {
    // All three bitmaps are set up before the loop, so only the two passes are timed.
    vell::Bitmap source = blurSource(), temporary, out;
    temporary.createLike(source);
    out.createLike(source);
    uint32_t radius = uint32_t(state.range(0));
    for (auto _ : state) {
        // The result goes on through temporary into out and is never fed back, so each iteration
        // blurs the same source.
        vell::blurBitmapHorizontal(temporary, source, radius, 1.0f);
        vell::blurBitmapVertical(out, temporary, radius, 1.0f);
        benchmark::DoNotOptimize(out.pixels());
    }
}
BENCHMARK(BM_Blur)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
