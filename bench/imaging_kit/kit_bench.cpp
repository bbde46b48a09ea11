// The kit's codecs beside their peers in the same run, on the 24 MP benchmark photo:
// JPEG decode beside tjDecompress2, JPEG encode at quality 80 beside tjCompress2, the lossless
// quarter turn beside jpegtran, the TIFF writer beside a raw write of the same bytes, the
// PNG writer beside libspng at zlib's default settings, the WebP writer beside libwebp's simple
// encoder, and the HEIC and AVIF writers (on the photo made 1500 x 1000) beside libheif with
// its own defaults (x265's "slow" preset and its thread pool, aom on four threads).
// Usage: bench_imaging_kit PHOTO.jpg [Google Benchmark options]
#include "platform/imaging_kit/isource.h"

#include <benchmark/benchmark.h>
#include <libheif/heif.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <spng.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Times JPEG, PNG, TIFF, WebP, HEIC and AVIF work done through the `_IS3` functions against a peer
// doing the same job on the same pixels. main loads one JPEG into globals, derives a smaller
// picture from it, and only then registers and runs the benchmarks, which read those globals
// without changing them. The kit's benchmarks open and close their source or destination inside
// the timed loop, so that cost belongs to the result. Counters carry the picture's megapixels or
// the size of the last output. Anything written to disk shares one path prefix and is removed at
// the end of main.
extern char** environ;

namespace {

std::string photo_path;
std::vector<uint8_t> photo_jpeg;
std::vector<uint8_t> photo_rgb;
int photo_w = 0, photo_h = 0;
// A prefix, not a file name: each writer to disk appends its own suffix, so a new suffix must also
// join the removal list at the end of main.
const std::string kOut = "/tmp/orvo-kit-bench-out";

// Keeps the photo in two forms: the compressed bytes for the decoders and the lossless turn, and
// packed RGB for the encoders. The dimensions set here size the buffers elsewhere, so this has to
// run before any benchmark and before the gallery picture is made. An empty file or an unreadable
// JPEG header ends the process with status 1.
void Load() {
    std::ifstream in(photo_path, std::ios::binary);
    photo_jpeg.assign(std::istreambuf_iterator<char>(in), {});
    tjhandle tj = tjInitDecompress();
    int sub, cs;
    if (photo_jpeg.empty() || tjDecompressHeader3(tj, photo_jpeg.data(), photo_jpeg.size(),
                                                  &photo_w, &photo_h, &sub, &cs) != 0) {
        std::fprintf(stderr, "cannot read %s\n", photo_path.c_str());
        std::exit(1);
    }
    // The cast comes first so that the whole product is computed in size_t: 6000 x 4000 x 3 gives
    // 72,000,000 bytes.
    photo_rgb.resize(size_t(photo_w) * photo_h * 3);
    // A pitch of 0 means rows without padding, photo_w * 3 bytes each. The encoders below rely on
    // that when they pass 0 or photo_w * 3 as their stride.
    tjDecompress2(tj, photo_jpeg.data(), photo_jpeg.size(), photo_rgb.data(), photo_w, 0, photo_h,
                  TJPF_RGB, 0);
    tjDestroy(tj);
}

// Sets a plain counter, not a rate: the megapixels of one picture, 24 for 6000 x 4000. Starting
// from a double keeps the product out of int arithmetic.
void SetBytes(benchmark::State& state) {
    state.counters["MP"] = double(photo_w) * photo_h / 1e6;
}

// --- JPEG decode --------------------------------------------------------------------------

// One decode per iteration from the source that `open` gives.
template <typename OpenSource>
void KitReadJpeg(benchmark::State& state, OpenSource open) {
    for (auto _ : state) {
        HISSRC source = open();
        uint32_t w, h;
        HGLOBAL rgb = _IS3ReadImageToRGB(source, &w, &h);
        benchmark::DoNotOptimize(rgb);
        // The decoded buffer belongs to the caller, so it is freed in each iteration; otherwise
        // every pass would leak a full picture.
        GlobalFree(rgb);
        _IS3CloseSource(source);
    }
    SetBytes(state);
}

void KitReadJpegMemory(benchmark::State& state) {
    KitReadJpeg(state, [] { return _IS3OpenMemorySource(photo_jpeg.data(), photo_jpeg.size()); });
}

void KitReadJpegFile(benchmark::State& state) {
    // Opens the photo by path in each iteration, so file access is part of this time, unlike in
    // the memory variant.
    KitReadJpeg(state, [] { return _IS3OpenFileSource(photo_path.c_str()); });
}

void Peer_tjDecompress2(benchmark::State& state) {
    tjhandle tj = tjInitDecompress();
    for (auto _ : state) {
        // Allocated and freed inside the loop because the kit's decode also hands over a buffer to
        // be freed each time; one reused buffer would spare the peer that work.
        auto* rgb = static_cast<unsigned char*>(std::malloc(size_t(photo_w) * photo_h * 3));
        tjDecompress2(tj, photo_jpeg.data(), photo_jpeg.size(), rgb, photo_w, 0, photo_h, TJPF_RGB,
                      0);
        benchmark::DoNotOptimize(rgb);
        std::free(rgb);
    }
    tjDestroy(tj);
    SetBytes(state);
}

// --- JPEG encode at quality 80 --------------------------------------------------------------

void KitWriteJpegQ80(benchmark::State& state) {
    for (auto _ : state) {
        HISDEST dest = _IS3OpenMemoryDest();
        _IS3WriteJPG(dest, photo_rgb.data(), photo_w, photo_h, 80, 24, nullptr, 0);
        _IS3CloseDest(dest);
    }
    SetBytes(state);
}

void Peer_tjCompress2Q80(benchmark::State& state) {
    tjhandle tj = tjInitCompress();
    for (auto _ : state) {
        // A null pointer with size 0 makes TurboJPEG allocate the output itself, which is why it
        // is released with tjFree and not std::free.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, photo_rgb.data(), photo_w, 0, photo_h, TJPF_RGB, &out, &size, TJSAMP_420,
                    80, 0);
        benchmark::DoNotOptimize(out);
        tjFree(out);
    }
    tjDestroy(tj);
    SetBytes(state);
}

// --- lossless quarter turn ------------------------------------------------------------------

// One turn per iteration, between the source and the destination that `open` gives.
template <typename OpenEnds>
void KitTransformRot90(benchmark::State& state, OpenEnds open) {
    for (auto _ : state) {
        auto [source, dest] = open();
        _IS3JPGTransform(source, dest, 5);
        _IS3CloseDest(dest);
        _IS3CloseSource(source);
    }
    SetBytes(state);
}

void KitTransformRot90Memory(benchmark::State& state) {
    KitTransformRot90(state, [] {
        return std::pair(_IS3OpenMemorySource(photo_jpeg.data(), photo_jpeg.size()),
                         _IS3OpenMemoryDest());
    });
}

// File to file as the image object turns a photo: the new file flushed to disk and renamed.
void KitTransformRot90File(benchmark::State& state) {
    KitTransformRot90(state, [] {
        return std::pair(_IS3OpenFileSource(photo_path.c_str()),
                         _IS3OpenFileDest((kOut + ".jpg").c_str(), 0));
    });
}

// Runs a program found through PATH and waits for it to end. The arguments are taken by value
// because argv needs writable char pointers, and these point into the strings, which must outlive
// the spawn.
void RunProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // The argument array has to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
        int status;
        // Waiting does more than keep the timing honest: a child's CPU time enters the
        // RUSAGE_CHILDREN totals only once it has been waited for.
        waitpid(pid, &status, 0);
    }
}

// User plus system time of all children waited for so far, in milliseconds. With 1 s 250,000 us of
// user time and 0 s 50,000 us of system time it gives 1000 + 300 = 1300.
double ChildrenCpuMs() {
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// jpegtran's own CPU time is the counter child_cpu_ms: the CPU column counts this process only.
void Peer_jpegtran_rotate90_trim_copy_all(benchmark::State& state) {
    const double before = ChildrenCpuMs();
    for (auto _ : state)
        RunProcess({"jpegtran", "-rotate", "90", "-trim", "-copy", "all", "-outfile",
                    kOut + "-jpegtran.jpg", photo_path});
    // The total runs over the life of the process, hence the difference from the value before the
    // loop. From 200 ms to 1400 ms over 4 iterations makes 300 ms per turn.
    state.counters["child_cpu_ms"] = (ChildrenCpuMs() - before) / double(state.iterations());
    SetBytes(state);
}

// --- TIFF write -----------------------------------------------------------------------------

void KitWriteTiffFile(benchmark::State& state) {
    for (auto _ : state) {
        HISDEST dest = _IS3OpenFileDest((kOut + ".tif").c_str(), 0);
        _IS3WriteTIFF(dest, photo_rgb.data(), photo_w, photo_h, 24, nullptr, 1, nullptr, 0);
        _IS3CloseDest(dest);
    }
    SetBytes(state);
}

// The same bytes, the same way to disk: a new file, written, flushed and renamed.
void Peer_RawWriteSameBytes(benchmark::State& state) {
    for (auto _ : state) {
        const std::string temp = kOut + "-raw.tmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t done = 0;
        // write may accept fewer bytes than asked for, so the loop goes on from `done` until the
        // whole picture is out.
        while (done < photo_rgb.size()) {
            const ssize_t n = ::write(fd, photo_rgb.data() + done, photo_rgb.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::fsync(fd);
        ::close(fd);
        // Replaces the file of the previous iteration, so no temporary file is left under the .tmp
        // name.
        std::rename(temp.c_str(), (kOut + "-raw.bin").c_str());
    }
    SetBytes(state);
}

// --- PNG write ------------------------------------------------------------------------------

void KitWritePng(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        HISDEST dest = _IS3OpenMemoryDest();
        _IS3WritePNG(dest, photo_rgb.data(), photo_w, photo_h, photo_w * 3, 8, 0, nullptr, 2, 0.0,
                     nullptr, 0);
        const void* data;
        // The size has to be asked for before the close, after which the handle can no longer be
        // used.
        _IS3GetMemoryDestData(dest, &data, &size);
        _IS3CloseDest(dest);
    }
    state.counters["MB"] = double(size) / 1e6;
}

void Peer_spng_zlib_default(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        // An spng context encodes a single image, so each iteration needs a new one.
        spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
        spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
        spng_ihdr ihdr{uint32_t(photo_w), uint32_t(photo_h), 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
        spng_set_ihdr(ctx, &ihdr);
        // SPNG_FMT_PNG says that the pixels already match the header's 8-bit RGB, so nothing is
        // converted; the finalize flag writes the closing chunk that completes the file.
        spng_encode_image(ctx, photo_rgb.data(), photo_rgb.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE);
        int error;
        // Passes ownership of the finished buffer to the caller, so it is freed separately from
        // the context.
        void* png = spng_get_png_buffer(ctx, &size, &error);
        std::free(png);
        spng_ctx_free(ctx);
    }
    state.counters["MB"] = double(size) / 1e6;
}

// --- WebP, HEIC and AVIF encode at quality 90 ----------------------------------------------

const IS3OutputFormat* FormatNamed(const char* name) {
    // The list ends at the first null entry. A name that is not in it ends the process, so callers
    // get a usable pointer without checking.
    for (uint32_t i = 0; const IS3OutputFormat* format = _IS3GetOutputFormat(i); ++i)
        if (std::string(name) == format->name)
            return format;
    std::exit(1);
}

// The photo reduced to 1500 x 1000, a gallery's picture: HEVC and AV1 take seconds a megapixel.
std::vector<uint8_t> gallery_rgb;
constexpr int kGalleryW = 1500, kGalleryH = 1000;

void KitWrite(benchmark::State& state, const char* name, const uint8_t* rgb, int w, int h) {
    const IS3OutputFormat* format = FormatNamed(name);
    const IS3WriteOptions options{90, IS3_CHROMA_420};
    size_t size = 0;
    for (auto _ : state) {
        HISDEST dest = _IS3OpenMemoryDest();
        // SkipWithError marks the run as failed but does not leave the function, so the
        // destination below is still closed.
        if (_IS3WriteImage(dest, format, rgb, w, h, &options) == 0)
            state.SkipWithError(_IS3GetLastErrorMessage());
        const void* data;
        _IS3GetMemoryDestData(dest, &data, &size);
        _IS3CloseDest(dest);
    }
    state.counters["MB"] = double(size) / 1e6;
}

void KitWriteWebp(benchmark::State& state) {
    KitWrite(state, "WebP", photo_rgb.data(), photo_w, photo_h);
}
void Peer_WebPEncodeRGB(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        uint8_t* out = nullptr;
        size = WebPEncodeRGB(photo_rgb.data(), photo_w, photo_h, photo_w * 3, 90, &out);
        WebPFree(out);
    }
    state.counters["MB"] = double(size) / 1e6;
}

void KitWriteHeic(benchmark::State& state) {
    KitWrite(state, "HEIC", gallery_rgb.data(), kGalleryW, kGalleryH);
}
void KitWriteAvif(benchmark::State& state) {
    KitWrite(state, "AVIF", gallery_rgb.data(), kGalleryW, kGalleryH);
}

// Output callback for libheif: adds up the chunk sizes in the size_t behind `total` and stores
// nothing, so the peer's time includes no copy of the file.
heif_error CountBytes(heif_context*, const void*, size_t size, void* total) {
    *static_cast<size_t*>(total) += size;
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

void Peer_libheif_defaults(benchmark::State& state, heif_compression_format compression) {
    size_t size = 0;
    for (auto _ : state) {
        heif_context* ctx = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        heif_context_get_encoder_for_format(ctx, compression, &encoder);
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_image* image = nullptr;
        heif_image_create(kGalleryW, kGalleryH, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &image);
        heif_image_add_plane(image, heif_channel_interleaved, kGalleryW, kGalleryH, 8);
        int stride = 0;
        // The stride is libheif's choice and may exceed the 4500 bytes of a row, so rows are
        // copied one by one: row 2 is read at offset 9000 and written at 2 * stride.
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < kGalleryH; ++y)
            std::copy_n(gallery_rgb.data() + size_t(y) * kGalleryW * 3, kGalleryW * 3,
                        plane + size_t(y) * stride);
        heif_context_encode_image(ctx, image, encoder, nullptr, nullptr);
        // CountBytes only adds, so without this reset the size would grow with each iteration.
        size = 0;
        heif_writer writer{1, CountBytes};
        heif_context_write(ctx, &writer, &size);
        heif_image_release(image);
        heif_encoder_release(encoder);
        heif_context_free(ctx);
    }
    state.counters["MB"] = double(size) / 1e6;
}
void Peer_libheif_hevc(benchmark::State& state) {
    Peer_libheif_defaults(state, heif_compression_HEVC);
}
void Peer_libheif_av1(benchmark::State& state) {
    Peer_libheif_defaults(state, heif_compression_AV1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PHOTO.jpg [benchmark options]\n", argv[0]);
        return 2;
    }
    photo_path = argv[1];
    Load();
    _IS3Initialize();
    gallery_rgb.resize(size_t{kGalleryW} * kGalleryH * 3);
    // The target is fixed whatever the photo's proportions: 6000 x 4000 shrinks by 4 on both
    // sides, while another shape is stretched to fit.
    _IS3ResizeImage(photo_rgb.data(), photo_w, photo_h, photo_w * 3, gallery_rgb.data(), kGalleryW,
                    kGalleryH, kGalleryW * 3, 3);
    // The best repetition as well as the median: Pillow's side reports its best run.
    auto ms = [](benchmark::internal::Benchmark* b) {
        // Real time is what counts here, since jpegtran works in another process and some peers
        // use several threads. The "min" figure is computed over repetitions, so it needs a run
        // with more than one.
        b->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ComputeStatistics("min", [](const std::vector<double>& v) {
                return *std::min_element(v.begin(), v.end());
            });
    };
    ms(benchmark::RegisterBenchmark("jpeg_decode/kit_memory_source", KitReadJpegMemory));
    ms(benchmark::RegisterBenchmark("jpeg_decode/kit_file_source", KitReadJpegFile));
    ms(benchmark::RegisterBenchmark("jpeg_decode/peer_tjDecompress2", Peer_tjDecompress2));
    ms(benchmark::RegisterBenchmark("jpeg_encode_q80/kit", KitWriteJpegQ80));
    ms(benchmark::RegisterBenchmark("jpeg_encode_q80/peer_tjCompress2", Peer_tjCompress2Q80));
    ms(benchmark::RegisterBenchmark("transform_rot90/kit_memory", KitTransformRot90Memory));
    ms(benchmark::RegisterBenchmark("transform_rot90/kit_file_to_file", KitTransformRot90File));
    ms(benchmark::RegisterBenchmark("transform_rot90/peer_jpegtran",
                                    Peer_jpegtran_rotate90_trim_copy_all));
    ms(benchmark::RegisterBenchmark("tiff_write/kit_file", KitWriteTiffFile));
    ms(benchmark::RegisterBenchmark("tiff_write/peer_raw_write_same_bytes",
                                    Peer_RawWriteSameBytes));
    // A fixed count replaces the library's own search for a suitable number of iterations, which
    // keeps slow encoders from running longer than wanted.
    ms(benchmark::RegisterBenchmark("png_write/kit", KitWritePng)->Iterations(3));
    ms(benchmark::RegisterBenchmark("png_write/peer_spng_zlib_default", Peer_spng_zlib_default)
           ->Iterations(1));
    ms(benchmark::RegisterBenchmark("webp_encode_q90/kit", KitWriteWebp)->Iterations(1));
    ms(benchmark::RegisterBenchmark("webp_encode_q90/peer_WebPEncodeRGB", Peer_WebPEncodeRGB)
           ->Iterations(1));
    // CPU time beside real time: libheif's defaults spread their work over the cores.
    ms(benchmark::RegisterBenchmark("heic_encode_q90_1500x1000/kit_one_thread", KitWriteHeic)
           ->Iterations(1)
           ->MeasureProcessCPUTime());
    ms(benchmark::RegisterBenchmark("heic_encode_q90_1500x1000/peer_libheif_defaults",
                                    Peer_libheif_hevc)
           ->Iterations(1)
           ->MeasureProcessCPUTime());
    ms(benchmark::RegisterBenchmark("avif_encode_q90_1500x1000/kit_one_thread", KitWriteAvif)
           ->Iterations(1)
           ->MeasureProcessCPUTime());
    ms(benchmark::RegisterBenchmark("avif_encode_q90_1500x1000/peer_libheif_defaults",
                                    Peer_libheif_av1)
           ->Iterations(1)
           ->MeasureProcessCPUTime());
    // Takes out the options it recognises and leaves the photo's path, which is not a flag, in
    // argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    _IS3Exit();
    // A filter may have kept some of these files from being written; remove then just returns an
    // error, which is ignored.
    for (const char* suffix : {".jpg", "-jpegtran.jpg", ".tif", "-raw.bin"})
        std::remove((kOut + suffix).c_str());
    return 0;
}
