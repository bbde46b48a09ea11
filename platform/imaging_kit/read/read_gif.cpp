// GIF through giflib: the first frame on its logical screen, transparency over white.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/gif_handle.h"
#include "platform/imaging_kit/read/readers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

namespace kit::read {

namespace {

// giflib's input callback: UserData holds the source pointer that ReadGif passes to DGifOpen. A
// short count is handed back as it is, and giflib takes it as a failed read.
int ReadFromSource(GifFileType* gif, GifByteType* buffer, int length) {
    auto* source = static_cast<IS3Source*>(gif->UserData);
    return static_cast<int>(source->Read(buffer, static_cast<size_t>(length)));
}

// Skips an extension's data blocks, keeping the transparent index of a graphic control block.
bool ReadExtension(GifFileType* gif, int& transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    // A block starts with its own length, so block[0] is the size and the data begins at block +
    // 1. A control block without the transparency flag sets the index back to
    // NO_TRANSPARENT_COLOR, so the last one before the picture decides.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
            transparent = gcb.TransparentColor;
    }
    // The blocks must be read up to the terminator, where giflib sets the pointer to null;
    // otherwise the next record type would be read from the middle of this extension.
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

// The kit's code for one of giflib's, whose message is kept beside it. A read that failed on the
// device is told apart by the format table, from the source.
uint32_t Failure(int gif_error) {
    NoteMessage(GifErrorString(gif_error));
    return gif_error == D_GIF_ERR_NOT_ENOUGH_MEM ? IS3_ERR_OUT_OF_MEMORY : IS3_ERR_BAD_DATA;
}

} // namespace

uint32_t ReadGif(IS3Source& source, RgbImage& image) {
    int error = 0;
    // While there is no handle there is no gif->Error either, so a failed open reports through the
    // separate error variable.
    libs::GifHandle gif(DGifOpen(&source, ReadFromSource, &error));
    if (!gif)
        return Failure(error);
    // This value is -1, which no pixel byte can equal, so put_row needs no separate flag for
    // pictures without transparency.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return Failure(gif->Error);
        if (type == TERMINATE_RECORD_TYPE) {
            NoteMessage("no picture in the file");
            return IS3_ERR_BAD_DATA;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif.get(), transparent))
                return Failure(gif->Error);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return Failure(gif->Error);
        break;
    }
    const GifImageDesc& frame = gif->Image;
    // A frame's own colour table takes precedence over the one shared by the file.
    const ColorMapObject* colors = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colors == nullptr || frame.Width <= 0 || frame.Height <= 0)
        return IS3_ERR_BAD_DATA;
    // A screen of size 0 (some writers) takes the frame's size.
    const auto width =
        static_cast<uint32_t>(gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width);
    // The offset counts too: Top 5 and Height 20 give 25 rows, so the frame still fits.
    const auto height =
        static_cast<uint32_t>(gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height);
    if (const uint32_t e = image.Allocate(width, height))
        return e;
    // Transparent pixels and screen areas outside the frame are never written later, so they keep
    // this white.
    std::memset(image.pixels(), 255, image.row_bytes() * height);

    // Holds a full frame row even where the frame overhangs the screen, since DGifGetLine is asked
    // for frame.Width pixels; put_row does the clipping.
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    auto put_row = [&](int y) {
        const int screen_y = frame.Top + y;
        if (screen_y < 0 || static_cast<uint32_t>(screen_y) >= height)
            return;
        uint8_t* out = image.row(static_cast<uint32_t>(screen_y));
        for (int x = 0; x < frame.Width; ++x) {
            const int screen_x = frame.Left + x;
            if (screen_x < 0 || static_cast<uint32_t>(screen_x) >= width || line[x] == transparent)
                continue;
            uint8_t* px = out + size_t(screen_x) * 3;
            // An index past the end of the table is painted black instead of being looked up: with
            // 4 colours, index 7 gives 0, 0, 0.
            if (line[x] < colors->ColorCount) {
                const GifColorType c = colors->Colors[line[x]];
                px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue;
            } else {
                px[0] = px[1] = px[2] = 0;
            }
        }
    };
    // Interlaced rows come in four passes (GIF89a, appendix E).
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? kStart[pass] : 0,
                  step = frame.Interlace ? kStep[pass] : 1;
        // A frame 10 rows high arrives as rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. In a
        // very low frame a pass may have no rows.
        for (int y = start; y < frame.Height; y += step) {
            if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
                return Failure(gif->Error);
            put_row(y);
        }
    }
    return IS3_ERR_OK;
}

} // namespace kit::read
