// The APP1 "Exif" block: identifier, TIFF header (TIFF 6.0 section 2, "Image File Header"),
// the directory walk from IFD0, and the sensor width derived once the block is read.
#include "exif_reader/exif.h"

#include <cstring>

namespace {

constexpr unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint32_t kTiffHeaderAt = 6; // all offsets of the block count from here
constexpr uint32_t kFirstDirectoryAt = 14;

} // namespace

bool Cexif::process_EXIF(unsigned char* CharBuf, uint32_t length) {
    Info->FlashFired = 0;
    Info->Comment[0] = '\0';
    ExifPixelWidth = 0;

    // A payload too short for a step of the header fails at that step, reading nothing past it.
    if (length < 6 || std::memcmp(CharBuf, kExifHeader, 6) != 0) {
        SetError("Incorrect Exif header");
        return false;
    }
    if (length >= 8 && std::memcmp(CharBuf + 6, "II", 2) == 0) {
        BigEndian = 0;
    } else if (length >= 8 && std::memcmp(CharBuf + 6, "MM", 2) == 0) {
        BigEndian = 1;
    } else {
        SetError("Invalid Exif alignment marker.");
        return false;
    }
    if (length < 10 || Get16u(CharBuf + 8) != 42) {
        SetError("Invalid Exif start (1)");
        return false;
    }
    // Writers put IFD0 right after the header; an offset a little off is tolerated, and IFD0 is
    // read right after the header all the same. Reading as cameras write, IFD0 is read where the
    // offset says, anywhere past the header: some cameras put it after their maker's data.
    const int32_t first = length < kFirstDirectoryAt ? 0 : Get32s(CharBuf + 10);
    const bool anywhere = ReadAsCamerasWrite && first >= 8;
    if (length < kFirstDirectoryAt || first < 8 || (first > 16 && !anywhere)) {
        SetError("Suspicious offset of first IFD value");
        return false;
    }
    const uint32_t directoryAt =
        anywhere ? kTiffHeaderAt + static_cast<uint32_t>(first) : kFirstDirectoryAt;
    // ProcessExifDir checks the directory against the block's end.
    if (directoryAt > length) {
        SetError("Illegally sized directory");
        return false;
    }
    if (!ProcessExifDir(CharBuf + directoryAt, CharBuf + kTiffHeaderAt, length - kTiffHeaderAt,
                        Info))
        return false;

    if (Info->FocalPlaneXRes != 0) {
        Info->SensorWidth = static_cast<float>(double{Info->FocalPlaneUnit} /
                                               double{Info->FocalPlaneXRes} * ExifPixelWidth);
    }
    return true;
}
