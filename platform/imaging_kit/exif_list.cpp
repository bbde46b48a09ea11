// EXIF tag listing through exiv2, for JPEG, TIFF, PNG, WebP, HEIF and RAW files alike. exiv2
// reports faults by exceptions; none leaves this file.
#include "platform/imaging_kit/heif/heif_exif.h"
#include "platform/imaging_kit/io/source.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/exiv2_source_io.h"
#include "platform/imaging_kit/lossless/jpeg_layout.h"
#include "platform/imaging_kit/metadata/exif_decode.h"
#include "platform/imaging_kit/metadata/exiv2_support.h"
#include "platform/imaging_kit/metadata/jpeg_head.h"
#include "platform/imaging_kit/read/format_table.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>

struct IS3Exif {
    Exiv2::ExifData data;
};

namespace {

// A value as one line: control characters (line breaks inside comments) become spaces, and
// trailing blanks and zero bytes go.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Cuts at `max` bytes without splitting a UTF-8 sequence.
void CutLine(std::string& line, size_t max) {
    if (line.size() <= max)
        return;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        --end;
    line.resize(end);
}

std::string LineOf(const Exiv2::Exifdatum& datum, const Exiv2::ExifData& data) {
    std::string value;
    try {
        value = datum.print(&data);
    } catch (...) {
        value = datum.toString();
    }
    char tag[16];
    std::snprintf(tag, sizeof(tag), "0x%04x", static_cast<unsigned>(datum.tag()));
    return datum.groupName() + " " + datum.tagName() + " " + tag + " " + OneLine(value);
}

// A JPEG file's EXIF block, its first EXIF segment's, taken apart without exiv2's reading of the
// file, which gives up on a fault in a segment that is no EXIF (a cut colour profile); nothing
// when the segments cannot be walked.
std::optional<Exiv2::ExifData> JpegExif(IS3Source& source) {
    using namespace kit::lossless;
    std::vector<uint8_t> head;
    if (kit::metadata::LoadJpegHead(source, head) != IS3_ERR_OK)
        return std::nullopt;
    const std::span<const uint8_t> bytes(head);
    const auto layout = ReadLayout(bytes);
    if (!layout)
        return std::nullopt;
    const Segment* app1 = FindApp(*layout, bytes, 1, kExifSignature);
    if (app1 == nullptr)
        return Exiv2::ExifData();
    return kit::metadata::ExifDataOfBlock(PayloadAfter(bytes, *app1, kExifSignature));
}

} // namespace

extern "C" HISEXIF _IS3EXIFInitialize(HISSRC source, uint32_t flags, uint32_t mode) {
    if (!kit::BeginCall())
        return nullptr;
    // Mode 2: every tag of every directory, values as a person reads them; no flags exist.
    if (source == nullptr || flags != 0 || mode != 2) {
        kit::Fail(IS3_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    const auto lock = kit::metadata::LockExiv2();
    if (source->Size() <= 0 || source->Size() > LONG_MAX) {
        kit::Fail(IS3_ERR_UNKNOWN_FORMAT);
        return nullptr;
    }
    try {
        const kit::read::Format* format = nullptr;
        if (kit::read::FindFormat(*source, format) == IS3_ERR_OK &&
            kit::read::IsFormat(format, "JPEG")) {
            if (auto data = JpegExif(*source)) {
                if (data->empty()) {
                    kit::Fail(IS3_ERR_NO_EXIF);
                    return nullptr;
                }
                return std::make_unique<IS3Exif>(IS3Exif{std::move(*data)}).release();
            }
        }
        auto image =
            kit::metadata::OpenExiv2(Exiv2::BasicIo::AutoPtr(new kit::libs::SourceIo(*source)));
        if (image.get() == nullptr) {
            kit::Fail(IS3_ERR_UNKNOWN_FORMAT);
            return nullptr;
        }
        auto exif = std::make_unique<IS3Exif>(IS3Exif{image->exifData()});
        // exiv2 finds no EXIF block in a HEIF file; libheif does.
        if (exif->data.empty() && format != nullptr && kit::read::IsFormat(format, "HEIF")) {
            kit::io::SourceBytes bytes;
            if (const uint32_t error = bytes.Load(*source)) {
                kit::Fail(error);
                return nullptr;
            }
            kit::heif::ReadHeifExif(bytes.bytes(), exif->data);
        }
        if (exif->data.empty()) {
            kit::Fail(IS3_ERR_NO_EXIF);
            return nullptr;
        }
        return exif.release();
    } catch (const std::bad_alloc&) {
        kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    } catch (const Exiv2::AnyError& e) {
        // exiv2's names for a file it cannot identify as any picture it knows.
        const bool unknown = e.code() == Exiv2::kerNotAnImage ||
                             e.code() == Exiv2::kerFileContainsUnknownImageType ||
                             e.code() == Exiv2::kerMemoryContainsUnknownImageType ||
                             e.code() == Exiv2::kerUnsupportedImageType;
        kit::Fail(unknown ? IS3_ERR_UNKNOWN_FORMAT : IS3_ERR_BAD_DATA);
    } catch (...) {
        kit::Fail(IS3_ERR_BAD_DATA);
    }
    return nullptr;
}

extern "C" int _IS3EXIFGetTagList(HISEXIF exif, HGLOBAL* text, uint32_t* length,
                                  uint32_t max_line) {
    if (!kit::BeginCall())
        return 0;
    if (exif == nullptr || text == nullptr || length == nullptr || max_line == 0)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    *text = nullptr;
    *length = 0;
    std::string list;
    const auto lock = kit::metadata::LockExiv2();
    try {
        for (const Exiv2::Exifdatum& datum : exif->data) {
            std::string line = LineOf(datum, exif->data);
            CutLine(line, max_line);
            if (!list.empty())
                list += '\n';
            list += line;
        }
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    } catch (...) {
        return kit::Fail(IS3_ERR_BAD_DATA);
    }
    if (list.size() >= UINT32_MAX)
        return kit::Fail(IS3_ERR_TOO_LARGE);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, list.size() + 1);
    if (block == nullptr)
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    std::memcpy(block, list.c_str(), list.size() + 1);
    *text = block;
    *length = static_cast<uint32_t>(list.size());
    return 1;
}

// Released whatever the kit's count, so that no handle leaks past the last exit.
extern "C" int _IS3EXIFRelease(HISEXIF exif) {
    if (exif == nullptr)
        return kit::BeginCall() ? kit::Fail(IS3_ERR_BAD_ARGUMENT) : 0;
    kit::SetLastError(IS3_ERR_OK);
    delete exif;
    return 1;
}
