// The kit's pixel operations on a 6000 x 4000 photo beside Pillow, libvips, ImageMagick and
// memcpy, all on one thread in the same run: prints one table of times, ratios and the error of
// each result against the double-precision reference.
// Usage: orvo_pixels_bench <folder with photo.ppm>
#include "ppm.h"

#include "platform/imaging_kit/isource.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using pixels_test::Deviation;
using pixels_test::Picture;
using pixels_test::Samples;

namespace {

// Radii for the kit and Pillow. The two shorter lists below are subsets of this one, and a peer
// gets no row at a radius it was not run at.
constexpr double kRadii[] = {1, 5, 50, 250};
// libvips's blur grows with the radius (26 s at 50), ImageMagick's far faster (212 s at 250):
// they run at the radii they finish in a few seconds.
constexpr double kVipsRadii[] = {1, 5};
constexpr double kMagickRadii[] = {1};
// Used by the kit, the reference and the ImageMagick command. The Pillow and libvips programs
// receive only paths and radii, so a change here does not reach them through the command line, and
// the row label in main spells out 150 % and 3 as text.
constexpr double kAmount = 1.5;
constexpr int kThreshold = 3;

// Returns the shortest of the runs in wall time. The start value is larger than any real time, so
// the first run always replaces it. An exception from f passes straight through.
double BestMs(int runs, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    return best;
}

// Runs a peer program that prints "name milliseconds" lines.
std::map<std::string, double> RunPeer(const std::string& command) {
    std::map<std::string, double> times;
    // The deleter closes the pipe and waits for the program on every way out.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    // Room for the 127 characters that the format allows plus the terminator.
    char name[128];
    double ms;
    // Reading stops at the end of the output or at the first text that is not a name and a number.
    // If a name comes twice, the later time stays.
    while (std::fscanf(pipe.get(), "%127s %lf", name, &ms) == 2)
        times[name] = ms;
    return times;
}

// Times a single run, including the start of the process and its file reading. A status other than
// 0 becomes an exception, so a failed command never yields a time.
double TimeCommand(const std::string& command) {
    double ms = BestMs(1, [&] {
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    });
    return ms;
}

// Single quotes keep the shell from splitting a path at its spaces or expanding characters such as
// $.
std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// %g drops the trailing zeros, so 50.0 becomes 50. The text serves both as a peer's argument and
// as the end of keys such as pillow_unsharp50, so it has to match the names that the peers print.
std::string Radius(double r) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", r);
    return b;
}

// The result is allocated here, so a time taken around this function includes the allocation. A
// zero return from the kit becomes an exception.
Picture Resize(const Picture& src, uint32_t w, uint32_t h) {
    Picture dst(w, h);
    if (!_IS3ResizeImage(src.data(), src.width, src.height, src.stride, dst.data(), w, h,
                         dst.stride, 3))
        throw std::runtime_error("resize failed");
    return dst;
}

Picture Unsharp(const Picture& src, double radius) {
    Picture dst(src.width, src.height);
    if (!_IS3UnsharpMaskImage(src.data(), src.width, src.height, 3, src.stride, dst.data(),
                              dst.stride, kThreshold, kAmount, radius, 7))
        throw std::runtime_error("unsharp mask failed");
    return dst;
}

// Blurs in double precision, then replaces each blurred sample with the sharpened one. Working in
// place is possible because a sample depends only on the source and blur values at its own
// position. The result is neither rounded nor limited to 0..255 here.
Samples ReferenceUnsharp(const Picture& p, double sigma) {
    Samples out = pixels_test::ApplySeparable(p, pixels_test::GaussianMatrix(p.width, sigma),
                                              pixels_test::GaussianMatrix(p.height, sigma));
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                // With v = 100 and a blur of 90, d is 10 and the result is 100 + 1.5 * 10 = 115.
                // With a blur of 98, d is 2, below the threshold, and v stays 100.
                const double v = p.at(x, y, c), d = v - out.at(x, y, c);
                out.at(x, y, c) = std::fabs(d) >= kThreshold ? v + kAmount * d : v;
            }
    return out;
}

// The share is a fraction and is printed as a percentage: 0.0125 becomes 1.250 %.
std::string ErrorText(const Deviation& d) {
    char b[96];
    std::snprintf(b, sizeof b, "max %.0f, mean %.3f, >1: %.3f %%", d.max, d.mean,
                  100 * d.share_over_one);
    return b;
}

// One line of the printed table. The exact text "ours" in who marks the kit's own rows, which get
// no ratio.
struct Row {
    std::string operation, who;
    double ms;
    double ours_ms; // the time of our row of the same operation
    std::string error;
};

} // namespace

// The order matters: the crop is written first because the peers read it, then the peers run and
// leave their times in a map and their pictures in the results folder, and only then are the kit's
// rows built, each followed by the peers' rows found by key. The table is printed last, so a
// failure on the way gives a message and status 1 but no table.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder with photo.ppm>\n", argv[0]);
        return 2;
    }
    try {
        const std::string dir = argv[1];
        const std::string out = dir + "/results";
        std::filesystem::create_directories(out);
        const Picture photo = pixels_bench::ReadPpm(dir + "/photo.ppm");
        // Errors of the unsharp mask are measured on a 600 x 400 crop, where the exact
        // Gaussian is affordable at every radius.
        Picture small(600, 400);
        // Copies the middle of the photo row by row, since the strides differ. For 6000 x 4000 the
        // crop starts at row 1800 and column 2700, which is byte 8100 of the row. The photo must
        // be at least 600 x 400 for these offsets to hold.
        for (uint32_t y = 0; y < small.height; ++y)
            std::memcpy(small.data() + size_t{y} * small.stride,
                        photo.data() + size_t{(photo.height - 400) / 2 + y} * photo.stride +
                            (photo.width - 600) / 2 * 3,
                        small.stride);
        pixels_bench::WritePpm(dir + "/small.ppm", small);
        const std::string photo_ppm = Quote(dir + "/photo.ppm"),
                          small_ppm = Quote(dir + "/small.ppm");

        // Each radius brings its own leading space, giving " 1 5 50 250", so the lists can be
        // appended directly to a command.
        std::string radii, vips_radii;
        for (double r : kRadii)
            radii += " " + Radius(r);
        for (double r : kVipsRadii)
            vips_radii += " " + Radius(r);
        std::fprintf(stderr, "Pillow...\n");
        auto peers = RunPeer("/usr/bin/python3 " + Quote(ORVO_PILLOW_PEER) + " " + photo_ppm + " " +
                             small_ppm + " " + Quote(out) + radii);
        std::fprintf(stderr, "libvips...\n");
        for (auto& [k, v] : RunPeer(Quote(ORVO_VIPS_PEER) + " " + photo_ppm + " " + small_ppm +
                                    " " + Quote(out) + vips_radii))
            peers[k] = v;
        std::fprintf(stderr, "ImageMagick...\n");
        const std::string magick = "convert -limit thread 1 ";
        // Reads the photo and discards it through the null: output. Subtracting this time from the
        // run with the filter leaves roughly the filter alone, without process start and decoding.
        const double magick_load = TimeCommand(magick + photo_ppm + " null:");
        for (double r : kMagickRadii) {
            // ImageMagick takes radius x sigma + amount + threshold. Radius 0 lets it choose the
            // kernel size from sigma, and the threshold is a fraction of the full range: 3 / 255
            // gives 0.011765.
            const std::string args = " -unsharp 0x" + Radius(r) + "+" + std::to_string(kAmount) +
                                     "+" + std::to_string(kThreshold / 255.0) + " ";
            peers["magick_unsharp" + Radius(r)] =
                TimeCommand(magick + photo_ppm + args + "null:") - magick_load;
            // This run only produces the picture for the error column; its time is dropped.
            TimeCommand(magick + small_ppm + args +
                        Quote(out + "/magick_small_unsharp" + Radius(r) + ".ppm"));
        }

        std::fprintf(stderr, "ours...\n");
        _IS3Initialize();
        std::vector<Row> rows;
        // Adds a row only for a peer that reported a time under this key. The error comes as a
        // callable so that the peer's picture is read only in that case; nullptr leaves the column
        // empty.
        const auto peer_row = [&](const std::string& op, const std::string& who,
                                  const std::string& key, double ours,
                                  const std::function<std::string()>& error) {
            if (peers.count(key))
                rows.push_back({op, who, peers[key], ours, error ? error() : ""});
        };

        for (uint32_t width : {1600u, 160u}) {
            // The fraction is cut off, not rounded: for 6000 x 4000, width 1600 gives 1066.67 and
            // so 1066, and width 160 gives 106.
            const auto height = uint32_t(photo.height * (double(width) / photo.width));
            const std::string op =
                "resize to " + std::to_string(width) + "x" + std::to_string(height);
            Picture ours(width, height);
            // Every run assigns its result, so the picture of the last one is there to be compared
            // with the reference.
            const double ms = BestMs(5, [&] { ours = Resize(photo, width, height); });
            std::fprintf(stderr, "reference %s...\n", op.c_str());
            const Samples ref =
                pixels_test::ApplySeparable(photo, pixels_test::LanczosMatrix(photo.width, width),
                                            pixels_test::LanczosMatrix(photo.height, height));
            // Returns a callable that reads the peer's picture and compares it when called. The
            // key is copied into it because it runs after error_of has returned.
            const auto error_of = [&](const std::string& key) {
                return [&, key] {
                    return ErrorText(
                        pixels_test::Compare(pixels_bench::ReadPpm(out + "/" + key + ".ppm"), ref));
                };
            };
            rows.push_back({op, "ours", ms, ms, ErrorText(pixels_test::Compare(ours, ref))});
            const std::string w = std::to_string(width);
            peer_row(op, "Pillow LANCZOS", "pillow_resize" + w, ms, error_of("pillow_resize" + w));
            peer_row(op, "Pillow LANCZOS, reducing_gap 2", "pillow_gap_resize" + w, ms,
                     error_of("pillow_gap_resize" + w));
            peer_row(op, "libvips lanczos3", "vips_resize" + w, ms, error_of("vips_resize" + w));
        }

        for (double r : kRadii) {
            const std::string op = "unsharp r " + Radius(r) + " (150 %, threshold 3)";
            // The time comes from the full photo, while the error below comes from a separate,
            // untimed run on the crop.
            const double ms = BestMs(2, [&] { Unsharp(photo, r); });
            std::fprintf(stderr, "reference %s...\n", op.c_str());
            const Samples ref = ReferenceUnsharp(small, r);
            const auto error_of = [&](const std::string& key) {
                return [&, key] {
                    return ErrorText(
                        pixels_test::Compare(pixels_bench::ReadPpm(out + "/" + key + ".ppm"), ref));
                };
            };
            rows.push_back(
                {op, "ours", ms, ms, ErrorText(pixels_test::Compare(Unsharp(small, r), ref))});
            // The two keys differ on purpose: the first finds the time on the full photo, the
            // second names the picture made from the crop.
            peer_row(op, "Pillow UnsharpMask", "pillow_unsharp" + Radius(r), ms,
                     error_of("pillow_small_unsharp" + Radius(r)));
            peer_row(op, "libvips gaussblur pipeline", "vips_unsharp" + Radius(r), ms,
                     error_of("vips_small_unsharp" + Radius(r)));
            peer_row(op, "ImageMagick -unsharp", "magick_unsharp" + Radius(r), ms,
                     error_of("magick_small_unsharp" + Radius(r)));
        }

        {
            const std::string op = "histograms (R, G, B, luma)";
            uint32_t bins[4][256];
            // Row 0 of bins takes the brightness histogram and rows 1 to 3 the channels. Both
            // calls are timed together, as one operation.
            uint32_t* channels[] = {bins[1], bins[2], bins[3]};
            const double ms = BestMs(5, [&] {
                _IS3GetBrightnessHistogram(photo.data(), photo.width, photo.height, 3, photo.stride,
                                           bins[0], 0);
                _IS3GetImageChannelHistograms(photo.data(), photo.width, photo.height, 3,
                                              photo.stride, channels);
            });
            rows.push_back({op, "ours", ms, ms, ""});
            peer_row(op, "Pillow histogram + convert L", "pillow_histograms", ms, nullptr);
            peer_row(op, "libvips hist_find + recomb", "vips_histograms", ms, nullptr);
        }

        {
            // Serves first as the target of the memcpy and then as the picture that is turned in
            // place, so the photo itself stays unchanged.
            Picture copy = photo;
            const double copy_ms =
                BestMs(5, [&] { std::memcpy(copy.data(), photo.data(), photo.bytes.size()); });
            uint32_t w = photo.width, h = photo.height;
            // Each quarter turn exchanges the sides, so the next call must be given the swapped
            // sizes: 6000 x 4000, then 4000 x 6000. Four runs are an even number, so w and h are
            // back at their first values for the half turns, which keep the sizes.
            const double quarter = BestMs(4, [&] {
                _IS3QuickRotateImageInPlace(copy.data(), w, h, 0, 3);
                std::swap(w, h);
            });
            const double half =
                BestMs(4, [&] { _IS3QuickRotateImageInPlace(copy.data(), w, h, 1, 3); });
            rows.push_back({"quarter turn in place", "ours", quarter, quarter, ""});
            rows.push_back(
                {"quarter turn in place", "memcpy of the picture", copy_ms, quarter, ""});
            rows.push_back({"half turn in place", "ours", half, half, ""});
            rows.push_back({"half turn in place", "memcpy of the picture", copy_ms, half, ""});
        }
        _IS3Exit();

        std::printf("Photo %ux%u, one thread. 'ours / peer' is our time over the peer's. Error: "
                    "levels from the double-precision reference (resize: Lanczos-3 at full size "
                    "on the photo; unsharp: exact Gaussian, on a 600x400 crop).\n\n",
                    photo.width, photo.height);
        std::printf("| operation | implementation | ms | ours / peer | error |\n");
        std::printf("|---|---|---:|---:|---|\n");
        for (const Row& r : rows) {
            // Stays empty for the kit's own rows. For a peer, 50 ms of ours against 200 ms gives
            // 0.25, so a value below 1 means that the kit is faster.
            char ratio[32] = "";
            if (r.who != "ours")
                std::snprintf(ratio, sizeof ratio, "%.2f", r.ours_ms / r.ms);
            std::printf("| %s | %s | %.1f | %s | %s |\n", r.operation.c_str(), r.who.c_str(), r.ms,
                        ratio, r.error.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
