// The double's imaging kit and RAW decoder: every call is recorded; results come from the script.
#include "recorder_state.h"

#include "platform/imaging_kit/isource.h"
#include "platform/raw_decoder/saraw.h"

#include <algorithm>
#include <cstring>

namespace {

using recorder::GetState;
using recorder::Record;

// Widens an integer argument to int64_t, so calls with different integer widths are recorded as
// one type and compare by value: a uint32_t of 4294967295 stays 4294967295, an int32_t of -1 stays
// -1. Floating-point arguments are passed to Record without it, since the cast would cut 2.2 to 2.
template <typename T>
recorder::Value N(T value) {
    return static_cast<int64_t>(value);
}

// Records the address alone. Nothing is read through it, so null is fine and the entry may outlive
// the block it points to.
recorder::Value P(const void* pointer) {
    return pointer;
}

// Looks the handle up by address and does not dereference it, so a null or already closed handle
// is recorded as "<not open>" instead of being touched.
std::string NameOf(const std::map<const void*, std::unique_ptr<recorder::Handle>>& handles,
                   const void* handle) {
    const auto it = handles.find(handle);
    return it == handles.end() ? std::string("<not open>") : it->second->name;
}

// Goes from handle to name to script entry. Null means either that the source is not open or that
// the script has no file of that name. The result points into the script, not to a copy.
const recorder::File* FileOf(HISSRC source) {
    const auto it = GetState().sources.find(source);
    if (it == GetState().sources.end())
        return nullptr;
    const auto file = GetState().script.files.find(it->second->name);
    return file == GetState().script.files.end() ? nullptr : &file->second;
}

// Builds the pixel block a scripted read hands out. It comes from GlobalAlloc and the double keeps
// no pointer to it. The reported size is the picture's own even when buffer_pixels makes the block
// larger or smaller than that size needs.
void* MakePicture(const recorder::Picture& picture, uint32_t* width, uint32_t* height) {
    // The product is taken in 64 bits; in 32 bits a picture of 65536 x 65536 would come out as 0
    // pixels.
    const uint64_t pixels =
        picture.buffer_pixels.value_or(uint64_t{picture.width} * picture.height);
    auto* rgb = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, pixels * 3));
    // A running byte pattern that starts at the seed and wraps at 256: seed 254 gives 254, 255, 0,
    // 1. Pictures with different seeds can thus be told apart by their first byte.
    for (uint64_t k = 0; k < pixels * 3; ++k)
        rgb[k] = static_cast<uint8_t>((k + picture.seed) & 0xFF);
    *width = picture.width;
    *height = picture.height;
    return rgb;
}

// Opens a handle whose value is the address of the Handle object the map owns. Moving the
// unique_ptr into the map does not move that object, so the key stays valid until the entry is
// erased. Opening one name twice gives two distinct handles that are recorded under the same name.
template <typename Map>
void* NewHandle(Map& handles, const std::string& name) {
    auto handle = std::make_unique<recorder::Handle>(recorder::Handle{name});
    // Must be read before the move below, which leaves the local pointer null.
    void* key = handle.get();
    handles.emplace(key, std::move(handle));
    return key;
}

} // namespace

extern "C" {

int _IS3Initialize(void) {
    Record("_IS3Initialize", {});
    // Goes up here and down in _IS3Exit, so balanced calls bring it back to where it started.
    ++GetState().kit_inits;
    return 1;
}

int _IS3Exit(void) {
    Record("_IS3Exit", {});
    --GetState().kit_inits;
    return 1;
}

// Reading the code does not clear it: it stays until a later call sets it. Opening a file source,
// reading a picture, reading metadata and making an EXIF handle set it; the destination and write
// calls leave it alone.
uint32_t _IS3GetLastError(void) {
    Record("_IS3GetLastError", {});
    return GetState().last_error;
}

const char* _IS3GetErrorText(uint32_t) {
    return "error of the test double";
}

int _IS3GetLastSystemError(void) {
    return GetState().last_system_error;
}

// The pointer is into the state's own string, so it holds only until last_message changes.
const char* _IS3GetLastErrorMessage(void) {
    return GetState().last_message.c_str();
}

// Not recorded: the image object takes the warnings after most calls, and the tests of the
// double are about the calls that do the work.
const char* _IS3TakeWarnings(void) {
    return "";
}

// The limit is recorded but not stored: after a call with 1000, _IS3GetMaxPixels still answers
// 500000000.
void _IS3SetMaxPixels(uint64_t max_pixels) {
    Record("_IS3SetMaxPixels", {N(max_pixels)});
}

uint64_t _IS3GetMaxPixels(void) {
    return 500000000;
}

// The thread's own limits and the decoder's reasons are state of the thread, not calls that
// the recorded sequences hold: they are not recorded. The double gives no reason.
uint64_t _IS3SetThreadMaxPixels(uint64_t) {
    return 0;
}

HISSRC _IS3OpenFileSource(const char* filename) {
    Record("_IS3OpenFileSource", {std::string(filename)});
    // Only the name's presence in the script decides whether the open succeeds. A file without any
    // picture still opens, and fails later when it is read.
    if (GetState().script.files.count(filename) == 0) {
        GetState().last_error = IS3_ERR_OPEN;
        return nullptr;
    }
    GetState().last_error = 0;
    return static_cast<HISSRC>(NewHandle(GetState().sources, filename));
}

// Fails without setting last_error, so a following _IS3GetLastError returns the code of an earlier
// call.
HISSRC _IS3OpenMemorySource(const void* data, size_t size) {
    Record("_IS3OpenMemorySource", {P(data), N(size)});
    return nullptr;
}

int _IS3CloseSource(HISSRC source) {
    // The name has to be recorded before the erase, which destroys the handle that holds it.
    Record("_IS3CloseSource", {NameOf(GetState().sources, source)});
    // The erase count is the result: 1 for an open source, 0 for null or for a second close.
    return GetState().sources.erase(source) == 1 ? 1 : 0;
}

HISDEST _IS3OpenFileDest(const char* filename, int append) {
    Record("_IS3OpenFileDest", {std::string(filename), N(append)});
    // No file is created on disk. A scripted failure returns null and leaves last_error as it was.
    if (!GetState().script.open_dest)
        return nullptr;
    return static_cast<HISDEST>(NewHandle(GetState().dests, filename));
}

HISDEST _IS3OpenMemoryDest(void) {
    Record("_IS3OpenMemoryDest", {});
    return nullptr;
}

int _IS3GetMemoryDestData(HISDEST, const void**, size_t*) {
    return 0;
}

int _IS3CloseDest(HISDEST dest) {
    Record("_IS3CloseDest", {NameOf(GetState().dests, dest)});
    // The handle goes even when the script makes the close fail, so a second close is recorded as
    // "<not open>".
    GetState().dests.erase(dest);
    return GetState().script.close_dest_result;
}

HGLOBAL _IS3ReadImageToRGB(HISSRC source, uint32_t* width, uint32_t* height) {
    Record("_IS3ReadImageToRGB", {NameOf(GetState().sources, source)});
    const recorder::File* file = FileOf(source);
    if (file == nullptr || !file->kit_picture) {
        *width = *height = 0;
        GetState().last_error = IS3_ERR_UNKNOWN_FORMAT;
        return nullptr;
    }
    // The scripted code is set although a picture is returned, so a test can have a read deliver
    // pixels and an error together.
    GetState().last_error = file->kit_error;
    return MakePicture(*file->kit_picture, width, height);
}

// The picture is the kit picture; the size it shows is the script's full size, or its own.
HGLOBAL _IS3ReadImageToRGBForSize(HISSRC source, uint32_t longer_side, uint32_t* width,
                                  uint32_t* height, uint32_t* full_width, uint32_t* full_height) {
    Record("_IS3ReadImageToRGBForSize", {NameOf(GetState().sources, source), N(longer_side)});
    const recorder::File* file = FileOf(source);
    if (file == nullptr || !file->kit_picture) {
        *width = *height = *full_width = *full_height = 0;
        GetState().last_error = IS3_ERR_UNKNOWN_FORMAT;
        return nullptr;
    }
    // Each full side falls back separately: a 100 x 50 picture with a scripted full width of 4000
    // and full height of 0 shows 4000 x 50. The requested longer side is only recorded; the
    // picture is not scaled to it.
    GetState().last_error = file->kit_error;
    *full_width = file->kit_full_width != 0 ? file->kit_full_width : file->kit_picture->width;
    *full_height = file->kit_full_height != 0 ? file->kit_full_height : file->kit_picture->height;
    return MakePicture(*file->kit_picture, width, height);
}

// Converts for real, so that the TIFF fallback can be checked pixel by pixel.
int _IS3HBITMAPToRGB(HBITMAP bitmap, HDC dc, const RGBQUAD* palette, void* rgb) {
    Record("_IS3HBITMAPToRGB", {P(bitmap), P(dc), P(palette), P(rgb)});
    GdiBitmapPixels pixels{};
    // On failure the caller's buffer is left unwritten. The device context and the palette play no
    // part in the conversion.
    if (GdiGetBitmapPixels(bitmap, &pixels) == 0)
        return 0;
    auto* out = static_cast<uint8_t*>(rgb);
    for (uint32_t y = 0; y < pixels.height; ++y) {
        const uint8_t* row = pixels.bgrx + size_t{y} * pixels.stride;
        // Source rows are found by their stride, while the output pointer only moves on by 3 per
        // pixel. The result is therefore packed without row padding: a row of 3 pixels takes 9
        // bytes, not 12.
        for (uint32_t x = 0; x < pixels.width; ++x, out += 3) {
            // Blue, green, red, unused becomes red, green, blue: 10, 20, 30, x is written as 30,
            // 20, 10.
            out[0] = row[x * 4 + 2];
            out[1] = row[x * 4 + 1];
            out[2] = row[x * 4];
        }
    }
    return 1;
}

int _IS3WriteTIFF(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                  uint32_t bits_per_pixel, const RGBQUAD* palette, uint32_t compression,
                  const ISDPIStruct_t* dpi, uint32_t flags) {
    Record("_IS3WriteTIFF", {NameOf(GetState().dests, dest), P(rgb), N(width), N(height),
                             N(bits_per_pixel), P(palette), N(compression), P(dpi), N(flags)});
    // The TIFF, PSD, PNG, JPG and general image writers share this one scripted result. None of
    // them reads the pixels or produces output; only the address of the buffer is recorded.
    return GetState().script.write_result;
}

int _IS3WritePSD(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                 uint32_t bits_per_pixel, const RGBQUAD* palette, uint32_t flags) {
    Record("_IS3WritePSD", {NameOf(GetState().dests, dest), P(rgb), N(width), N(height),
                            N(bits_per_pixel), P(palette), N(flags)});
    return GetState().script.write_result;
}

int _IS3WritePNG(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                 uint32_t row_stride, uint32_t bit_depth, uint32_t palette_colors,
                 const RGBQUAD* palette, uint32_t color_type, double gamma,
                 const ISDPIStruct_t* dpi, uint32_t flags) {
    Record("_IS3WritePNG",
           {NameOf(GetState().dests, dest), P(rgb), N(width), N(height), N(row_stride),
            N(bit_depth), N(palette_colors), P(palette), N(color_type), gamma, P(dpi), N(flags)});
    return GetState().script.write_result;
}

int _IS3WriteJPG(HISDEST dest, const void* rgb, uint32_t width, uint32_t height, int32_t quality,
                 uint32_t bits_per_pixel, const ISDPIStruct_t* dpi, uint32_t flags) {
    Record("_IS3WriteJPG", {NameOf(GetState().dests, dest), P(rgb), N(width), N(height), N(quality),
                            N(bits_per_pixel), P(dpi), N(flags)});
    return GetState().script.write_result;
}

int _IS3CanWriteFormat(const IS3OutputFormat* format) {
    Record("_IS3CanWriteFormat", {P(format)});
    return 1;
}

int _IS3WriteImage(HISDEST dest, const IS3OutputFormat* format, const void* rgb, uint32_t width,
                   uint32_t height, const IS3WriteOptions* options) {
    // The options are recorded by value, so they must not be null, while the format is recorded by
    // its address only.
    Record("_IS3WriteImage", {NameOf(GetState().dests, dest), P(format), P(rgb), N(width),
                              N(height), N(options->quality), N(options->chroma)});
    return GetState().script.write_result;
}

// A successful resize fills the destination with 0x5A, so a test sees which buffer is current.
int _IS3ResizeImage(const void* src, uint32_t src_width, uint32_t src_height, uint32_t src_stride,
                    void* dst, uint32_t dst_width, uint32_t dst_height, uint32_t dst_stride,
                    uint32_t pixel_size) {
    Record("_IS3ResizeImage", {P(src), N(src_width), N(src_height), N(src_stride), P(dst),
                               N(dst_width), N(dst_height), N(dst_stride), N(pixel_size)});
    // The fill covers whole rows with their padding, so the destination must hold dst_stride *
    // dst_height bytes: a stride of 12 and 2 rows write 24. With a scripted failure it stays
    // untouched.
    if (GetState().script.resize_result != 0)
        std::memset(dst, 0x5A, size_t{dst_stride} * dst_height);
    return GetState().script.resize_result;
}

int _IS3QuickRotateImageInPlace(void* buffer, uint32_t width, uint32_t height, uint32_t turn,
                                uint32_t pixel_size) {
    Record("_IS3QuickRotateImageInPlace", {P(buffer), N(width), N(height), N(turn), N(pixel_size)});
    // Rotating and mirroring share this result, and neither changes the buffer even when it
    // reports success.
    return GetState().script.rotate_result;
}

int _IS3MirrorImageInPlace(void* buffer, uint32_t width, uint32_t height, uint32_t pixel_size) {
    Record("_IS3MirrorImageInPlace", {P(buffer), N(width), N(height), N(pixel_size)});
    return GetState().script.rotate_result;
}

// The double's files hold no metadata.
HISMETA _IS3ReadMetadata(HISSRC source) {
    Record("_IS3ReadMetadata", {NameOf(GetState().sources, source)});
    GetState().last_error = IS3_ERR_UNKNOWN_FORMAT;
    return nullptr;
}

uint32_t _IS3GetMetadataOrientation(HISMETA) {
    return 0;
}

// Reports that there is no profile and leaves both outputs unwritten, so a caller has to look at
// the result before using them.
int _IS3GetMetadataICCProfile(HISMETA, const void**, uint32_t*) {
    return 0;
}

int _IS3ReleaseMetadata(HISMETA meta) {
    Record("_IS3ReleaseMetadata", {P(meta)});
    return 0;
}

HISMETA _IS3NewMetadata() {
    Record("_IS3NewMetadata", {});
    return nullptr;
}

int _IS3MergeMetadataXmp(HISMETA meta, const void*, uint32_t size, uint32_t*) {
    Record("_IS3MergeMetadataXmp", {P(meta), N(size)});
    return 0;
}

int _IS3SetDestICCProfile(HISDEST dest, const void* icc, uint32_t size) {
    Record("_IS3SetDestICCProfile", {NameOf(GetState().dests, dest), P(icc), N(size)});
    return 1;
}

int _IS3SetDestMetadata(HISDEST dest, HISMETA meta, uint32_t orientation) {
    Record("_IS3SetDestMetadata", {NameOf(GetState().dests, dest), P(meta), N(orientation)});
    return 1;
}

// Answers 0 and leaves the pixels as they are.
int _IS3ConvertToSRGB(void* rgb, uint32_t width, uint32_t height, const void* icc, uint32_t size) {
    Record("_IS3ConvertToSRGB", {P(rgb), N(width), N(height), P(icc), N(size)});
    return 0;
}

int _IS3GetSRGBProfile(const void**, uint32_t*) {
    return 0;
}

// A successful sharpening writes each source byte plus 1.
int _IS3UnsharpMaskImage(const void* src, uint32_t width, uint32_t height, uint32_t pixel_size,
                         uint32_t src_stride, void* dst, uint32_t dst_stride, int32_t threshold,
                         double amount, double radius, uint32_t channel_mask) {
    Record("_IS3UnsharpMaskImage",
           {P(src), N(width), N(height), N(pixel_size), N(src_stride), P(dst), N(dst_stride),
            N(threshold), amount, radius, N(channel_mask)});
    if (GetState().script.unsharp_result != 0) {
        const auto* in = static_cast<const uint8_t*>(src);
        auto* out = static_cast<uint8_t*>(dst);
        // One index walks both buffers, so dst_stride is recorded but not applied: the destination
        // needs src_stride * height bytes, and rows line up only when the strides are equal. A
        // source byte of 255 wraps to 0.
        for (size_t k = 0; k < size_t{src_stride} * height; ++k)
            out[k] = static_cast<uint8_t>(in[k] + 1);
    }
    return GetState().script.unsharp_result;
}

// Every pixel counted in entry 0.
int _IS3GetBrightnessHistogram(const void* rgb, uint32_t width, uint32_t height,
                               uint32_t pixel_size, uint32_t stride, uint32_t* histogram,
                               uint32_t flags) {
    Record("_IS3GetBrightnessHistogram",
           {P(rgb), N(width), N(height), N(pixel_size), N(stride), P(histogram), N(flags)});
    // The caller provides 256 entries. The pixels are not read; a 300 x 200 image gives 60000 in
    // entry 0 and 0 in the rest, so the entries still add up to the pixel count.
    std::memset(histogram, 0, 256 * sizeof(uint32_t));
    histogram[0] = width * height;
    return 1;
}

int _IS3GetImageChannelHistograms(const void* rgb, uint32_t width, uint32_t height,
                                  uint32_t pixel_size, uint32_t stride, uint32_t** histograms) {
    Record("_IS3GetImageChannelHistograms", {P(rgb), N(width), N(height), N(pixel_size), N(stride),
                                             P(histograms[0]), P(histograms[1]), P(histograms[2])});
    // The array must hold three valid pointers, each to 256 entries.
    for (int c = 0; c < 3; ++c) {
        std::memset(histograms[c], 0, 256 * sizeof(uint32_t));
        histograms[c][0] = width * height;
    }
    return 1;
}

int _IS3JPGTransform(HISSRC source, HISDEST dest, uint32_t code) {
    Record("_IS3JPGTransform",
           {NameOf(GetState().sources, source), NameOf(GetState().dests, dest), N(code)});
    return 1;
}

int _IS3JPGTransformEx(HISSRC source, HISDEST dest, uint32_t code, uint32_t flags,
                       IS3JPGTransformInfo* info) {
    Record("_IS3JPGTransformEx",
           {NameOf(GetState().sources, source), NameOf(GetState().dests, dest), N(code), N(flags)});
    // The info block is optional. When given it is reset to empty values, and it does not appear
    // in the recorded arguments.
    if (info != nullptr)
        *info = {};
    return 1;
}

// An EXIF handle is the listing of the file it was made from.
HISEXIF _IS3EXIFInitialize(HISSRC source, uint32_t flags, uint32_t mode) {
    Record("_IS3EXIFInitialize", {NameOf(GetState().sources, source), N(flags), N(mode)});
    const recorder::File* file = FileOf(source);
    if (file == nullptr || !file->exif_listing) {
        GetState().last_error = IS3_ERR_NO_EXIF;
        return nullptr;
    }
    GetState().last_error = 0;
    // The handle is the address of the script's own string, so nothing is allocated. It stays
    // usable after the source is closed, for as long as the script keeps that file's listing.
    return reinterpret_cast<HISEXIF>(const_cast<std::string*>(&*file->exif_listing));
}

// The listing in a new block with a terminating zero that `length` does not count.
int _IS3EXIFGetTagList(HISEXIF exif, HGLOBAL* text, uint32_t* length, uint32_t max_line) {
    Record("_IS3EXIFGetTagList", {P(exif), N(max_line)});
    *text = nullptr;
    *length = 0;
    // The outputs are cleared first, so a null handle leaves a null text and a length of 0.
    if (exif == nullptr)
        return 0;
    const std::string& listing = *reinterpret_cast<const std::string*>(exif);
    *text = GlobalAlloc(GMEM_FIXED, listing.size() + 1);
    // Copies the terminator too: the listing "abc" takes 4 bytes and reports a length of 3. The
    // line limit is recorded but cuts nothing.
    std::memcpy(*text, listing.c_str(), listing.size() + 1);
    *length = static_cast<uint32_t>(listing.size());
    return 1;
}

// Frees nothing, because the handle points to a string the script owns.
int _IS3EXIFRelease(HISEXIF exif) {
    Record("_IS3EXIFRelease", {P(exif)});
    return 1;
}

HGLOBAL _IS3GetExtHook(uint32_t which) {
    Record("_IS3GetExtHook", {N(which)});
    void* hooks = GlobalAlloc(GMEM_FIXED, sizeof(IS3SourceHooks));
    // GMEM_FIXED alone does not promise cleared memory, so the empty hook table has to be zeroed
    // here. Each call returns a new block, whichever hook is asked for.
    std::memset(hooks, 0, sizeof(IS3SourceHooks));
    return hooks;
}

int _SARAW_Initialize(void) {
    Record("_SARAW_Initialize", {});
    ++GetState().decoder_sessions;
    return 1;
}

int _SARAW_SetImgSourceHooks(const void* hooks) {
    Record("_SARAW_SetImgSourceHooks", {P(hooks)});
    return 1;
}

HGLOBAL _SARAW_ReadRAW(HISSRC source, uint32_t* width, uint32_t* height, uint32_t bits_per_pixel,
                       double contrast, double brightness, double saturation, double exposure,
                       uint32_t flags) {
    Record("_SARAW_ReadRAW", {NameOf(GetState().sources, source), N(bits_per_pixel), contrast,
                              brightness, saturation, exposure, N(flags)});
    const recorder::File* file = FileOf(source);
    // A failed decode can still report a size: the scripted one for an open file, 0 x 0 for a
    // source that is not open. Callers must therefore judge success by the pointer, not by the
    // size.
    if (file == nullptr || !file->raw_picture) {
        *width = file != nullptr ? file->raw_reported_width : 0;
        *height = file != nullptr ? file->raw_reported_height : 0;
        return nullptr;
    }
    return MakePicture(*file->raw_picture, width, height);
}

int _SARAW_ReadPreview(HISSRC source, uint32_t min_longer_side, SARAWPreview* preview) {
    Record("_SARAW_ReadPreview", {NameOf(GetState().sources, source), N(min_longer_side)});
    *preview = SARAWPreview{};
    const recorder::File* file = FileOf(source);
    if (file == nullptr)
        return 0;
    // The sizes are filled in before the preview is checked, so a caller gets them even when the
    // result is 0. With only the longer half side scripted, both sides take it: 3000 gives 3000 x
    // 3000 and a full size of 6000 x 6000.
    preview->half_width = preview->half_height = file->raw_half_longer;
    preview->full_width = preview->full_height = file->raw_half_longer * 2;
    if (file->raw_full_width != 0) {
        // An odd number of quarter turns swaps the sides: a scripted 6000 x 4000 is reported as
        // 4000 x 6000 after one turn and as 6000 x 4000 after two.
        const bool turned = file->preview_turns % 2 == 1;
        preview->full_width = turned ? file->raw_full_height : file->raw_full_width;
        preview->full_height = turned ? file->raw_full_width : file->raw_full_height;
    }
    // The longer side may equal the minimum: a 1600 x 1200 preview serves a request for 1600 but
    // not one for 1601.
    if (!file->raw_preview ||
        std::max(file->raw_preview->width, file->raw_preview->height) < min_longer_side)
        return 0;
    preview->format = SARAW_PREVIEW_RGB;
    preview->data = MakePicture(*file->raw_preview, &preview->width, &preview->height);
    // Has to follow MakePicture, which sets the width and height used here: 1600 x 1200 gives
    // 5760000 bytes.
    preview->bytes = preview->width * preview->height * 3;
    // The pixels are delivered unturned; the number of turns is only passed on.
    preview->quarter_turns = file->preview_turns;
    return 1;
}

// Stays OK even after _SARAW_ReadRAW has returned null, so the code cannot tell a caller that a
// decode failed.
uint32_t _SARAW_GetLastError(void) {
    return SARAW_ERR_OK;
}

const char* _SARAW_GetLastErrorMessage(void) {
    return "";
}

int _SARAW_SetThreadCap(int) {
    return 0;
}

int _SARAW_Exit(void) {
    Record("_SARAW_Exit", {});
    // Balances _SARAW_Initialize; decoder sessions are counted apart from the kit's own
    // initialisations.
    --GetState().decoder_sessions;
    return 1;
}

} // extern "C"
