// Construction, loading by the road the file's extension chooses, Close and the accessors.
#include "image_object/COVImage.h"
#include "image_object/kit_failure.h"

#include "image_object/kit_handles.h"
#include "image_object/object_limits.h"
#include "image_object/pixel_memory.h"
#include "platform/win32/code_page.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

using orvo::GlobalBlock;

// The extensions whose files only the RAW decoder reads.
constexpr std::array<std::wstring_view, 7> kRawExtensions = {L".crw", L".nef", L".srf", L".cr2",
                                                             L".orf", L".raf", L".x3f"};

// The text from the last period of the final path component to its end, lower-cased; empty when
// the component has no period or ends with it.
std::wstring ExtensionOf(const std::wstring& filename) {
    const size_t slash = filename.find_last_of(L'/');
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t dot = filename.find_last_of(L'.');
    if (dot == std::wstring::npos || dot < start || dot + 1 == filename.size())
        return {};
    std::wstring ext = filename.substr(dot);
    for (wchar_t& c : ext) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return ext;
}

// The seven names, and those of the "RAWExtensions" setting: names with or without their
// period, in any case, apart by spaces or commas.
bool IsRawExtension(const std::wstring& ext, const ConfigManager& cfg) {
    if (ext.empty())
        return false;
    for (std::wstring_view raw : kRawExtensions) {
        if (ext == raw)
            return true;
    }
    const std::wstring further =
        cfg.GetString(std::wstring(settings_store::kRawExtensions.name), L"");
    for (size_t at = 0; at < further.size();) {
        const size_t end = std::min(further.find_first_of(L" ,\t", at), further.size());
        std::wstring name = further.substr(at, end - at);
        if (!name.empty() && name.front() != L'.')
            name.insert(name.begin(), L'.');
        if (name.size() > 1 && ExtensionOf(L"x" + name) == ext)
            return true;
        at = end + 1;
    }
    return false;
}

struct DeviceContextDeleter {
    void operator()(GdiDeviceContext* dc) const { DeleteDC(dc); }
};
struct BitmapHandleDeleter {
    void operator()(GdiBitmap* bitmap) const { DeleteObject(bitmap); }
};

// Transparent parts of a TIFF are shown over white, as on paper.
constexpr platform::gdiplus::ARGB kFallbackBackground = 0xFFFFFFFF;

} // namespace

COVImage::COVImage(ConfigManager& Cfg) : m_Cfg(&Cfg) {
    _IS3Initialize();
    m_KitInitialized = true;
}

// What Close would release, when the host did not call it; after Close, nothing is left.
COVImage::~COVImage() {
    Close();
}

COVImage::COVImage(COVImage&& Other) noexcept : m_Cfg(Other.m_Cfg) {
    TakeOver(Other);
}

COVImage& COVImage::operator=(COVImage&& Other) noexcept {
    if (this != &Other) {
        Close();
        m_Cfg = Other.m_Cfg;
        TakeOver(Other);
    }
    return *this;
}

void COVImage::TakeOver(COVImage& Other) noexcept {
    m_RgbImg = std::exchange(Other.m_RgbImg, nullptr);
    m_OriginalCopyRgbImg = std::exchange(Other.m_OriginalCopyRgbImg, nullptr);
    m_BeforeUnsharpCopyRgbImg = std::exchange(Other.m_BeforeUnsharpCopyRgbImg, nullptr);
    m_Height = std::exchange(Other.m_Height, 0);
    m_Width = std::exchange(Other.m_Width, 0);
    m_OriginalCopyHeight = std::exchange(Other.m_OriginalCopyHeight, 0);
    m_OriginalCopyWidth = std::exchange(Other.m_OriginalCopyWidth, 0);
    m_HistoGrey = std::exchange(Other.m_HistoGrey, nullptr);
    m_HistoRed = std::exchange(Other.m_HistoRed, nullptr);
    m_HistoGreen = std::exchange(Other.m_HistoGreen, nullptr);
    m_HistoBlue = std::exchange(Other.m_HistoBlue, nullptr);
    m_CurrentFilename = std::exchange(Other.m_CurrentFilename, {});
    m_KitInitialized = std::exchange(Other.m_KitInitialized, false);
    m_LastFailure = std::exchange(Other.m_LastFailure, {});
    m_Metadata = std::exchange(Other.m_Metadata, nullptr);
    m_Orientation = std::exchange(Other.m_Orientation, 1);
    m_ColorProfile = std::exchange(Other.m_ColorProfile, {});
    m_OriginalCopyColorProfile = std::exchange(Other.m_OriginalCopyColorProfile, {});
    m_FromRaw = std::exchange(Other.m_FromRaw, false);
    // The settings stay with both: the object moved from keeps working the same way.
    m_SaveColorProfile = Other.m_SaveColorProfile;
    m_SaveMetadata = Other.m_SaveMetadata;
    m_MaxPixels = Other.m_MaxPixels;
    m_RawThreads = Other.m_RawThreads;
    m_Warnings = std::exchange(Other.m_Warnings, {});
}

void COVImage::SetMaxPixels(uint64_t MaxPixels) {
    m_MaxPixels = MaxPixels;
}

uint64_t COVImage::GetMaxPixels() const {
    return m_MaxPixels;
}

void COVImage::SetRawThreads(int32_t Threads) {
    m_RawThreads = Threads > 0 ? Threads : 0;
}

int32_t COVImage::GetRawThreads() const {
    return m_RawThreads;
}

bool COVImage::IsRawFileName(const std::wstring& Filename, const ConfigManager& Cfg) {
    return IsRawExtension(ExtensionOf(Filename), Cfg);
}

bool COVImage::LoadBitmapFromFile(const std::wstring& Filename) {
    uint32_t fit_width = 0;
    uint32_t fit_height = 0;
    return LoadPicture(Filename, 0, fit_width, fit_height);
}

bool COVImage::LoadPicture(const std::wstring& Filename, uint32_t ForSize, uint32_t& FitWidth,
                           uint32_t& FitHeight) {
    const orvo::ObjectLimits limits(m_MaxPixels, m_RawThreads);
    m_CurrentFilename = Filename;
    ReleaseBuffers();
    m_LastFailure = {};
    m_Warnings.clear();
    // Close gave the kit back; a new load takes it again.
    if (!m_KitInitialized) {
        _IS3Initialize();
        m_KitInitialized = true;
    }
    _IS3TakeWarnings(); // of earlier work on this thread, not of this picture
    const std::wstring ext = ExtensionOf(Filename);
    const bool tif = ext == L".tif";
    {
        // A name with no exact form would name another file: nothing is opened.
        const std::optional<std::string> name = platform::WideToName(Filename);
        if (!name) {
            m_LastFailure = {
                IS3_ERR_BAD_ARGUMENT, {}, L"the name has no exact form in the file system"};
            return false;
        }
        const std::string& ansi = *name;
        if (IsRawExtension(ext, *m_Cfg) || tif) {
            const bool raw =
                ForSize == 0 ? OpenRaw(ansi) : OpenRawForSize(ansi, ForSize, FitWidth, FitHeight);
            if (ForSize == 0) {
                FitWidth = m_Width;
                FitHeight = m_Height;
            }
            if (raw)
                m_LastFailure = {}; // a failed write of the RAW cache does not fail the load
            else if (!m_LastFailure.Failed())
                m_LastFailure = {0, {}, L"the RAW decoder could not decode it"};
            m_FromRaw = raw;
            if (raw || !tif)
                return raw;
        }

        orvo::KitSource source(_IS3OpenFileSource(ansi.c_str()));
        if (!source) {
            m_LastFailure = orvo::KitFailure(_IS3GetLastError());
            return false;
        }
        uint32_t width = 0;
        uint32_t height = 0;
        void* rgb = orvo::ReadPicture(source.get(), ForSize, width, height, FitWidth, FitHeight);
        KeepKitWarnings();
        // Taken before the source is closed, which starts a new kit call.
        const uint32_t kit_error = _IS3GetLastError();
        if (rgb == nullptr)
            m_LastFailure = orvo::KitFailure(kit_error);
        source.Close();
        m_RgbImg = orvo::AcceptPicture(rgb, width, height);
        if (rgb != nullptr && m_RgbImg == nullptr)
            m_LastFailure = {IS3_ERR_TOO_LARGE, {}, L"the picture passes the 32-bit byte count"};
        m_Width = width;
        m_Height = height;
    }
    if (m_RgbImg != nullptr) {
        m_LastFailure = {};
        return true;
    }
    if (!tif)
        return false;

    // The kit opened the TIFF but read no picture: the platform's bitmap reader may.
    auto bitmap = platform::gdiplus::Bitmap::FromFile(Filename);
    std::unique_ptr<GdiBitmap, BitmapHandleDeleter> handle(bitmap->GetHBITMAP(kFallbackBackground));
    const uint32_t width = bitmap->GetWidth();
    const uint32_t height = bitmap->GetHeight();
    GlobalBlock rgb = orvo::AllocPackedRgb(width, height);
    std::unique_ptr<GdiDeviceContext, DeviceContextDeleter> dc(
        CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
    if (rgb)
        _IS3HBITMAPToRGB(handle.get(), dc.get(), nullptr, rgb.get());
    bitmap.reset();
    dc.reset();
    handle.reset();
    if (!rgb) {
        m_LastFailure = {IS3_ERR_OUT_OF_MEMORY, {}, L"no memory for the picture"};
        return false;
    }
    m_Width = width;
    m_Height = height;
    m_RgbImg = rgb.release();
    FitWidth = width;
    FitHeight = height;
    m_LastFailure = {};
    return true;
}

void COVImage::ReleaseBuffers() {
    orvo::ReleaseBlock(m_RgbImg);
    orvo::ReleaseBlock(m_OriginalCopyRgbImg);
    orvo::ReleaseBlock(m_BeforeUnsharpCopyRgbImg);
    m_Width = m_Height = 0;
    m_OriginalCopyWidth = m_OriginalCopyHeight = 0;
    if (m_Metadata != nullptr)
        _IS3ReleaseMetadata(m_Metadata);
    m_Metadata = nullptr;
    m_Orientation = 1;
    m_ColorProfile.clear();
    m_OriginalCopyColorProfile.clear();
    m_FromRaw = false;
}

void COVImage::Close() {
    ReleaseBuffers();
    // A host may hold the histogram arrays from the first InitializeHistogram until now.
    for (int32_t** histogram : {&m_HistoGrey, &m_HistoGreen, &m_HistoRed, &m_HistoBlue}) {
        std::free(*histogram);
        *histogram = nullptr;
    }
    // The kit counts initialisations: this object gives back only the one it took.
    if (m_KitInitialized)
        _IS3Exit();
    m_KitInitialized = false;
}

int32_t COVImage::GetWidth() const {
    return static_cast<int32_t>(m_Width);
}

int32_t COVImage::GetHeight() const {
    return static_cast<int32_t>(m_Height);
}

int32_t COVImage::GetOriginalSizeWidth() const {
    return static_cast<int32_t>(m_OriginalCopyWidth);
}

int32_t COVImage::GetOriginalSizeHeight() const {
    return static_cast<int32_t>(m_OriginalCopyHeight);
}

std::wstring COVImage::GetCurrentFilename() const {
    return m_CurrentFilename;
}
