// Loading for a size: the cheapest picture that is still large enough, fitted as ResizeImage
// fits the picture the file holds.
#include "image_object/COVImage.h"

#include "image_object/fit_size.h"

#include <algorithm>

bool COVImage::LoadBitmapForSize(const std::wstring& Filename, int32_t MaxSize, bool Enlarge) {
    if (MaxSize <= 0) {
        m_CurrentFilename = Filename;
        ReleaseBuffers();
        m_LastFailure = {IS3_ERR_BAD_ARGUMENT, {}, L"the size asked for is not positive"};
        return false;
    }
    uint32_t fit_width = 0;
    uint32_t fit_height = 0;
    if (!LoadPicture(Filename, static_cast<uint32_t>(MaxSize), fit_width, fit_height))
        return false;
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
