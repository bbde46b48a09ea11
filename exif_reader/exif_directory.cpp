// The TIFF directory walk of an EXIF block (TIFF 6.0 section 2, "Image File Directory"; EXIF 2.3
// section 4.6): the entries of each directory, its EXIF and interoperability sub-directories and
// its next directory. Offsets are unsigned 32-bit numbers relative to the TIFF header, and every
// offset + size is computed in 64 bits, so no check wraps.
#include "exif_reader/exif.h"
#include "exif_reader/exif_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

using exif_values::kBytesPerFormat;

namespace {

// Deeper nesting than any camera writes; ends a chain of links that never repeats an offset.
constexpr int kMaxDepth = 32;
constexpr uint64_t kEntryBytes = 12;
constexpr float kLn2 = 0.6931471805599453f;

class DirectoryWalk;

// One directory entry being acted on: where its value lies in the block and its byte count.
struct Entry {
    DirectoryWalk& walk;
    uint64_t valueOffset;
    uint64_t valueBytes;
    int format;
    int depth;
    uint32_t& thumbnailOffset; // this directory's, not carried across directories
    uint32_t& thumbnailLength;

    tag_ExifInfo& Info() const;
    Cexif& Reader() const;
    double Number() const;
    int32_t Integer() const { return exif_values::ToInt32(Number()); }
    void Text(char* field, uint64_t max) const;
};

// The offsets of the directories read so far: a few in place (a camera writes four or five),
// a bitmap over the block's offsets for a block that has more.
class VisitedOffsets {
public:
    explicit VisitedOffsets(uint32_t length) : length_(length) {}

    bool Contains(uint64_t offset) const {
        if (!bitmap_.empty())
            return offset < bitmap_.size() && bitmap_[offset];
        return std::find(few_, few_ + count_, offset) != few_ + count_;
    }
    // `offset` lies inside the block.
    void Add(uint64_t offset) {
        if (bitmap_.empty() && count_ < kFew) {
            few_[count_++] = offset;
            return;
        }
        if (bitmap_.empty()) {
            bitmap_.resize(length_);
            for (uint64_t o : few_)
                bitmap_[o] = true;
        }
        bitmap_[offset] = true;
    }

private:
    static constexpr size_t kFew = 8;
    uint32_t length_;
    uint64_t few_[kFew] = {};
    size_t count_ = 0;
    std::vector<bool> bitmap_;
};

// The directories of one block, each read once, with the depth of the links that led there.
class DirectoryWalk {
public:
    DirectoryWalk(Cexif& reader, unsigned char* base, uint32_t length, tag_ExifInfo& info)
        : reader_(reader), base_(base), length_(length), info_(info), visited_(length) {}

    // `next`: the directory was reached through a next-directory link (IFD1 after IFD0, the
    // thumbnail's): it describes the thumbnail, not the photo, so only the thumbnail's place is
    // taken from it and its links are not followed.
    bool Read(uint64_t offset, int depth, bool next);
    // A link: false (with the message) when it points past the block, else reads the directory
    // there, whose own failure ends only that directory. Reading as cameras write, a link past
    // the block is passed over with its message.
    bool Follow(uint32_t offset, int depth, bool next);

    Cexif& reader_;
    unsigned char* const base_;
    const uint32_t length_;
    tag_ExifInfo& info_;
    VisitedOffsets visited_;
};

tag_ExifInfo& Entry::Info() const {
    return walk.info_;
}
Cexif& Entry::Reader() const {
    return walk.reader_;
}

double Entry::Number() const {
    // A value of no components is converted from the bytes at its place if they are in the block.
    if (valueOffset + kBytesPerFormat[format] > walk.length_)
        return 0.0;
    return walk.reader_.ConvertAnyFormat(walk.base_ + valueOffset, format);
}

void Entry::Text(char* field, uint64_t max) const {
    const uint64_t n = std::min({max, valueBytes, uint64_t{walk.length_} - valueOffset});
    const unsigned char* src = walk.base_ + valueOffset;
    const void* nul = std::memchr(src, 0, n);
    const auto length =
        nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - src) : n;
    std::memcpy(field, src, length);
    field[length] = '\0';
}

// Tag actions. Each returns false only when the directory must end at once.
template <float tag_ExifInfo::*Field>
bool StoreNumber(const Entry& e) {
    e.Info().*Field = static_cast<float>(e.Number());
    return true;
}

template <int32_t tag_ExifInfo::*Field>
bool StoreInteger(const Entry& e) {
    e.Info().*Field = e.Integer();
    return true;
}

template <auto Field, uint64_t Max>
bool StoreText(const Entry& e) {
    static_assert(Max < sizeof(tag_ExifInfo{}.*Field));
    e.Text(e.Info().*Field, Max);
    return true;
}

template <float tag_ExifInfo::*Field>
bool StoreUnitFactor(const Entry& e) {
    exif_values::UnitFactor(e.Integer(), e.Info().*Field);
    return true;
}

bool StoreOrientation(const Entry& e) {
    int32_t value = e.Integer();
    if (value < 1 || value > 8) {
        e.Reader().SetError("Undefined rotation value");
        value = 0;
    }
    e.Info().Orientation = value;
    return true;
}

// Old cameras wrote the ISO speed divided by 200 when it is small; phones write their bright
// light ISO speeds of 20 to 40 as they are.
bool StoreIsoSpeed(const Entry& e) {
    const int64_t value = e.Integer();
    const int64_t iso = value < 50 && !e.Reader().ReadAsCamerasWrite ? value * 200 : value;
    e.Info().IsoSpeed = static_cast<int32_t>(std::clamp<int64_t>(iso, INT32_MIN, INT32_MAX));
    return true;
}

bool StoreFlash(const Entry& e) {
    e.Info().FlashFired = (e.Integer() & 7) != 0 ? 1 : 0;
    return true;
}

// ShutterSpeedValue (APEX Tv): exposure time 2^-Tv, when no ExposureTime came before.
bool StoreShutterSpeedValue(const Entry& e) {
    if (e.Info().ExposureTime == 0)
        e.Info().ExposureTime = static_cast<float>(1.0 / std::exp(e.Number() * double{kLn2}));
    return true;
}

// ApertureValue / MaxApertureValue (APEX Av): f-number 2^(Av/2), when no FNumber came before.
bool StoreApertureValue(const Entry& e) {
    if (e.Info().FNumber == 0)
        e.Info().FNumber = static_cast<float>(std::exp(e.Number() * double{kLn2} * 0.5));
    return true;
}

bool StorePixelDimension(const Entry& e) {
    e.Reader().ExifPixelWidth = std::max(e.Reader().ExifPixelWidth, e.Integer());
    return true;
}

bool StoreThumbnailOffset(const Entry& e) {
    e.thumbnailOffset = exif_values::ToUint32(e.Number());
    return true;
}

bool StoreThumbnailLength(const Entry& e) {
    e.thumbnailLength = exif_values::ToUint32(e.Number());
    return true;
}

bool FollowSubDirectory(const Entry& e) {
    return e.walk.Follow(e.Reader().Get32u(e.walk.base_ + e.valueOffset), e.depth + 1, false);
}

struct TagAction {
    uint16_t tag;
    bool (*apply)(const Entry&);
};

// Sorted by tag. Tags not listed (MakerNote 0x9286 among them) are skipped.
constexpr TagAction kTagActions[] = {
    {0x010E, StoreText<&tag_ExifInfo::Comment, 500>},         // ImageDescription
    {0x010F, StoreText<&tag_ExifInfo::CameraMake, 31>},       // Make
    {0x0110, StoreText<&tag_ExifInfo::CameraModel, 39>},      // Model
    {0x0112, StoreOrientation},                               // Orientation
    {0x011A, StoreNumber<&tag_ExifInfo::XResolution>},        // XResolution
    {0x011B, StoreNumber<&tag_ExifInfo::YResolution>},        // YResolution
    {0x0128, StoreUnitFactor<&tag_ExifInfo::ResolutionUnit>}, // ResolutionUnit
    {0x0201, StoreThumbnailOffset},                           // JPEGInterchangeFormat
    {0x0202, StoreThumbnailLength},                           // JPEGInterchangeFormatLength
    {0x829A, StoreNumber<&tag_ExifInfo::ExposureTime>},       // ExposureTime
    {0x829D, StoreNumber<&tag_ExifInfo::FNumber>},            // FNumber
    {0x8769, FollowSubDirectory},                             // Exif IFD pointer
    {0x8822, StoreInteger<&tag_ExifInfo::ExposureProgram>},   // ExposureProgram
    {0x8827, StoreIsoSpeed},                                  // ISOSpeedRatings
    {0x9000, StoreText<&tag_ExifInfo::ExifVersion, 4>},       // ExifVersion
    {0x9003, StoreText<&tag_ExifInfo::DateTimeOriginal, 19>}, // DateTimeOriginal
    {0x9102, StoreInteger<&tag_ExifInfo::CompressedBitsPerPixel>},
    {0x9201, StoreShutterSpeedValue},                         // ShutterSpeedValue
    {0x9202, StoreApertureValue},                             // ApertureValue
    {0x9203, StoreNumber<&tag_ExifInfo::Brightness>},         // BrightnessValue
    {0x9204, StoreNumber<&tag_ExifInfo::ExposureBias>},       // ExposureBiasValue
    {0x9205, StoreApertureValue},                             // MaxApertureValue
    {0x9206, StoreNumber<&tag_ExifInfo::SubjectDistance>},    // SubjectDistance
    {0x9207, StoreInteger<&tag_ExifInfo::MeteringMode>},      // MeteringMode
    {0x9208, StoreInteger<&tag_ExifInfo::LightSource>},       // LightSource
    {0x9209, StoreFlash},                                     // Flash
    {0x920A, StoreNumber<&tag_ExifInfo::FocalLength>},        // FocalLength
    {0xA002, StorePixelDimension},                            // PixelXDimension
    {0xA003, StorePixelDimension},                            // PixelYDimension
    {0xA005, FollowSubDirectory},                             // Interoperability IFD pointer
    {0xA20E, StoreNumber<&tag_ExifInfo::FocalPlaneXRes>},     // FocalPlaneXResolution
    {0xA20F, StoreNumber<&tag_ExifInfo::FocalPlaneYRes>},     // FocalPlaneYResolution
    {0xA210, StoreUnitFactor<&tag_ExifInfo::FocalPlaneUnit>}, // FocalPlaneResolutionUnit
};

static_assert(std::is_sorted(std::begin(kTagActions), std::end(kTagActions),
                             [](const TagAction& a, const TagAction& b) { return a.tag < b.tag; }),
              "FindAction searches the table by binary search");

const TagAction* FindAction(uint32_t tag) {
    const auto* found = std::lower_bound(std::begin(kTagActions), std::end(kTagActions), tag,
                                         [](const TagAction& a, uint32_t t) { return a.tag < t; });
    return found != std::end(kTagActions) && found->tag == tag ? found : nullptr;
}

bool DirectoryWalk::Follow(uint32_t offset, int depth, bool next) {
    if (offset > length_) {
        reader_.SetError("Illegal subdirectory link");
        return reader_.ReadAsCamerasWrite;
    }
    Read(offset, depth, next);
    return true;
}

// The tags of a thumbnail's directory that are read: where its picture lies.
bool IsThumbnailPlace(uint32_t tag) {
    return tag == 0x0201 || tag == 0x0202;
}

bool DirectoryWalk::Read(uint64_t offset, int depth, bool next) {
    // A directory already read, or nested too deep, ends only the link that led to it.
    if (depth > kMaxDepth || visited_.Contains(offset))
        return true;

    if (offset + 2 > length_ ||
        offset + 2 + kEntryBytes * static_cast<uint64_t>(reader_.Get16u(base_ + offset)) >
            length_) {
        reader_.SetError("Illegally sized directory");
        return false;
    }
    visited_.Add(offset);
    const auto count = static_cast<uint64_t>(reader_.Get16u(base_ + offset));

    uint32_t thumbnailOffset = 0;
    uint32_t thumbnailLength = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = offset + 2 + kEntryBytes * i;
        const unsigned char* entry = base_ + at;
        const auto tag = static_cast<uint32_t>(reader_.Get16u(entry));
        const int format = reader_.Get16u(entry + 2);
        const uint32_t components = reader_.Get32u(entry + 4);
        if (format < 1 || format > exif_values::kMaxFormat) {
            if (reader_.ReadAsCamerasWrite)
                continue;
            reader_.SetError("Illegal format code in EXIF dir");
            return false;
        }
        const uint64_t bytes = uint64_t{components} * kBytesPerFormat[format];
        // A value of up to four bytes lies in the entry itself, inside the block: the one check
        // holds for both places, and the place is chosen without a branch on the value's size,
        // which varies from entry to entry.
        const uint64_t pointed = reader_.Get32u(entry + 8);
        const uint64_t valueOffset = bytes > 4 ? pointed : at + 8;
        if (valueOffset + bytes > length_) {
            reader_.SetError("Illegal pointer offset value in EXIF.");
            return false;
        }
        const TagAction* action = next && !IsThumbnailPlace(tag) ? nullptr : FindAction(tag);
        if (action != nullptr && !action->apply(Entry{*this, valueOffset, bytes, format, depth,
                                                      thumbnailOffset, thumbnailLength}))
            return false;
    }

    // The next directory's offset follows the last entry; a block that ends before it has none.
    const uint64_t link = offset + 2 + kEntryBytes * count;
    if (!next && link + 4 <= length_) {
        const uint32_t nextOffset = reader_.Get32u(base_ + link);
        if (nextOffset != 0 && !Follow(nextOffset, depth + 1, true))
            return false;
    }

    if (thumbnailOffset != 0 && thumbnailLength != 0 &&
        uint64_t{thumbnailOffset} + thumbnailLength <= length_) {
        info_.ThumbnailData = base_ + thumbnailOffset;
        info_.ThumbnailLength = thumbnailLength;
    }
    return true;
}

} // namespace

bool Cexif::ProcessExifDir(unsigned char* DirStart, unsigned char* OffsetBase, uint32_t ExifLength,
                           tag_ExifInfo* pInfo) {
    DirectoryWalk walk(*this, OffsetBase, ExifLength, *pInfo);
    if (std::less<>{}(DirStart, OffsetBase)) {
        SetError("Illegally sized directory");
        return false;
    }
    return walk.Read(static_cast<uint64_t>(DirStart - OffsetBase), 1, false);
}
