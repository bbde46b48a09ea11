#include "photo/thumbnail.h"

#include "photo/settings.h"

#include <algorithm>
#include <limits>
#include <malloc.h>

namespace orvo {

std::string ThumbnailOptionsText(const ThumbnailOptions& options, const BoxSize& size, bool raw,
                                 const ConfigManager& cfg) {
    std::string text = "thumbs 2 size=" + size.Name() + " format=" + options.format->name +
                       " quality=" + std::to_string(options.output.quality) +
                       " chroma=" + std::to_string(options.output.chroma) +
                       " upright=" + std::to_string(options.photo.upright) +
                       " srgb=" + std::to_string(options.photo.to_srgb) +
                       " strip=" + std::to_string(options.photo.strip) +
                       " full-decode=" + std::to_string(options.full_decode);
    if (raw)
        text += RawDecodingText(cfg);
    return text;
}

std::string MakeThumbnails(ImageSession& image, const std::string& file,
                           const ThumbnailOptions& options, const std::vector<bool>& make,
                           const SaveThumbnail& save) {
    const std::vector<BoxSize>& sizes = options.sizes;
    // The load reads what the largest box needs, or more; a fill of a picture longer than its
    // box may need more than the box's side, which only the picture's size tells.
    uint32_t read_for = 0;
    for (size_t s = 0; s < sizes.size(); ++s)
        if (make[s])
            read_for = std::max({read_for, sizes[s].width, sizes[s].height});
    std::string reason;
    uint32_t fw = 0, fh = 0; // the upright size of the picture the file holds
    const auto read = [&](uint32_t size) {
        int32_t width = 0, height = 0;
        if (!image.LoadReduced(file, options.full_decode ? 0 : static_cast<int32_t>(size), width,
                               height, reason))
            return false;
        fw = static_cast<uint32_t>(width), fh = static_cast<uint32_t>(height);
        return PrepareSizedPicture(*image, options.photo, fw, fh, reason);
    };
    if (!read(read_for))
        return reason;
    uint32_t needed = 0;
    for (size_t s = 0; s < sizes.size(); ++s) {
        const OutputSize size = SizeFor(sizes[s], fw, fh, false);
        if (make[s])
            needed = std::max({needed, size.scaled_width, size.scaled_height});
    }
    // A reduced read has twice the pixels its size needs; one that falls short of that for a
    // fill is read again for the size the fill needs.
    const auto longer = static_cast<uint32_t>(std::max(image->GetWidth(), image->GetHeight()));
    if (longer < std::max(fw, fh) && needed > read_for && longer < 2 * uint64_t{needed} &&
        !read(needed))
        return reason;

    std::vector<size_t> order;
    for (size_t s = 0; s < sizes.size(); ++s)
        if (make[s])
            order.push_back(s);
    // A size that is the picture as read converts the colours of that picture itself, so it
    // comes after every size made from it.
    std::stable_partition(order.begin(), order.end(), [&](size_t s) {
        const OutputSize size = SizeFor(sizes[s], fw, fh, false);
        return size.crop_width != static_cast<uint32_t>(image->GetWidth()) ||
               size.crop_height != static_cast<uint32_t>(image->GetHeight());
    });
    for (size_t n = 0; n < order.size(); ++n) {
        const size_t s = order[n];
        const bool more = n + 1 < order.size();
        const OutputSize size = SizeFor(sizes[s], fw, fh, false);
        const uint32_t w = static_cast<uint32_t>(image->GetWidth());
        const uint32_t h = static_cast<uint32_t>(image->GetHeight());
        const bool scale = size.scaled_width != w || size.scaled_height != h;
        if (scale && !image->ScaleImage(size.scaled_width, size.scaled_height, more))
            return "resizing to " + std::to_string(size.scaled_width) + " x " +
                   std::to_string(size.scaled_height) + " pixels failed";
        const bool crop =
            size.crop_width != size.scaled_width || size.crop_height != size.scaled_height;
        if (crop && !image->CropImage((size.scaled_width - size.crop_width) / 2,
                                      (size.scaled_height - size.crop_height) / 2, size.crop_width,
                                      size.crop_height, more && !scale))
            return "cropping to " + std::to_string(size.crop_width) + " x " +
                   std::to_string(size.crop_height) + " pixels failed";
        // The colours are converted at the size they are written in, a few times fewer pixels
        // than the read picture's; the picture kept for the next size stays as it was read
        // (bench_tool_thumbs, the corpus).
        if (!ReadyColours(*image, options.photo, options.format, reason))
            return reason;
        if (std::string why = save(s, *image); !why.empty())
            return why;
        if (more && (scale || crop) && !image->UndoResizeImage())
            return "going back to the picture as read failed (out of memory?)";
    }
    return "";
}

// The workers free and allocate picture buffers of the same sizes again and again. By default
// the allocator gives freed memory back to the system, and every new buffer is then faulted in
// and zeroed by the kernel afresh; with arenas that keep what is freed (buffers up to 32 MB taken
// from them, larger ones mapped), a batch reuses its memory. Each thread keeps its own arena: the
// metadata's many small allocations would queue on a shared one (bench_tool_thumbs, every core;
// bench_cluster, the 24 MP set).
void KeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

} // namespace orvo
