// The RAW road of a load for a size: the camera's embedded preview when it is large enough, else
// the smallest decoding that is, each kind of picture kept in the RAW cache under its own name.
#include "image_object/COVImage.h"
#include "image_object/kit_failure.h"

#include "image_object/kit_handles.h"
#include "image_object/pixel_memory.h"
#include "image_object/raw_settings.h"
#include "platform/settings_store/raw_cache_listing.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint32_t kPixelSize = 3;
// The kit's turn codes for one, two and three quarter turns to the right.
constexpr uint32_t kTurnCodes[4] = {0, 0, 1, 2};

// A camera's preview may be framed otherwise than its RAW picture (the 4:3 thumbnail of a 3:2
// sensor, letterboxed in black): up to this share of a side it is cropped to the decoding's
// aspect, beyond it it is not used.
constexpr double kMaxPreviewCrop = 0.02;

// The size of width x height cropped to the aspect of aspect_width x aspect_height, the whole
// pixels nearest; false when that takes more than kMaxPreviewCrop of a side.
bool CroppedToAspect(uint32_t& width, uint32_t& height, uint32_t aspect_width,
                     uint32_t aspect_height) {
    const uint64_t across = uint64_t{width} * aspect_height;
    const uint64_t down = uint64_t{height} * aspect_width;
    uint32_t& side = across > down ? width : height; // the side that is too long
    const uint64_t other = across > down ? height : width;
    const uint64_t num = across > down ? aspect_width : aspect_height;
    const uint64_t den = across > down ? aspect_height : aspect_width;
    const auto cropped = static_cast<uint32_t>((other * num + den / 2) / den);
    if (cropped == 0 || cropped > side || side - cropped > kMaxPreviewCrop * side)
        return false;
    side = cropped;
    return true;
}

// The decoder's preview, whose block is released on every way out unless it was taken.
struct PreviewHolder {
    SARAWPreview preview{};
    ~PreviewHolder() { GlobalFree(preview.data); }
};

} // namespace

bool COVImage::FramedLikeDecoding(const SARAWPreview& Preview, uint32_t& FitWidth,
                                  uint32_t& FitHeight) {
    if (Preview.full_width == 0 || Preview.full_height == 0)
        return true; // nothing to compare with
    uint32_t width = m_Width, height = m_Height;
    if (!CroppedToAspect(width, height, Preview.full_width, Preview.full_height) ||
        !CroppedToAspect(FitWidth, FitHeight, Preview.full_width, Preview.full_height))
        return false;
    return CropImage((m_Width - width) / 2, (m_Height - height) / 2, width, height, false);
}

bool COVImage::OpenRawForSize(const std::string& FileName, uint32_t ForSize, uint32_t& FitWidth,
                              uint32_t& FitHeight) {
    const bool cache = orvo::ReadSetting(*m_Cfg, settings_store::kEnableRawCache);
    const std::wstring preview_path =
        RawCachePath(FileName, *m_Cfg, settings_store::kRawCachePreview);
    std::wstring preview_key;
    if (cache && ReadCacheFile(FileName, preview_path, std::nullopt, ForSize, FitWidth, FitHeight,
                               preview_key)) {
        // A preview kept for a smaller size than this one is read again from the file.
        if (std::max(FitWidth, FitHeight) >= ForSize)
            return true;
        ReleaseBuffers();
        preview_key = RawCacheKey(FileName, std::nullopt);
    }

    PreviewHolder holder;
    SARAWPreview& preview = holder.preview;
    // Why the file is not a camera's raw picture, when it is not.
    COVFailure refusal;
    {
        // Declared before the source, so that the source is closed first.
        orvo::RawDecoderSession decoder;
        {
            orvo::GlobalBlock hooks(_IS3GetExtHook(0));
            _SARAW_SetImgSourceHooks(hooks.get());
        }
        orvo::KitSource source(_IS3OpenFileSource(FileName.c_str()));
        if (!source)
            refusal = orvo::KitFailure(_IS3GetLastError());
        else if (_SARAW_ReadPreview(source.get(), ForSize, &preview) == 0)
            refusal = orvo::RawFailure();
    }
    if (preview.data != nullptr) {
        uint32_t width = 0;
        uint32_t height = 0;
        void* rgb = nullptr;
        if (preview.format == SARAW_PREVIEW_JPEG) {
            orvo::KitSource jpeg(_IS3OpenMemorySource(preview.data, preview.bytes));
            if (jpeg)
                rgb = _IS3ReadImageToRGBForSize(jpeg.get(), ForSize, &width, &height, &FitWidth,
                                                &FitHeight);
        } else if (preview.format == SARAW_PREVIEW_RGB &&
                   orvo::PackedRgbBytes(preview.width, preview.height) == preview.bytes) {
            rgb = std::exchange(preview.data, nullptr);
            width = FitWidth = preview.width;
            height = FitHeight = preview.height;
        }
        m_RgbImg = orvo::AcceptPicture(rgb, width, height);
        m_Width = width;
        m_Height = height;
        // The decoder read the preview's size from the file's directories; the picture's own
        // decides. The turn is the RAW file's orientation, which a decoding applies too.
        const uint32_t turns = preview.quarter_turns % 4;
        if (m_RgbImg != nullptr && std::max(FitWidth, FitHeight) >= ForSize &&
            (turns == 0 || _IS3QuickRotateImageInPlace(m_RgbImg, m_Width, m_Height,
                                                       kTurnCodes[turns], kPixelSize) != 0)) {
            if (turns % 2 == 1) {
                std::swap(m_Width, m_Height);
                std::swap(FitWidth, FitHeight);
            }
            if (FramedLikeDecoding(preview, FitWidth, FitHeight) &&
                std::max(FitWidth, FitHeight) >= ForSize) {
                if (cache)
                    WriteCacheFile(preview_path, preview_key);
                return true;
            }
        }
        ReleaseBuffers();
    }

    // A file the decoder does not take as a camera's raw picture is not decoded either.
    if (preview.full_width == 0) {
        m_LastFailure = refusal;
        return false;
    }
    // No preview large enough: half size when that is, which the settings' own decoding may be.
    const bool half = std::max(preview.half_width, preview.half_height) >= ForSize;
    bool loaded = false;
    if (half == orvo::ReadSetting(*m_Cfg, settings_store::kRawConvertSmall)) {
        loaded = OpenRaw(FileName);
    } else {
        const std::wstring path = RawCachePath(
            FileName, *m_Cfg, half ? settings_store::kRawCacheHalf : settings_store::kRawCacheFull);
        std::wstring key;
        loaded = cache && ReadCacheFile(FileName, path, half, 0, FitWidth, FitHeight, key);
        if (!loaded) {
            loaded = DecodeRaw(FileName, half);
            if (loaded && cache)
                WriteCacheFile(path, key);
        }
    }
    FitWidth = m_Width;
    FitHeight = m_Height;
    return loaded;
}
