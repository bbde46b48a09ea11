// The RAW road: the RAW cache first, then the RAW decoder steered by the host's settings, whose
// picture is stored in the cache as a JPEG for the next load.
#include "image_object/COVImage.h"
#include "image_object/kit_failure.h"

#include "image_object/kit_handles.h"
#include "image_object/pixel_memory.h"
#include "image_object/raw_settings.h"
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"

namespace {

constexpr int32_t kCacheJpegQuality = 80;
constexpr uint32_t kRawBitsPerPixel = 24;

// The settings are tenths: 6 gives 6 x 0.1 formed in double precision, as the decoder expects.
constexpr double kTenth = 0.1;

} // namespace

// The host's settings store names the cache file of a RAW file; the name goes there as wide text.
// Another kind of picture of the same file takes that name with the variant before the extension.
std::wstring COVImage::RawCachePath(const std::string& FileName, ConfigManager& Cfg,
                                    std::wstring_view Variant) {
    std::wstring path = OtherConfig::GetRawCacheFilename(platform::NameToWide(FileName), Cfg);
    const size_t dot = path.find_last_of(L'.');
    const size_t slash = path.find_last_of(L'/');
    path.insert(dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)
                    ? path.size()
                    : dot,
                Variant);
    return path;
}

bool COVImage::OpenRaw(const std::string& FileName) {
    std::wstring key;
    if (GetRawFromCache(FileName, key))
        return true;
    if (!DecodeRaw(FileName, std::nullopt))
        return false;
    SaveRawToCache(FileName, key);
    return true;
}

std::wstring COVImage::RawCacheLookupKey(const std::string& FileName,
                                         std::optional<bool> HalfSize) {
    if (orvo::ReadSetting(*m_Cfg, settings_store::kRawCacheFollowsSettings))
        return RawCacheKey(FileName, HalfSize);
    return OtherConfig::GetRawCacheKey(platform::NameToWide(FileName));
}

std::wstring COVImage::RawCacheKey(const std::string& FileName, std::optional<bool> HalfSize) {
    try {
        const orvo::DecodeSettings settings = orvo::ReadDecodeSettings(*m_Cfg, HalfSize);
        return OtherConfig::GetRawCacheKey(platform::NameToWide(FileName), settings.flags,
                                           settings.brightness, settings.contrast);
    } catch (const platform::Error&) {
        return L""; // a setting that is no number: the decoding raises its error
    }
}

bool COVImage::DecodeRaw(const std::string& FileName, std::optional<bool> HalfSize) {
    // Declared before the source, so that on every way out the source is closed first and the
    // decoder shut down after it.
    orvo::RawDecoderSession decoder;
    {
        orvo::GlobalBlock hooks(_IS3GetExtHook(0));
        _SARAW_SetImgSourceHooks(hooks.get());
    }
    orvo::KitSource source(_IS3OpenFileSource(FileName.c_str()));
    if (!source) {
        m_LastFailure = orvo::KitFailure(_IS3GetLastError());
        decoder.Exit();
        m_RgbImg = nullptr;
        return false;
    }

    const orvo::DecodeSettings settings = orvo::ReadDecodeSettings(*m_Cfg, HalfSize);

    uint32_t width = 0;
    uint32_t height = 0;
    void* rgb =
        _SARAW_ReadRAW(source.get(), &width, &height, kRawBitsPerPixel,
                       static_cast<double>(settings.contrast) * kTenth,
                       static_cast<double>(settings.brightness) * kTenth, 1.0, 1.0, settings.flags);
    _IS3GetLastError();
    if (rgb == nullptr)
        m_LastFailure = orvo::RawFailure();
    source.Close();
    decoder.Exit();
    m_RgbImg = orvo::AcceptPicture(rgb, width, height);
    if (rgb != nullptr && m_RgbImg == nullptr)
        m_LastFailure = {IS3_ERR_TOO_LARGE, {}, L"the picture passes the 32-bit byte count"};
    m_Width = width;
    m_Height = height;
    return m_RgbImg != nullptr;
}

bool COVImage::GetRawFromCache(const std::string& FileName) {
    std::wstring key;
    return GetRawFromCache(FileName, key);
}

bool COVImage::GetRawFromCache(const std::string& FileName, std::wstring& Key) {
    if (!orvo::ReadSetting(*m_Cfg, settings_store::kEnableRawCache))
        return false;
    const std::wstring path = RawCachePath(FileName, *m_Cfg, L"");
    uint32_t fit_width = 0;
    uint32_t fit_height = 0;
    return ReadCacheFile(FileName, path, std::nullopt, 0, fit_width, fit_height, Key);
}

bool COVImage::ReadCacheFile(const std::string& FileName, const std::wstring& Path,
                             std::optional<bool> HalfSize, uint32_t ForSize, uint32_t& FitWidth,
                             uint32_t& FitHeight, std::wstring& RecordKey) {
    const bool hit =
        ReadCacheFile(Path, RawCacheLookupKey(FileName, HalfSize), ForSize, FitWidth, FitHeight);
    // Taken before a decoding reads the file, so that a file replaced meanwhile is not recorded
    // as the one decoded.
    if (!hit)
        RecordKey = RawCacheKey(FileName, HalfSize);
    return hit;
}

bool COVImage::ReadCacheFile(const std::wstring& Path, const std::wstring& Key, uint32_t ForSize,
                             uint32_t& FitWidth, uint32_t& FitHeight) {
    // An entry recorded for another state of the RAW file (or, as the settings ask, for other
    // settings) is a miss; an entry that records nothing is used.
    if (!OtherConfig::IsRawCacheEntryCurrent(Path, Key))
        return false;
    const std::optional<std::string> name = platform::WideToName(Path);
    orvo::KitSource source(name ? _IS3OpenFileSource(name->c_str()) : nullptr);
    if (!source)
        return false;
    uint32_t width = 0;
    uint32_t height = 0;
    void* rgb = orvo::ReadPicture(source.get(), ForSize, width, height, FitWidth, FitHeight);
    // A read that reports an error, or that gives no picture, is a miss: decoding follows.
    if (_IS3GetLastError() != 0 || rgb == nullptr) {
        GlobalFree(rgb);
        rgb = nullptr;
    }
    source.Close();
    m_RgbImg = orvo::AcceptPicture(rgb, width, height);
    m_Width = width;
    m_Height = height;
    return m_RgbImg != nullptr;
}

void COVImage::SaveRawToCache(const std::string& FileName) {
    SaveRawToCache(FileName, L"");
}

void COVImage::SaveRawToCache(const std::string& FileName, const std::wstring& Key) {
    if (!orvo::ReadSetting(*m_Cfg, settings_store::kEnableRawCache))
        return;
    const std::wstring path = RawCachePath(FileName, *m_Cfg, L"");
    WriteCacheFile(path, Key.empty() ? RawCacheKey(FileName, std::nullopt) : Key);
}

void COVImage::WriteCacheFile(const std::wstring& Path, const std::wstring& Key) {
    // A cache that cannot be written costs only the next load's time.
    if (SaveJpeg(Path, kCacheJpegQuality))
        OtherConfig::RecordRawCacheEntry(Path, Key);
}
