// The RAW decoder beside LibRaw's own ways of decoding the same files with the same settings,
// one thread each: LibRaw called directly in this process (open_file, unpack, dcraw_process,
// dcraw_make_mem_image), and the dcraw_emu program writing its picture to /dev/null.
// Settings: 8-bit sRGB with the sRGB tone curve, automatic white balance, full or half size.
#include "platform/imaging_kit/isource.h"
#include "platform/raw_decoder/saraw.h"
#include "platform/win32/global_memory.h"
#include "fixture_builders/libraw_reference.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so that each dcraw_emu child inherits the OMP_NUM_THREADS that main sets.
extern char** environ;

namespace {

struct Sample {
    const char* name;
    const char* path; // under the shared RAW folder
};

const Sample kSamples[] = {
    {"D30_CRW", "crw/canon_eos_d30_gil.crw"},
    {"D1_NEF", "nef/nikon_d1.nef"},
    {"Pocket4K_DNG", "dng/blackmagic_pocket4k.dng"},
};

std::string SharedRaw(const char* relative) {
    return std::string(ORVO_SHARED_DIR) + "/raw/" + relative;
}

// The path is taken by value because the benchmark runs after the registering loop in main has
// ended.
void Decoder(benchmark::State& state, std::string path, bool half) {
    const uint32_t flags = SARAW_SRGB_8BIT | SARAW_AUTO_WB | (half ? SARAW_HALF_SIZE : 0);
    for (auto _ : state) {
        // Opening and closing the source sit inside the timed loop, as the other two peers also
        // start from a path.
        HISSRC source = _IS3OpenFileSource(path.c_str());
        uint32_t w = 0, h = 0;
        HGLOBAL rgb = _SARAW_ReadRAW(source, &w, &h, 24, 0.6, 1.0, 1.0, 1.0, flags);
        // Closed before the result is checked, so a refused file releases its source too.
        _IS3CloseSource(source);
        if (rgb == nullptr) {
            state.SkipWithError("the decoder refused the file");
            // SkipWithError only marks the run as failed; leaving the loop is up to the caller.
            break;
        }
        benchmark::DoNotOptimize(rgb);
        // Freed in every iteration, so memory does not grow with the iteration count.
        GlobalFree(rgb);
    }
}

void LibRawDirect(benchmark::State& state, std::string path, bool half) {
    for (auto _ : state) {
        const LibRawImage image = LibRawDecode(path, half);
        if (!image) {
            state.SkipWithError("LibRaw failed");
            break;
        }
        benchmark::DoNotOptimize(image.get());
    }
}

void DcrawEmu(benchmark::State& state, std::string path, bool half) {
    // "-a" averages the whole image for white balance, "-g 2.4 12.92" sets the sRGB curve and "-Z
    // -" sends the picture to standard output.
    std::vector<std::string> args = {"dcraw_emu", "-a", "-g", "2.4", "12.92", "-Z", "-"};
    if (half)
        args.insert(args.begin() + 1, "-h");
    args.push_back(path);
    // These pointers refer into the strings of args, so args must be complete before this point
    // and stay unchanged while the loop runs. The closing null ends the list for the child.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 becomes /dev/null in the child only; the benchmark's own report still
        // reaches standard output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned =
            posix_spawnp(&pid, "dcraw_emu", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // The order matters: pid is valid only after a successful spawn, status only after waitpid
        // returns that pid, and the exit code only when the child exited normally.
        if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("dcraw_emu failed (scripts/install-deps.sh bench)");
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // One thread everywhere: OpenMP here and in the dcraw_emu children, the decoder's cap.
    setenv("OMP_NUM_THREADS", "1", 1);
    omp_set_num_threads(1);
    _SARAW_SetThreads(1);
    _IS3Initialize();
    _SARAW_Initialize();
    // Both libraries are initialized before the hooks pass from one to the other; the decoder is
    // given HISSRC sources, so this comes before any benchmark runs.
    HGLOBAL hooks = _IS3GetExtHook(0);
    _SARAW_SetImgSourceHooks(hooks);
    GlobalFree(hooks);

    for (const Sample& s : kSamples) {
        const std::string path = SharedRaw(s.path);
        // A sample that is not on this machine registers nothing, and the others still run.
        if (!std::filesystem::exists(path))
            continue;
        // Each file present gives six benchmarks, two sizes by three peers, with names such as
        // "D1_NEF/half/dcraw_emu".
        for (const bool half : {false, true}) {
            const std::string size = half ? "/half" : "/full";
            for (const auto& [peer, fn] :
                 {std::pair{"orvo_decoder", &Decoder}, std::pair{"libraw_direct", &LibRawDirect},
                  std::pair{"dcraw_emu", &DcrawEmu}})
                benchmark::RegisterBenchmark((std::string(s.name) + size + "/" + peer).c_str(), fn,
                                             path, half)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.5)
                    ->Repetitions(9)
                    ->ReportAggregatesOnly(true);
        }
    }
    // Takes the library's own flags out of the arguments, and must come before the run for a
    // filter or output option to apply.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Shut down in the reverse order of initialization, once no benchmark can use either library.
    _SARAW_Exit();
    _IS3Exit();
    return 0;
}
