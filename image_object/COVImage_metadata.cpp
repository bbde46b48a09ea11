// What the loaded file holds beside its pixels: read once after the load, converted to sRGB on
// request, and carried into the pictures saved.
#include "image_object/COVImage.h"

#include "image_object/kit_failure.h"
#include "image_object/kit_handles.h"
#include "image_object/object_limits.h"
#include "image_object/pixel_memory.h"
#include "platform/win32/code_page.h"

bool COVImage::ReadMetadata() {
    if (m_Metadata != nullptr)
        _IS3ReleaseMetadata(m_Metadata);
    m_Metadata = nullptr;
    m_Orientation = 1;
    m_ColorProfile.clear();
    // A file source takes the files that the object's own pixel limit allows.
    const orvo::ObjectLimits limits(m_MaxPixels, m_RawThreads);
    const std::optional<std::string> name = platform::WideToName(m_CurrentFilename);
    orvo::KitSource source(name ? _IS3OpenFileSource(name->c_str()) : nullptr);
    if (source)
        m_Metadata = _IS3ReadMetadata(source.get());
    KeepKitWarnings();
    if (m_Metadata == nullptr) {
        m_LastFailure = orvo::KitFailure(_IS3GetLastError());
        return false;
    }
    m_LastFailure = {};
    // The RAW decoder turns its picture upright, and the RAW cache keeps it so.
    if (!m_FromRaw)
        m_Orientation = static_cast<int32_t>(_IS3GetMetadataOrientation(m_Metadata));
    const void* icc = nullptr;
    uint32_t size = 0;
    if (_IS3GetMetadataICCProfile(m_Metadata, &icc, &size) != 0 && icc != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(icc);
        m_ColorProfile.assign(bytes, bytes + size);
    }
    return true;
}

namespace {

// The orientation that undoes `code`'s: the two quarter turns undo each other, and every other
// code (a mirror, a half turn, a transpose) undoes itself.
int32_t InverseOrientation(int32_t code) {
    return code == 6 ? 8 : code == 8 ? 6 : code;
}

} // namespace

bool COVImage::MergeXmpSidecar(const void* Packet, uint32_t Size) {
    HISMETA fresh = m_Metadata == nullptr ? _IS3NewMetadata() : nullptr;
    HISMETA meta = fresh != nullptr ? fresh : m_Metadata;
    uint32_t orientation = 0;
    if (meta == nullptr || _IS3MergeMetadataXmp(meta, Packet, Size, &orientation) == 0) {
        m_LastFailure = orvo::KitFailure(_IS3GetLastError());
        if (fresh != nullptr)
            _IS3ReleaseMetadata(fresh);
        return false;
    }
    m_Metadata = meta;
    m_LastFailure = {};
    if (orientation == 0)
        return true;
    // The sidecar's orientation is of the stored picture, as the file's own is. The RAW
    // decoder turned its picture by the file's own already, which is undone first.
    const auto stored = static_cast<int32_t>(_IS3GetMetadataOrientation(m_Metadata));
    if (m_FromRaw) {
        if (static_cast<int32_t>(orientation) == stored)
            return true; // the decoder's turn is the sidecar's
        if (!ApplyOrientation(InverseOrientation(stored)))
            return false; // out of memory for the turn
    }
    m_Orientation = static_cast<int32_t>(orientation);
    return true;
}

bool COVImage::HasColorProfile() const {
    return !m_ColorProfile.empty();
}

bool COVImage::ConvertToSRGB() {
    return ConvertColours(true);
}

bool COVImage::ConvertPictureToSRGB() {
    return ConvertColours(false);
}

bool COVImage::ConvertColours(bool KeptCopy) {
    if (m_RgbImg == nullptr || m_ColorProfile.empty())
        return false;
    const void* srgb = nullptr;
    uint32_t srgb_size = 0;
    if (_IS3GetSRGBProfile(&srgb, &srgb_size) == 0)
        return false;
    const auto icc_size = static_cast<uint32_t>(m_ColorProfile.size());
    if (_IS3ConvertToSRGB(m_RgbImg, m_Width, m_Height, m_ColorProfile.data(), icc_size) == 0) {
        m_LastFailure = orvo::KitFailure(_IS3GetLastError());
        return false;
    }
    m_LastFailure = {};
    if (m_OriginalCopyRgbImg != nullptr && KeptCopy) {
        // Converted too, so that an undo brings back sRGB pixels; a copy that cannot be
        // converted is dropped rather than put back in the wrong colours.
        const std::vector<uint8_t>& copy_profile =
            m_OriginalCopyColorProfile.empty() ? m_ColorProfile : m_OriginalCopyColorProfile;
        if (_IS3ConvertToSRGB(m_OriginalCopyRgbImg, m_OriginalCopyWidth, m_OriginalCopyHeight,
                              copy_profile.data(),
                              static_cast<uint32_t>(copy_profile.size())) == 0) {
            orvo::ReleaseBlock(m_OriginalCopyRgbImg);
            m_OriginalCopyWidth = m_OriginalCopyHeight = 0;
        }
        m_OriginalCopyColorProfile.clear();
    } else if (m_OriginalCopyRgbImg != nullptr && m_OriginalCopyColorProfile.empty()) {
        // The copy stays in the colours it has; an undo brings back their profile with it.
        m_OriginalCopyColorProfile = m_ColorProfile;
    }
    // The picture before a sharpening is the current one's, in the same colours.
    if (m_BeforeUnsharpCopyRgbImg != nullptr &&
        _IS3ConvertToSRGB(m_BeforeUnsharpCopyRgbImg, m_Width, m_Height, m_ColorProfile.data(),
                          icc_size) == 0)
        orvo::ReleaseBlock(m_BeforeUnsharpCopyRgbImg);
    const auto* bytes = static_cast<const uint8_t*>(srgb);
    m_ColorProfile.assign(bytes, bytes + srgb_size);
    return true;
}

void COVImage::SetSaveMetadata(bool ColorProfile, bool Metadata) {
    m_SaveColorProfile = ColorProfile;
    m_SaveMetadata = Metadata;
}

void COVImage::PrepareDest(HISDEST dest) {
    if (m_SaveColorProfile && !m_ColorProfile.empty())
        _IS3SetDestICCProfile(dest, m_ColorProfile.data(),
                              static_cast<uint32_t>(m_ColorProfile.size()));
    if (m_SaveMetadata && m_Metadata != nullptr)
        _IS3SetDestMetadata(dest, m_Metadata, static_cast<uint32_t>(m_Orientation));
}
