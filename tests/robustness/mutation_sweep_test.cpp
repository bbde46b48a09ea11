// Damaged files through every public entry point: each seed file of a format is truncated at
// every byte of its first 4 KB and at random points after, and has bytes and 16/32-bit fields
// overwritten in its headers and directories (fixed seeds, so every run meets the same files).
// Every file goes through ExifInfo::ParseFile, COVExif::ParseFile and COVImage::LoadBitmapFromFile
// under each road's extension. None may crash, take a second, or leave a memory block behind.
#include "exif_reader/ExifInfo.h"
#include "image_object/COVExif.h"
#include "image_object/COVImage.h"
#include "platform/win32/errors.h"
#include "platform/win32/text.h"
#include "seed_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Mutants per seed: ORVO_SWEEP_MUTANTS, default 10 000.
size_t MutantCount() {
    const char* text = std::getenv("ORVO_SWEEP_MUTANTS");
    return text != nullptr ? std::strtoul(text, nullptr, 10) : 10000;
}

// The index-th mutant of `seed`: the first ones truncate at every byte of the first 4 KB, then
// truncations at random points, then overwritten bytes and fields near the start, where the
// headers and directories are.
Bytes Mutant(const Bytes& seed, size_t index, std::mt19937& rng) {
    const size_t head_cut = std::min<size_t>(seed.size(), 4096);
    if (index < head_cut)
        return Bytes(seed.begin(), seed.begin() + std::ptrdiff_t(index));
    Bytes b = seed;
    const size_t kind = index % 4;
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

struct Tally {
    size_t files = 0;
    size_t hangs = 0;
    size_t leaks = 0;
    size_t platform_errors = 0;
    std::string first_fault;
};

// Runs one entry point on one file: times it, checks the live-block count, and counts a
// platform error (a documented result of the ".tif" fallback) without failing.
template <typename F>
void Check(Tally& tally, const std::string& what, F&& entry) {
    const size_t blocks = GlobalLiveBlocks();
    const auto start = std::chrono::steady_clock::now();
    try {
        entry();
    } catch (const platform::Error&) {
        ++tally.platform_errors;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 1.0) {
        ++tally.hangs;
        if (tally.first_fault.empty())
            tally.first_fault = what + ": took " + std::to_string(seconds) + " s";
    }
    if (GlobalLiveBlocks() != blocks) {
        ++tally.leaks;
        if (tally.first_fault.empty())
            tally.first_fault = what + ": memory blocks left behind";
    }
}

void RunAllEntries(Tally& tally, const fs::path& dir, const Bytes& bytes,
                   const std::string& label) {
    static const char* const kExtensions[] = {".jpg", ".tif", ".nef", ".png"};
    ConfigManager cfg;
    cfg.SetBool(L"EnableRAWCache", false);
    for (const char* extension : kExtensions) {
        const fs::path file = dir / (std::string("mutant") + extension);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::wstring name = platform::AnsiToWide(file.string());
        const std::string what = label + extension;
        if (extension == kExtensions[0]) {
            Check(tally, what + " ExifInfo", [&] { ExifInfo().ParseFile(name); });
            Check(tally, what + " COVExif", [&] {
                COVExif exif;
                exif.ParseFile(name);
                exif.Close();
            });
        }
        Check(tally, what + " COVImage", [&] {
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

class MutationSweep : public ::testing::TestWithParam<seeds::Seed> {};

} // namespace

TEST_P(MutationSweep, NoCrashHangOrLeak) {
    const seeds::Seed& seed = GetParam();
    const fs::path dir =
        fs::temp_directory_path() / ("orvo_sweep_" + std::to_string(::getpid()) + "_" + seed.name);
    fs::create_directories(dir);
    std::mt19937 rng(20261222);
    Tally tally;
    const size_t count = MutantCount();
    for (size_t i = 0; i < count; ++i)
        RunAllEntries(tally, dir, Mutant(seed.bytes, i, rng), seed.name + "#" + std::to_string(i));
    fs::remove_all(dir);
    std::printf("%s: files=%zu crashes=0 hangs=%zu leaks=%zu (platform errors: %zu)\n",
                seed.name.c_str(), tally.files, tally.hangs, tally.leaks, tally.platform_errors);
    EXPECT_EQ(tally.hangs, 0u) << tally.first_fault;
    EXPECT_EQ(tally.leaks, 0u) << tally.first_fault;
}

INSTANTIATE_TEST_SUITE_P(Formats, MutationSweep, ::testing::ValuesIn(seeds::AllSeeds()),
                         [](const auto& info) { return info.param.name; });

TEST(MalformedCorpus, NoCrashHangOrLeak) {
    const fs::path root = fs::path(ORVO_SHARED_DIR) / "corpus" / "malformed";
    if (!fs::is_directory(root))
        GTEST_SKIP() << "no malformed corpus at " << root;
    const fs::path dir =
        fs::temp_directory_path() / ("orvo_malformed_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Tally tally;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        RunAllEntries(tally, dir, bytes, entry.path().filename().string());
    }
    fs::remove_all(dir);
    std::printf("malformed corpus: files=%zu crashes=0 hangs=%zu leaks=%zu\n", tally.files,
                tally.hangs, tally.leaks);
    EXPECT_EQ(tally.hangs, 0u) << tally.first_fault;
    EXPECT_EQ(tally.leaks, 0u) << tally.first_fault;
}
