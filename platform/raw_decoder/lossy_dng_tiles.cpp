#include "platform/raw_decoder/lossy_dng_tiles.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace saraw {

namespace {

// A tile's JPEG data is at most its pixels' bytes and JPEG's overhead; more is never read.
constexpr size_t kTileSlackBytes = 64 * 1024;

// Errors of libjpeg end the decoding by a jump back to the check (JPEG's C library cannot throw
// through itself); warnings (corrupt data, a premature end) are counted by libjpeg itself.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void JumpBack(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->back, 1);
}

void Quiet(j_common_ptr) {}

// True when `jpeg` decodes to a picture of three samples (what the loader reads) without an
// error or a warning. Nothing here owns memory but libjpeg, whose pools the one destroy frees
// on every way out, the jump back from an error included.
bool DecodesCleanly(const std::vector<uint8_t>& jpeg) {
    jpeg_decompress_struct cinfo{};
    ErrorJump error{};
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpBack;
    error.manager.output_message = Quiet;
    if (setjmp(error.back) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    bool clean = cinfo.output_components == 3;
    if (clean) {
        JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                    JPOOL_IMAGE, cinfo.output_width * 3, 1);
        while (cinfo.output_scanline < cinfo.output_height && error.manager.num_warnings == 0)
            jpeg_read_scanlines(&cinfo, row, 1);
        if (error.manager.num_warnings == 0)
            jpeg_finish_decompress(&cinfo);
        clean = error.manager.num_warnings == 0;
    }
    jpeg_destroy_decompress(&cinfo);
    return clean;
}

uint32_t Number(const uint8_t* bytes, bool little_endian) {
    return little_endian ? bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24
                         : uint32_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

bool ReadAt(LibRaw_abstract_datastream& stream, INT64 offset, void* out, size_t bytes) {
    return stream.seek(offset, SEEK_SET) == 0 &&
           stream.read(out, 1, bytes) == static_cast<int>(bytes);
}

} // namespace

bool IsLossyDng(RawProcessor& raw) {
    libraw_decoder_info_t info{};
    return raw.get_decoder_info(&info) == LIBRAW_SUCCESS && info.decoder_name != nullptr &&
           std::strcmp(info.decoder_name, "lossy_dng_load_raw()") == 0;
}

const char* RefuseDamagedLossyTiles(RawProcessor& raw, LibRaw_abstract_datastream& stream) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    const unsigned tile_width = raw.TileWidth(), tile_length = raw.TileLength();
    if (tile_width == 0 || tile_length == 0)
        return "the lossy DNG's tiles have no size";
    const INT64 file_size = stream.size();
    // As the loader walks them: tiles across, then down; where the tile length is INT_MAX the
    // data is one JPEG picture at the data offset, otherwise a table of its tiles' offsets.
    const bool tiled = tile_length < INT_MAX;
    const uint64_t across = (uint64_t{sizes.raw_width} + tile_width - 1) / tile_width;
    const uint64_t down = tiled ? (uint64_t{sizes.raw_height} + tile_length - 1) / tile_length : 1;
    const uint64_t tiles = across * down;
    if (tiles > static_cast<uint64_t>(file_size) / 4)
        return "the lossy DNG declares more tiles than its file holds";
    std::vector<uint8_t> table(static_cast<size_t>(tiles) * 4);
    if (tiled && !ReadAt(stream, raw.DataOffset(), table.data(), table.size()))
        return "the lossy DNG's table of tiles is cut short";
    std::vector<INT64> offsets(static_cast<size_t>(tiles), raw.DataOffset());
    for (size_t t = 0; tiled && t < offsets.size(); ++t)
        offsets[t] = Number(&table[t * 4], raw.LittleEndian());
    // A tile's data ends where the next one in the file starts, or the file does, and is never
    // larger than its pixels' bytes and JPEG's overhead.
    std::vector<INT64> starts = offsets;
    starts.push_back(file_size);
    std::sort(starts.begin(), starts.end());
    const unsigned rows = tiled ? tile_length : sizes.raw_height;
    const uint64_t most = uint64_t{tile_width} * rows * 3 + kTileSlackBytes;
    std::vector<uint8_t> jpeg;
    for (const INT64 offset : offsets) {
        if (offset <= 0 || offset >= file_size)
            return "a tile of the lossy DNG lies outside its file";
        const INT64 end = *std::upper_bound(starts.begin(), starts.end(), offset);
        jpeg.resize(static_cast<size_t>(std::min<uint64_t>(most, uint64_t(end - offset))));
        if (!ReadAt(stream, offset, jpeg.data(), jpeg.size()))
            return "a tile of the lossy DNG cannot be read";
        if (!DecodesCleanly(jpeg))
            return "a tile of the lossy DNG is damaged";
    }
    return nullptr;
}

} // namespace saraw
