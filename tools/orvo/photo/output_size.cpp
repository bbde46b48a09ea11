/*
 * Turns the boxes given with --fit and --fill into exact pixel sizes, and readies a picture read
 * at a reduced size for them. ParseBoxSizes collects the boxes and SizeFor works out scale and
 * crop in whole numbers, without touching a picture. PrepareSizedPicture may swap the full sides,
 * so it has to run before those sides go to SizeFor.
 */
#include "photo/output_size.h"

#include "terminal/args.h"

#include <algorithm>
#include <utility>

namespace orvo {

namespace {

// a * b / c rounded to the nearest whole number, at least 1 (64-bit: the sides are 32-bit).
uint32_t Scaled(uint32_t a, uint32_t b, uint32_t c) {
    // `c` must not be 0. Adding half the divisor rounds: 667 * 256 / 1000 is 170.75 and gives 171;
    // 10 * 256 / 10000 would give 0 and is raised to 1.
    const uint64_t product = uint64_t{a} * b;
    return static_cast<uint32_t>(std::max<uint64_t>(1, (2 * product + c) / (2 * uint64_t{c})));
}

} // namespace

std::string BoxSize::Name() const {
    const std::string box = std::to_string(width) + "x" + std::to_string(height);
    if (kind == Kind::Fill)
        return "fill-" + box;
    return square_fit ? std::to_string(width) : box;
}

void ParseBoxSizes(const std::string& text, const char* option, BoxSize::Kind kind,
                   std::vector<BoxSize>& sizes) {
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        // For the last item `comma` is npos, and the length is still large enough for substr to
        // take the rest.
        const std::string one = text.substr(start, comma - start);
        BoxSize box{kind};
        const size_t x = one.find('x');
        if (x == std::string::npos) {
            if (kind == BoxSize::Kind::Fill)
                throw UsageError(std::string(option) + " takes WIDTHxHEIGHT, not '" + one + "'");
            box.width = box.height = static_cast<uint32_t>(ParseInt(one, option, 1, 65535));
            box.square_fit = true;
        } else {
            box.width = static_cast<uint32_t>(
                ParseInt(one.substr(0, x), std::string(option) + " WIDTH", 1, 65535));
            box.height = static_cast<uint32_t>(
                ParseInt(one.substr(x + 1), std::string(option) + " HEIGHT", 1, 65535));
        }
        // The comparison covers every field, `square_fit` too, so "256" and "256x256" both stay.
        // Boxes added before a bad item remain in `sizes` when it throws.
        if (std::find(sizes.begin(), sizes.end(), box) == sizes.end())
            sizes.push_back(box);
        if (comma == std::string::npos)
            return;
        start = comma + 1;
    }
}

OutputSize SizeFor(const BoxSize& box, uint32_t width, uint32_t height, bool enlarge) {
    // Wider than the box (in proportion): a fit is held by the width, a fill by the height.
    const bool wider = uint64_t{width} * box.height >= uint64_t{height} * box.width;
    // 4000x3000 for 1920x1080 is not wider: a fit goes by the height to 1440x1080, a fill by the
    // width to 1920x1440, cropped to 1920x1080.
    const bool by_width = (box.kind == BoxSize::Kind::Fit) == wider;
    OutputSize size;
    if (by_width) {
        size.scaled_width = box.width;
        size.scaled_height = Scaled(height, box.width, width);
    } else {
        size.scaled_width = Scaled(width, box.height, height);
        size.scaled_height = box.height;
    }
    // One side too large is enough to drop the scaling: 200x100 filling 256x64 would become
    // 256x128, so it stays 200x100 and is cropped to 200x64.
    if (!enlarge && (size.scaled_width > width || size.scaled_height > height))
        size.scaled_width = width, size.scaled_height = height;
    size.crop_width = size.scaled_width;
    size.crop_height = size.scaled_height;
    if (box.kind == BoxSize::Kind::Fill) {
        size.crop_width = std::min(box.width, size.scaled_width);
        size.crop_height = std::min(box.height, size.scaled_height);
    }
    return size;
}

bool PrepareSizedPicture(COVImage& image, const PhotoOptions& options, uint32_t& full_width,
                         uint32_t& full_height, std::string& reason) {
    const auto width = static_cast<uint32_t>(image.GetWidth());
    const auto height = static_cast<uint32_t>(image.GetHeight());
    PhotoOptions stored = options;
    // ReadyPicture is kept from turning the picture so that the turn happens below, where the
    // orientation is at hand for the square case. It still runs first, as it reads the metadata
    // and merges the sidecar.
    stored.upright = false;
    if (!ReadyPicture(image, stored, reason))
        return false;
    int32_t orientation = 1;
    if (options.upright) {
        orientation = image.GetOrientation();
        if (!image.ApplyOrientation(orientation)) {
            reason = "turning it upright failed (out of memory?)";
            return false;
        }
    }
    // The turns (the orientation's, and a sidecar's undoing of the RAW decoder's) show in the
    // picture's sides; a square picture's by the orientation alone (5 to 8 turn a quarter).
    const bool turned = width != height ? static_cast<uint32_t>(image.GetWidth()) == height &&
                                              static_cast<uint32_t>(image.GetHeight()) == width
                                        : orientation >= 5;
    // A 400x300 picture that is now 300x400 makes a full size of 6000x4500 into 4500x6000.
    if (turned)
        std::swap(full_width, full_height);
    return true;
}

} // namespace orvo
