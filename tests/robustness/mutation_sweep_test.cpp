// Damaged files through every public entry point: each seed file of a format is truncated at
// every byte of its first 4 KB and at random points after, and has bytes and 16/32-bit fields
// overwritten in its headers and directories (fixed seeds, so every run meets the same files).
// Every file goes through ExifInfo::ParseFile, COVExif::ParseFile and COVImage::LoadBitmapFromFile
// under each road's extension, in child processes, so that a crash is counted and named. None
// may crash, take a second, or leave a memory block behind.
#include "exif_reader/ExifInfo.h"
#include "image_object/COVExif.h"
#include "image_object/COVImage.h"
#include "platform/raw_decoder/saraw.h"
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "seed_files.h"
#include "sweep_in_children.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

using Bytes = sweep::Bytes;

// Mutants per seed: ORVO_SWEEP_MUTANTS, or the build's default (fewer under the sanitizers,
// which run the same code some ten times slower).
size_t MutantCount() {
    const char* text = std::getenv("ORVO_SWEEP_MUTANTS");
    return text != nullptr ? std::strtoul(text, nullptr, 10) : ORVO_SWEEP_DEFAULT;
}

// The index-th mutant of `seed`. Even indices truncate at each byte of the first 4 KB in turn;
// the others, and the even ones past those, truncate at a random point or overwrite bytes and
// 16/32-bit fields near the start, where the headers and directories are. So any count of
// mutants, the reduced ones of the sanitizer builds too, has both kinds.
Bytes Mutant(const Bytes& seed, size_t index, std::mt19937& rng) {
    const size_t head_cut = std::min<size_t>(seed.size(), 4096);
    if (index % 2 == 0 && index / 2 < head_cut)
        return Bytes(seed.begin(), seed.begin() + std::ptrdiff_t(index / 2));
    Bytes b = seed;
    const size_t kind = rng() % 4;
    if (kind == 0) {
        b.resize(std::uniform_int_distribution<size_t>(0, seed.size() - 1)(rng));
        return b;
    }
    static constexpr uint32_t kFields[] = {
        0,      1,       0x7F,       0x80,       0xFF,       0x7FFF,     0x8000,
        0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x00010000};
    const size_t region = std::min<size_t>(b.size(), 2048);
    const int edits = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int e = 0; e < edits; ++e) {
        const size_t width = kind == 1 ? 1 : kind == 2 ? 2 : 4;
        if (region < width)
            break;
        const size_t at = std::uniform_int_distribution<size_t>(0, region - width)(rng);
        uint32_t value =
            kind == 1 ? uint32_t(rng()) : kFields[rng() % (sizeof kFields / sizeof kFields[0])];
        if (rng() % 4 == 0)
            value = uint32_t(b.size() - rng() % 64);
        const bool big_endian = rng() % 2 == 0;
        for (size_t k = 0; k < width; ++k) {
            const size_t shift = 8 * (big_endian ? width - 1 - k : k);
            b[at + k] = uint8_t(value >> shift);
        }
    }
    return b;
}

// The time a file may take before it counts as a hang: ORVO_SWEEP_HANG_SECONDS, default 1
// (raised under an emulator such as Valgrind's, which runs the code fifty times slower).
double HangSeconds() {
    static const double seconds = [] {
        const char* text = std::getenv("ORVO_SWEEP_HANG_SECONDS");
        return text != nullptr ? std::strtod(text, nullptr) : 1.0;
    }();
    return seconds;
}

// Runs one entry point on one file: times it, checks the live-block count, and counts a
// platform error (a documented result of the ".tif" fallback) without failing.
template <typename F>
void Check(const sweep::Sample& sample, sweep::Tally& tally, const sweep::StepNotice& notice,
           const fs::path& file, const char* entry_name, F&& entry) {
    notice(entry_name, file);
    const size_t blocks = GlobalLiveBlocks();
    // Processor time, not wall time: parallel tests on a busy machine do not make a hang.
    const std::clock_t start = std::clock();
    try {
        entry();
    } catch (const platform::Error&) {
        ++tally.platform_errors;
    }
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    std::string fault;
    if (seconds > HangSeconds()) {
        ++tally.hangs;
        fault = "took " + std::to_string(seconds) + " s";
    }
    if (GlobalLiveBlocks() != blocks) {
        ++tally.leaks;
        fault += fault.empty() ? "left memory blocks behind" : ", left memory blocks behind";
    }
    if (!fault.empty())
        tally.faults +=
            std::string(entry_name) + " on " +
            sweep::KeepFaultyFile(sample.bytes, sample.label + file.extension().string()).string() +
            ": " + fault + "\n";
}

// Every entry point on the sample's bytes under each road's extension, written in `dir`.
void RunAllEntries(const fs::path& dir, const sweep::Sample& sample, sweep::Tally& tally,
                   const sweep::StepNotice& notice) {
    static const char* const kExtensions[] = {".jpg", ".tif", ".nef", ".png"};
    ConfigManager cfg;
    cfg.SetBool(L"EnableRAWCache", false);
    for (const char* extension : kExtensions) {
        const fs::path file = dir / (std::string("mutant") + extension);
        // A new file each time: truncating a written one makes ext4 flush it to disk first.
        fs::remove(file);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(sample.bytes.data()),
                   std::streamsize(sample.bytes.size()));
        const std::wstring name = platform::AnsiToWide(file.string());
        if (extension == kExtensions[0]) {
            for (const bool cameras : {false, true}) {
                Check(sample, tally, notice, file,
                      cameras ? "ExifInfo as cameras write" : "ExifInfo", [&] {
                          ExifInfo info;
                          info.SetReadAsCamerasWrite(cameras);
                          info.SetMessageStream(nullptr);
                          info.ParseFile(name);
                      });
            }
            Check(sample, tally, notice, file, "COVExif", [&] {
                COVExif exif;
                exif.ParseFile(name);
                exif.Close();
            });
        }
        Check(sample, tally, notice, file, "COVImage", [&] {
            COVImage image(cfg);
            struct Closer {
                COVImage& image;
                ~Closer() { image.Close(); }
            } closer{image};
            image.LoadBitmapFromFile(name);
        });
        ++tally.files;
    }
}

// The samples through every entry point, each batch in a child process.
void Sweep(const fs::path& dir, const std::vector<sweep::Sample>& samples, sweep::Tally& tally) {
    // Wall time in which no call begins or ends: far above the processor time that counts as a
    // hang, so that only a call that never ends is killed.
    sweep::RunInChildren(
        samples, 30 * HangSeconds(),
        [&](const sweep::Sample& sample, sweep::Tally& t, const sweep::StepNotice& notice) {
            RunAllEntries(dir, sample, t, notice);
        },
        tally);
}

void Report(const std::string& what, const sweep::Tally& tally) {
    std::printf("%s: files=%zu crashes=%zu hangs=%zu leaks=%zu (platform errors: %zu)\n",
                what.c_str(), tally.files, tally.crashes, tally.hangs, tally.leaks,
                tally.platform_errors);
    EXPECT_EQ(tally.crashes + tally.hangs + tally.leaks, 0u) << tally.faults;
}

class MutationSweep : public ::testing::TestWithParam<seeds::Seed> {};

} // namespace

TEST_P(MutationSweep, NoCrashHangOrLeak) {
    const seeds::Seed& seed = GetParam();
    const fs::path dir =
        fs::temp_directory_path() / ("orvo_sweep_" + std::to_string(::getpid()) + "_" + seed.name);
    fs::create_directories(dir);
    // Each file is tiny: a team of OpenMP threads per decoding costs more than the decoding,
    // and spins for cores that parallel tests need.
    _SARAW_SetThreads(1);
    std::mt19937 rng(20261222);
    sweep::Tally tally;
    const size_t count = MutantCount();
    // A child process per batch of mutants: one per mutant made the sweep ten times slower.
    constexpr size_t kBatch = 500;
    for (size_t first = 0; first < count; first += kBatch) {
        std::vector<sweep::Sample> batch;
        for (size_t i = first; i < std::min(count, first + kBatch); ++i)
            batch.push_back({seed.name + "-" + std::to_string(i), Mutant(seed.bytes, i, rng)});
        Sweep(dir, batch, tally);
    }
    fs::remove_all(dir);
    Report(seed.name, tally);
}

INSTANTIATE_TEST_SUITE_P(Formats, MutationSweep, ::testing::ValuesIn(seeds::AllSeeds()),
                         [](const auto& test) { return test.param.name; });

namespace {

// Every file under `root` through every entry point, as the sweep's mutants are; `what` names
// the files in the line printed.
void SweepFolder(const fs::path& root, const std::string& what) {
    const fs::path dir = fs::temp_directory_path() /
                         ("orvo_" + root.filename().string() + "_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<sweep::Sample> samples;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        samples.push_back({entry.path().parent_path().filename().string() + "-" +
                               entry.path().filename().string(),
                           Bytes((std::istreambuf_iterator<char>(in)), {})});
    }
    sweep::Tally tally;
    Sweep(dir, samples, tally);
    fs::remove_all(dir);
    Report(what, tally);
}

} // namespace

TEST(MalformedCorpus, NoCrashHangOrLeak) {
    const fs::path root = fs::path(ORVO_SHARED_DIR) / "corpus" / "malformed";
    if (!fs::is_directory(root))
        GTEST_SKIP() << "no malformed corpus at " << root;
    SweepFolder(root, "malformed corpus");
}

// The fuzz targets' seeds and the reproducers of what fuzzing found, each made for one parser,
// through the public entry points as well.
TEST(FuzzInputs, NoCrashHangOrLeak) {
    SweepFolder(fs::path(ORVO_SOURCE_DIR) / "fuzz" / "regressions", "fuzz reproducers");
    SweepFolder(fs::path(ORVO_SOURCE_DIR) / "fuzz" / "corpus", "fuzz seeds");
}
