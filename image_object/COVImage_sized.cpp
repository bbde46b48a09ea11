// Loading for a size: the cheapest picture that is still large enough, fitted as ResizeImage
// fits the picture the file holds.
#include "image_object/COVImage.h"

#include "image_object/fit_size.h"

#include <algorithm>

bool COVImage::LoadBitmapForSize(const std::wstring& Filename, int32_t MaxSize, bool Enlarge) {
    int32_t full_width = 0;
    int32_t full_height = 0;
    if (MaxSize <= 0)
        return RefuseLoad(Filename, L"the size asked for is not positive");
    if (!LoadBitmapReduced(Filename, MaxSize, full_width, full_height))
        return false;
    const auto fit_width = static_cast<uint32_t>(full_width);
    const auto fit_height = static_cast<uint32_t>(full_height);
    // A reduced read is at least twice MaxSize, so a picture left at its size is never one.
    if (!Enlarge && std::max(fit_width, fit_height) <= static_cast<uint32_t>(MaxSize))
        return true;
    uint32_t new_width = 0;
    uint32_t new_height = 0;
    // The fit of the whole picture, so that a reduced read gives the size that a whole load
    // followed by ResizeImage gives.
    if (orvo::FitSize(fit_width, fit_height, MaxSize, 1, new_width, new_height) &&
        ((new_width == m_Width && new_height == m_Height) ||
         ResizeTo(new_width, new_height, false)))
        return true;
    ReleaseBuffers();
    m_LastFailure = {0, {}, L"the picture could not be fitted to the size"};
    return false;
}

bool COVImage::LoadBitmapReduced(const std::wstring& Filename, int32_t MaxSize, int32_t& FullWidth,
                                 int32_t& FullHeight) {
    FullWidth = FullHeight = 0;
    if (MaxSize < 0)
        return RefuseLoad(Filename, L"the size asked for is negative");
    uint32_t fit_width = 0;
    uint32_t fit_height = 0;
    if (!LoadPicture(Filename, static_cast<uint32_t>(MaxSize), fit_width, fit_height))
        return false;
    // The decoders' sizes are 32-bit pictures' sides: within int32_t.
    FullWidth = static_cast<int32_t>(fit_width);
    FullHeight = static_cast<int32_t>(fit_height);
    return true;
}

bool COVImage::RefuseLoad(const std::wstring& Filename, const wchar_t* Why) {
    m_CurrentFilename = Filename;
    ReleaseBuffers();
    m_LastFailure = {IS3_ERR_BAD_ARGUMENT, {}, Why};
    return false;
}
