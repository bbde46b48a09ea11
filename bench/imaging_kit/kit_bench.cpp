// The kit's codecs beside their peers in the same run, on the 24 MP benchmark photo:
// JPEG decode beside tjDecompress2, JPEG encode at quality 80 beside tjCompress2, the lossless
// quarter turn beside jpegtran, the TIFF writer beside a raw write of the same bytes, and the
// PNG writer beside libspng at zlib's default settings.
// Usage: bench_imaging_kit PHOTO.jpg [Google Benchmark options]
#include "platform/imaging_kit/isource.h"

#include <benchmark/benchmark.h>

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

// POSIX leaves the declaration of environ to the program. RunProcess passes it on so that the
// child inherits this environment.
extern char** environ;

namespace {

// Shared input of the benchmarks: main sets the path and Load fills the rest before anything is
// registered or run. The benchmarks only read these, so each of them works on the same picture.
std::string photo_path;
std::vector<uint8_t> photo_jpeg;
std::vector<uint8_t> photo_rgb;
int photo_w = 0, photo_h = 0;
// Prefix of the output files. Each file benchmark appends its own suffix, and main removes those
// suffixes at the end, so a new one has to be added to that list too.
const std::string kOut = "/tmp/orvo-kit-bench-out";

// Keeps both forms of the photo: the JPEG bytes as input for decoding and turning, and the decoded
// RGB as input for the encoders. The header is read first because it gives the size of the RGB
// buffer. An empty or missing file, or a header that does not parse, ends the program with status
// 1.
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
    // Three bytes per pixel with no row padding, 72,000,000 bytes for 6000 x 4000. The pitch of 0
    // in the call below means the same tight rows to TurboJPEG.
    photo_rgb.resize(size_t(photo_w) * photo_h * 3);
    tjDecompress2(tj, photo_jpeg.data(), photo_jpeg.size(), photo_rgb.data(), photo_w, 0, photo_h,
                  TJPF_RGB, 0);
    tjDestroy(tj);
}

// Records the picture's size in megapixels, not bytes: 6000 x 4000 is reported as MP = 24.
void SetBytes(benchmark::State& state) {
    state.counters["MP"] = double(photo_w) * photo_h / 1e6;
}

// --- JPEG decode --------------------------------------------------------------------------

// One decode per iteration from the source that `open` gives.
template <typename OpenSource>
void KitReadJpeg(benchmark::State& state, OpenSource open) {
    for (auto _ : state) {
        // Opening and closing the source are inside the timed loop, so the file variant also pays
        // for its file access on every iteration.
        HISSRC source = open();
        uint32_t w, h;
        HGLOBAL rgb = _IS3ReadImageToRGB(source, &w, &h);
        benchmark::DoNotOptimize(rgb);
        // The pixel block is a new allocation on each decode and is released here. The peer
        // allocates and frees inside its loop as well, so both times include that cost.
        GlobalFree(rgb);
        _IS3CloseSource(source);
    }
    SetBytes(state);
}

void KitReadJpegMemory(benchmark::State& state) {
    KitReadJpeg(state, [] { return _IS3OpenMemorySource(photo_jpeg.data(), photo_jpeg.size()); });
}

void KitReadJpegFile(benchmark::State& state) {
    KitReadJpeg(state, [] { return _IS3OpenFileSource(photo_path.c_str()); });
}

void Peer_tjDecompress2(benchmark::State& state) {
    // The handle is made once outside the loop, so its setup is not part of the time.
    tjhandle tj = tjInitDecompress();
    for (auto _ : state) {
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
        // A new destination for each encode, so no iteration appends to or reuses the output of
        // the one before.
        HISDEST dest = _IS3OpenMemoryDest();
        _IS3WriteJPG(dest, photo_rgb.data(), photo_w, photo_h, 80, 24, nullptr, 0);
        _IS3CloseDest(dest);
    }
    SetBytes(state);
}

void Peer_tjCompress2Q80(benchmark::State& state) {
    tjhandle tj = tjInitCompress();
    for (auto _ : state) {
        // A null pointer and a size of 0 make TurboJPEG allocate the output itself, which is why
        // tjFree has to release it in every iteration.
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
        // The callable returns the source first and the destination second. Both are opened anew
        // for each turn, and the destination is closed while the source is still open.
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

// The arguments are taken by value because argv needs writable character pointers, and these point
// into the strings of this copy, which lives until the child has ended.
void RunProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // The argument array of a new process must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    // The program is looked up on PATH. If it cannot be started there is no child to wait for, and
    // the function simply returns.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
        int status;
        // Waiting makes the time cover the whole run of the child. It is also what adds the
        // child's CPU time to RUSAGE_CHILDREN, which counts only children that have been waited
        // for.
        waitpid(pid, &status, 0);
    }
}

// User plus system time of all children waited for so far, in milliseconds: 1 s and 500,000 us
// give 1000 + 500 = 1500.
double ChildrenCpuMs() {
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// jpegtran's own CPU time is the counter child_cpu_ms: the CPU column counts this process only.
void Peer_jpegtran_rotate90_trim_copy_all(benchmark::State& state) {
    // The total grows over the life of the process, and the library may call this function several
    // times, so only the difference from this starting value belongs to the present run.
    const double before = ChildrenCpuMs();
    for (auto _ : state)
        RunProcess({"jpegtran", "-rotate", "90", "-trim", "-copy", "all", "-outfile",
                    kOut + "-jpegtran.jpg", photo_path});
    state.counters["child_cpu_ms"] = (ChildrenCpuMs() - before) / double(state.iterations());
    SetBytes(state);
}

// --- TIFF write -----------------------------------------------------------------------------

void KitWriteTiffFile(benchmark::State& state) {
    for (auto _ : state) {
        // Opening and closing the destination are timed along with the write, as the peer below
        // times its open, flush and rename.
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
        // write may take fewer bytes than asked, so the loop goes on from the last position. A
        // result of 0 or less ends it.
        while (done < photo_rgb.size()) {
            const ssize_t n = ::write(fd, photo_rgb.data() + done, photo_rgb.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::fsync(fd);
        ::close(fd);
        // The rename replaces the file left by the previous iteration, so at most one finished
        // copy is on disk.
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
        // The size is asked for while the destination is still open. After the loop it holds the
        // value of the last iteration, which becomes the MB counter.
        _IS3GetMemoryDestData(dest, &data, &size);
        _IS3CloseDest(dest);
    }
    state.counters["MB"] = double(size) / 1e6;
}

void Peer_spng_zlib_default(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
        // libspng collects the PNG in a buffer of its own. spng_get_png_buffer hands that buffer
        // to the caller, so it is freed apart from the context.
        spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
        // 8 bits per channel, RGB without alpha; the three zeros are the standard compression and
        // filter methods and no interlacing.
        spng_ihdr ihdr{uint32_t(photo_w), uint32_t(photo_h), 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
        spng_set_ihdr(ctx, &ihdr);
        // SPNG_FMT_PNG takes the pixels in the layout that the header declares, and the finalize
        // flag writes the end of the file.
        spng_encode_image(ctx, photo_rgb.data(), photo_rgb.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE);
        int error;
        void* png = spng_get_png_buffer(ctx, &size, &error);
        std::free(png);
        spng_ctx_free(ctx);
    }
    state.counters["MB"] = double(size) / 1e6;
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
    // The best repetition as well as the median: Pillow's side reports its best run.
    auto ms = [](benchmark::internal::Benchmark* b) {
        // Real time is needed because some of the work is outside this process's CPU time:
        // jpegtran runs as a child, and the file benchmarks wait for the disk.
        b->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ComputeStatistics("min", [](const std::vector<double>& v) {
                // The vector holds one value per repetition, so the minimum says something only
                // when the run is repeated, for example with --benchmark_repetitions=5.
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
    // The fixed counts replace the library's own search for an iteration count: one repetition is
    // the mean of three encodes here and a single encode for the peer.
    ms(benchmark::RegisterBenchmark("png_write/kit", KitWritePng)->Iterations(3));
    ms(benchmark::RegisterBenchmark("png_write/peer_spng_zlib_default", Peer_spng_zlib_default)
           ->Iterations(1));
    // Initialize removes the flags it knows from argv. The photo path stays there, which does no
    // harm because main has already copied it.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    _IS3Exit();
    // The temporary file of the raw write is not listed, since its rename leaves only -raw.bin.
    for (const char* suffix : {".jpg", "-jpegtran.jpg", ".tif", "-raw.bin"})
        std::remove((kOut + suffix).c_str());
    return 0;
}
