/*
 * Finds the XMP file that belongs to a photo and merges it into the loaded picture. SidecarOf
 * builds the candidate paths and returns the first that is a regular file; MergeSidecar reads that
 * file whole into memory and hands it to the picture, returning an empty string on success and a
 * reason otherwise.
 */
#include "photo/sidecar.h"

#include "batch/files.h"
#include "terminal/terminal_text.h"

#include <sys/stat.h>
#include <vector>

namespace orvo {

namespace {

// A sidecar is a packet of a few kilobytes; a larger file is no sidecar (the kit's bound).
constexpr off_t kMaxSidecarBytes = 16 << 20;

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string SidecarOf(const std::string& photo) {
    const size_t slash = photo.find_last_of('/');
    const size_t dot = photo.find_last_of('.');
    // The dot must lie in the file name and not begin it: "a.b/photo" and "a/.jpg" count as having
    // no extension, so only the full name is tried.
    const bool has_extension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    std::vector<std::string> names{photo};
    if (has_extension)
        names.push_back(photo.substr(0, dot));
    for (const std::string& name : names) {
        for (const char* extension : {".xmp", ".XMP"}) {
            if (IsRegularFile(name + extension))
                return name + extension;
        }
    }
    return "";
}

std::string MergeSidecar(COVImage& image, const std::string& sidecar) {
    struct stat st;
    if (::stat(sidecar.c_str(), &st) != 0)
        return "cannot be read";
    // This bound also keeps the size within the uint32_t that the merge takes.
    if (st.st_size > kMaxSidecarBytes)
        return "too large for an XMP sidecar";
    std::vector<unsigned char> packet(static_cast<size_t>(st.st_size));
    if (ReadHead(sidecar, packet.data(), packet.size()) != packet.size())
        return "cannot be read";
    if (image.MergeXmpSidecar(packet.data(), static_cast<uint32_t>(packet.size())))
        return "";
    const std::wstring& message = image.GetLastFailure().Message;
    return message.empty() ? "not an XMP packet" : Utf8(message);
}

} // namespace orvo
