// The image object's benchmarks, each beside its peer in the same run:
//   Export/*       GetBitmap of a 24 MP picture beside a memcpy of the same 72 MB;
//   HostSequence/* load a 24 MP JPEG, resize to 1600, sharpen, save as JPEG 90, beside libvips
//                  (Pillow runs the same sequence in host_sequence.py); needs ORVO_BENCH_PHOTO;
//   Raw/*          a camera RAW file decoded, and the same file read from the RAW cache.
#include "image_object/COVImage.h"
#include "vips_sequence.h"

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 3;

// An image object holding a 24 MP picture made in memory.
class Picture24 : public COVImage {
public:
    explicit Picture24(ConfigManager& cfg) : COVImage(cfg) {
        m_RgbImg = GlobalAlloc(GMEM_FIXED, kBytes);
        auto* bytes = static_cast<uint8_t*>(m_RgbImg);
        for (size_t i = 0; i < kBytes; ++i)
            bytes[i] = static_cast<uint8_t>(i * 31 >> 3);
        m_Width = kWidth;
        m_Height = kHeight;
    }
};

void Export_Memcpy(benchmark::State& state) {
    void* src = GlobalAlloc(GMEM_FIXED, kBytes);
    void* dst = GlobalAlloc(GMEM_FIXED, kBytes);
    std::memset(src, 7, kBytes);
    std::memset(dst, 0, kBytes);
    for (auto _ : state) {
        std::memcpy(dst, src, kBytes);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    GlobalFree(src);
    GlobalFree(dst);
}
BENCHMARK(Export_Memcpy)->Unit(benchmark::kMillisecond);

void Export_GetBitmap(benchmark::State& state) {
    ConfigManager cfg;
    Picture24 image(cfg);
    for (auto _ : state) {
        auto bitmap = image.GetBitmap();
        benchmark::DoNotOptimize(bitmap.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    image.Close();
}
BENCHMARK(Export_GetBitmap)->Unit(benchmark::kMillisecond);

// What the platform bitmap alone costs: making it, locking it in 24-bit RGB and unlocking it.
void Export_BitmapLockOnly(benchmark::State& state) {
    namespace gp = platform::gdiplus;
    for (auto _ : state) {
        gp::Bitmap bitmap(static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight));
        gp::BitmapData data;
        const gp::Rect all{0, 0, int32_t(kWidth), int32_t(kHeight)};
        bitmap.LockBits(&all, gp::ImageLockModeRead | gp::ImageLockModeWrite,
                        gp::PixelFormat24bppRGB, &data);
        benchmark::DoNotOptimize(data.Scan0);
        bitmap.UnlockBits(&data);
    }
}
BENCHMARK(Export_BitmapLockOnly)->Unit(benchmark::kMillisecond);

const char* Photo() {
    return std::getenv("ORVO_BENCH_PHOTO");
}

fs::path Scratch(const std::string& leaf) {
    const fs::path dir = fs::temp_directory_path() / "orvo_image_bench";
    fs::create_directories(dir);
    return dir / leaf;
}

void HostSequence_Orvo(benchmark::State& state) {
    if (Photo() == nullptr)
        return state.SkipWithError("ORVO_BENCH_PHOTO is not set");
    const std::wstring in = fs::path(Photo()).wstring();
    const std::wstring out = Scratch("orvo_out.jpg").wstring();
    ConfigManager cfg;
    for (auto _ : state) {
        COVImage image(cfg);
        if (!image.LoadBitmapFromFile(in))
            return state.SkipWithError("the photo cannot be loaded");
        image.ResizeImage(1600, false);
        image.UnsharpMask(100, 1.0, 3, false);
        image.SaveJpeg(out, 90);
        image.Close();
    }
}
BENCHMARK(HostSequence_Orvo)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// libvips on one thread, as the image object has none of its own.
void HostSequence_Vips1Thread(benchmark::State& state) {
    if (Photo() == nullptr)
        return state.SkipWithError("ORVO_BENCH_PHOTO is not set");
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    const std::string out = Scratch("vips_out.jpg").string();
    for (auto _ : state) {
        if (!VipsHostSequence(Photo(), out))
            return state.SkipWithError(vips_error_buffer());
    }
}
BENCHMARK(HostSequence_Vips1Thread)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A RAW file decoded (cache off), and read back from the RAW cache that a first load wrote.
void RawLoad(benchmark::State& state, bool from_cache) {
    const fs::path sample = fs::path(ORVO_SHARED_DIR) / "raw" / "nef" / "nikon_d1.nef";
    if (!fs::exists(sample))
        return state.SkipWithError("the RAW sample is not there");
    const fs::path dir = Scratch(from_cache ? "raw_cache" : "raw_decode");
    ConfigManager cfg;
    cfg.SetBool(L"EnableRAWCache", from_cache);
    cfg.SetString(L"RAWCacheFolder", (dir / "cache").wstring());
    const std::wstring name = sample.wstring();
    if (from_cache) {
        COVImage warm(cfg);
        warm.LoadBitmapFromFile(name);
        warm.Close();
    }
    for (auto _ : state) {
        COVImage image(cfg);
        if (!image.LoadBitmapFromFile(name))
            return state.SkipWithError("the RAW sample cannot be loaded");
        image.Close();
    }
    fs::remove_all(dir);
}
void Raw_Decoded(benchmark::State& state) {
    RawLoad(state, false);
}
void Raw_FromCache(benchmark::State& state) {
    RawLoad(state, true);
}
BENCHMARK(Raw_Decoded)->Unit(benchmark::kMillisecond);
BENCHMARK(Raw_FromCache)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
