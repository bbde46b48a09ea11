// EXIF tag listing through exiv2, for JPEG, TIFF, PNG, WebP, HEIF and RAW files alike. exiv2
// reports faults by exceptions; none leaves this file.
#include "platform/imaging_kit/heif/heif_exif.h"
#include "platform/imaging_kit/io/source.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/exiv2_source_io.h"
#include "platform/imaging_kit/lossless/jpeg_layout.h"
#include "platform/imaging_kit/lossless/tiff_block.h"
#include "platform/imaging_kit/metadata/exif_decode.h"
#include "platform/imaging_kit/metadata/exiv2_support.h"
#include "platform/imaging_kit/metadata/jpeg_head.h"
#include "platform/imaging_kit/read/format_table.h"

#include <climits>
#include <cmath>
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
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder; // of the block the data came from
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

// A maker note is a maker's own block of bytes: its length and its first bytes in hex, which
// name the maker's format ("Nikon", "FUJIFILM", ...).
std::string MakerNoteText(const Exiv2::Exifdatum& datum) {
    constexpr size_t kHead = 16;
    std::vector<Exiv2::byte> bytes(datum.size());
    datum.copy(bytes.data(), Exiv2::littleEndian); // the bytes of an undefined value as stored
    std::string text = std::to_string(bytes.size()) + " bytes:";
    for (size_t i = 0; i < bytes.size() && i < kHead; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
        text += hex;
    }
    return bytes.size() > kHead ? text + " ..." : text;
}

// The rational values of a datum as numbers, NaN for a zero divisor; empty when it holds
// values of another type.
template <typename Value>
std::vector<double> Quotients(const Value& value) {
    std::vector<double> numbers;
    for (const auto& r : value.value_)
        numbers.push_back(r.second == 0 ? std::nan("") : double(r.first) / double(r.second));
    return numbers;
}

std::vector<double> Rationals(const Exiv2::Exifdatum& datum) {
    if (const auto* u = dynamic_cast<const Exiv2::URationalValue*>(&datum.value()))
        return Quotients(*u);
    if (const auto* s = dynamic_cast<const Exiv2::RationalValue*>(&datum.value()))
        return Quotients(*s);
    return {};
}

// GPS degrees, minutes and seconds as exiftool shows them: 54 deg 59' 22.80" (exiv2 rounds the
// seconds away when the minutes carry a fraction); nothing when a part has no value.
std::string DegreesText(const std::vector<double>& dms) {
    const double value = std::abs(dms[0] + dms[1] / 60 + dms[2] / 3600);
    if (!std::isfinite(value))
        return "";
    double degrees = std::floor(value);
    double minutes = std::floor((value - degrees) * 60);
    double seconds = std::round(((value - degrees) * 60 - minutes) * 60 * 100) / 100;
    if (seconds >= 60) {
        seconds -= 60;
        ++minutes;
    }
    if (minutes >= 60) {
        minutes -= 60;
        ++degrees;
    }
    char text[80];
    std::snprintf(text, sizeof text, "%.0f deg %.0f' %.2f\"", degrees, minutes, seconds);
    return text;
}

// A GPS time of day as exiftool shows it: 14:58:24, or 14:58:24.5 with a fraction of a second;
// a part without a value counts as 0.
std::string TimeOfDayText(std::vector<double> hms) {
    for (double& part : hms)
        if (!std::isfinite(part))
            part = 0;
    double all = (hms[0] * 60 + hms[1]) * 60 + hms[2];
    double hours = std::floor(all / 3600);
    all -= hours * 3600;
    double minutes = std::floor(all / 60);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%012.9f", all - minutes * 60);
    std::string s = seconds;
    if (s >= "60") { // rounded up to a whole minute
        s = "00.";
        if (++minutes >= 60) {
            minutes -= 60;
            ++hours;
        }
    }
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    char text[96];
    std::snprintf(text, sizeof text, "%02.0f:%02.0f:%s", hours, minutes, s.c_str());
    return text;
}

// The value as a person reads it: exiv2's own text, but for the maker note and GPS positions.
std::string ValueText(const Exiv2::Exifdatum& datum, const Exiv2::ExifData& data) {
    const uint16_t tag = datum.tag();
    if (datum.groupName() == "Photo" && tag == 0x927c)
        return MakerNoteText(datum);
    if (datum.groupName() == "GPSInfo") {
        const std::vector<double> three = Rationals(datum);
        const bool position = tag == 0x0002 || tag == 0x0004 || tag == 0x0014 || tag == 0x0016;
        if (three.size() == 3 && position)
            return DegreesText(three);
        if (three.size() == 3 && tag == 0x0007)
            return TimeOfDayText(three);
    }
    return datum.print(&data);
}

std::string LineOf(const Exiv2::Exifdatum& datum, const Exiv2::ExifData& data) {
    std::string value;
    try {
        value = ValueText(datum, data);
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
std::optional<IS3Exif> JpegExif(IS3Source& source) {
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
        return IS3Exif{};
    const auto block = PayloadAfter(bytes, *app1, kExifSignature);
    const auto header = ReadTiffHeader(block);
    return IS3Exif{kit::metadata::ExifDataOfBlock(block),
                   header && header->big_endian ? Exiv2::bigEndian : Exiv2::littleEndian};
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
            if (auto exif = JpegExif(*source)) {
                if (exif->data.empty()) {
                    kit::Fail(IS3_ERR_NO_EXIF);
                    return nullptr;
                }
                return std::make_unique<IS3Exif>(std::move(*exif)).release();
            }
        }
        auto image =
            kit::metadata::OpenExiv2(Exiv2::BasicIo::AutoPtr(new kit::libs::SourceIo(*source)));
        if (image.get() == nullptr) {
            kit::Fail(IS3_ERR_UNKNOWN_FORMAT);
            return nullptr;
        }
        auto exif = std::make_unique<IS3Exif>(IS3Exif{image->exifData(), image->byteOrder()});
        // exiv2 finds no EXIF block in a HEIF file; libheif does.
        if (exif->data.empty() && format != nullptr && kit::read::IsFormat(format, "HEIF")) {
            kit::io::SourceBytes bytes;
            if (const uint32_t error = bytes.Load(*source)) {
                kit::Fail(error);
                return nullptr;
            }
            exif->order = kit::heif::ReadHeifExif(bytes.bytes(), exif->data);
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

extern "C" int _IS3EXIFGetBlock(HISEXIF exif, HGLOBAL* block, uint32_t* length) {
    if (!kit::BeginCall())
        return 0;
    if (exif == nullptr || block == nullptr || length == nullptr)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    *block = nullptr;
    *length = 0;
    Exiv2::Blob blob;
    const auto lock = kit::metadata::LockExiv2();
    try {
        // exiv2 writes the directories of a JPEG file's block: IFD0 right after the header,
        // the EXIF, GPS and interoperability sub-directories, IFD1; the strips and the other
        // pictures of a TIFF or RAW file stay behind.
        const Exiv2::ByteOrder order =
            exif->order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : exif->order;
        Exiv2::ExifParser::encode(blob, order, exif->data);
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    } catch (...) {
        return kit::Fail(IS3_ERR_BAD_DATA);
    }
    if (blob.empty())
        return kit::Fail(IS3_ERR_NO_EXIF);
    if (blob.size() >= UINT32_MAX)
        return kit::Fail(IS3_ERR_TOO_LARGE);
    HGLOBAL copy = GlobalAlloc(GMEM_FIXED, blob.size());
    if (copy == nullptr)
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    std::memcpy(copy, blob.data(), blob.size());
    *block = copy;
    *length = static_cast<uint32_t>(blob.size());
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
