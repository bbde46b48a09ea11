// ExifInfo::ParseFile over every photo of the shared corpus, with the default rules and reading as
// cameras write (SetReadAsCamerasWrite), beside the same nine fields read
// through libexif and through exiv2, and beside the floor: opening each file, reading its bytes
// up to the start of scan and closing it. The page cache is warm (every reader runs many passes).
// Prints microseconds per file and the ratios.
#include "exif_reader/ExifInfo.h"
#include "platform/win32/code_page.h"

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>
#include <libexif/exif-data.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Photo {
    std::string path;
    std::wstring wide;
    size_t scanStart; // bytes before the start-of-scan marker's section ends
};

// The offset just past the start-of-scan header, by a lenient walk of the marker sections
// (any number of fill bytes); the whole file when there is none.
size_t ScanStart(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return 0;
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) {
            ++at;
            continue;
        }
        while (at < bytes.size() && bytes[at] == 0xFF)
            ++at;
        if (at + 3 > bytes.size())
            break;
        const int marker = bytes[at];
        const size_t length = size_t{bytes[at + 1]} << 8 | bytes[at + 2];
        at += 1 + length;
        if (marker == 0xDA)
            return std::min(at, bytes.size());
    }
    return bytes.size();
}

std::vector<Photo> LoadCorpus() {
    std::vector<Photo> photos;
    const fs::path real = fs::path(ORVO_SHARED_DIR) / "corpus" / "real";
    if (!fs::exists(real))
        return photos;
    for (const auto& e : fs::recursive_directory_iterator(real))
        if (e.is_regular_file())
            photos.push_back({e.path().string(), platform::AnsiToWide(e.path().string()), 0});
    std::sort(photos.begin(), photos.end(),
              [](const Photo& a, const Photo& b) { return a.path < b.path; });
    for (Photo& p : photos)
        p.scanStart = ScanStart(p.path);
    return photos;
}

const std::vector<Photo>& Corpus() {
    static const std::vector<Photo> photos = LoadCorpus();
    return photos;
}

void ParseAll(benchmark::State& state, bool asCamerasWrite) {
    for (auto _ : state) {
        for (const Photo& p : Corpus()) {
            ExifInfo info;
            info.SetReadAsCamerasWrite(asCamerasWrite);
            info.SetMessageStream(nullptr);
            benchmark::DoNotOptimize(info.ParseFile(p.wide));
            benchmark::DoNotOptimize(info.m_Camera.data());
        }
    }
}

void BM_ParseFile(benchmark::State& state) {
    ParseAll(state, false);
}

void BM_ParseFileAsCamerasWrite(benchmark::State& state) {
    ParseAll(state, true);
}

// libexif, wrapped once: the data object and its release.
struct ExifDataUnref {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

void BM_libexif(benchmark::State& state) {
    static constexpr ExifTag kTags[] = {
        EXIF_TAG_FNUMBER,     EXIF_TAG_EXPOSURE_TIME,      EXIF_TAG_MODEL,
        EXIF_TAG_FLASH,       EXIF_TAG_FOCAL_LENGTH,       EXIF_TAG_ISO_SPEED_RATINGS,
        EXIF_TAG_ORIENTATION, EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_TAG_IMAGE_DESCRIPTION};
    char value[1024];
    for (auto _ : state) {
        for (const Photo& p : Corpus()) {
            const std::unique_ptr<ExifData, ExifDataUnref> data(
                exif_data_new_from_file(p.path.c_str()));
            if (!data)
                continue;
            for (ExifTag tag : kTags)
                if (ExifEntry* e = exif_data_get_entry(data.get(), tag))
                    benchmark::DoNotOptimize(exif_entry_get_value(e, value, sizeof value));
        }
    }
}

void BM_exiv2(benchmark::State& state) {
    static const char* const kKeys[] = {
        "Exif.Photo.FNumber",     "Exif.Photo.ExposureTime",     "Exif.Image.Model",
        "Exif.Photo.Flash",       "Exif.Photo.FocalLength",      "Exif.Photo.ISOSpeedRatings",
        "Exif.Image.Orientation", "Exif.Photo.DateTimeOriginal", "Exif.Image.ImageDescription"};
    for (auto _ : state) {
        for (const Photo& p : Corpus()) {
            try {
                auto image = Exiv2::ImageFactory::open(p.path);
                image->readMetadata();
                const Exiv2::ExifData& exif = image->exifData();
                for (const char* key : kKeys) {
                    const auto it = exif.findKey(Exiv2::ExifKey(key));
                    if (it != exif.end())
                        benchmark::DoNotOptimize(it->toString());
                }
                benchmark::DoNotOptimize(image->comment());
            } catch (const Exiv2::AnyError&) {
            }
        }
    }
}

void BM_Floor(benchmark::State& state) {
    std::vector<unsigned char> buffer(1 << 20);
    for (auto _ : state) {
        for (const Photo& p : Corpus()) {
            std::FILE* f = std::fopen(p.path.c_str(), "rb");
            if (f == nullptr)
                continue;
            const size_t n = std::min(p.scanStart, buffer.size());
            benchmark::DoNotOptimize(std::fread(buffer.data(), 1, n, f));
            std::fclose(f);
        }
    }
}

// Keeps each reader's best time per pass over its repetitions, for the table printed at the
// end: on a shared machine the best of interleaved runs is the figure that repeats.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            const double seconds = r.GetAdjustedRealTime() / 1e9; // reported in ns
            auto [it, added] = seconds_.emplace(r.run_name.function_name, seconds);
            if (!added)
                it->second = std::min(it->second, seconds);
        }
    }
    double PerFileMicroseconds(const std::string& name) const {
        const auto it = seconds_.find(name);
        return it == seconds_.end() ? 0 : it->second * 1e6 / static_cast<double>(Corpus().size());
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

BENCHMARK(BM_ParseFile)->Unit(benchmark::kNanosecond)->MinTime(0.2)->Repetitions(15);
BENCHMARK(BM_ParseFileAsCamerasWrite)->Unit(benchmark::kNanosecond)->MinTime(0.2)->Repetitions(15);
BENCHMARK(BM_Floor)->Unit(benchmark::kNanosecond)->MinTime(0.2)->Repetitions(15);
BENCHMARK(BM_libexif)->Unit(benchmark::kNanosecond)->MinTime(0.2)->Repetitions(15);
BENCHMARK(BM_exiv2)->Unit(benchmark::kNanosecond)->MinTime(0.2)->Repetitions(15);

int main(int argc, char** argv) {
    if (Corpus().empty()) {
        std::printf("no photos under %s/corpus/real: nothing to measure\n", ORVO_SHARED_DIR);
        return 0;
    }
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // The readers' repetitions take turns, so that a slow spell of the machine falls on all.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = reporter.PerFileMicroseconds("BM_ParseFile");
    const double cameras = reporter.PerFileMicroseconds("BM_ParseFileAsCamerasWrite");
    const double floor = reporter.PerFileMicroseconds("BM_Floor");
    const double libexif = reporter.PerFileMicroseconds("BM_libexif");
    const double exiv2 = reporter.PerFileMicroseconds("BM_exiv2");
    std::printf("\n%zu photos, microseconds per file (warm cache)\n", Corpus().size());
    std::printf("  %-34s %9.2f\n", "ExifInfo::ParseFile", ours);
    std::printf("  %-34s %9.2f\n", "ParseFile, read as cameras write", cameras);
    std::printf("  %-34s %9.2f\n", "floor (open, read to scan, close)", floor);
    std::printf("  %-34s %9.2f\n", "libexif exif_data_new_from_file", libexif);
    std::printf("  %-34s %9.2f\n", "exiv2 open + readMetadata", exiv2);
    // A ratio is printed when both of its readers ran (a --benchmark_filter may skip some).
    for (const auto& [name, time] : {std::pair{"ParseFile", ours}, {"as cameras", cameras}}) {
        if (time > 0 && libexif > 0)
            std::printf("libexif / %-11s %5.1fx  (goal >= 4)\n", name, libexif / time);
        if (time > 0 && exiv2 > 0)
            std::printf("exiv2 / %-13s %5.1fx  (goal >= 25)\n", name, exiv2 / time);
        if (time > 0 && floor > 0)
            std::printf("%-11s / floor %5.2fx  (goal <= 1.6)\n", name, time / floor);
    }
    return 0;
}
