// The JPEG marker scanner: from the start of image to the start of scan, one section at a
// time, never into the entropy-coded data (ITU T.81, B.1.1.2: markers may be preceded by fill
// bytes 0xFF; every section here is taken to carry a two-byte length that counts itself).
#include "exif_reader/exif.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kSOI = 0xD8;
constexpr int kEOI = 0xD9;
constexpr int kSOS = 0xDA;
constexpr int kCOM = 0xFE;
constexpr int kAPP0 = 0xE0;
constexpr int kAPP1 = 0xE1;
constexpr int kMaxFillBytes = 6;
constexpr uint32_t kFrameHeaderBytes = 8; // length, precision, height, width, components
constexpr uint32_t kCommentLimit = 1000;

// Start-of-frame markers: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsStartOfFrame(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The stream is held for the whole scan, so that its bytes are read without taking the stream's
// lock for each read (POSIX flockfile / getc_unlocked, and glibc's fread_unlocked).
class StreamLock {
public:
    explicit StreamLock(FILE* f) : f_(f) { flockfile(f_); }
    ~StreamLock() { funlockfile(f_); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;
    int Byte() const { return getc_unlocked(f_); } // EOF (-1) at the end

private:
    FILE* f_;
};

bool IsExifPayload(const SectionEntry& s) {
    return s.Length - 2 >= 4 && std::memcmp(s.Bytes + 2, "Exif", 4) == 0;
}

// One of the scanner's two printed lines: on the reader's message stream, and kept as the
// reason of the failure.
void Notice(Cexif& reader, const char* text) {
    reader.LastNotice = text;
    if (reader.MessageStream != nullptr)
        std::fprintf(reader.MessageStream, "%s\n", text);
}

// A new entry at the end of `more`; null when there is no memory for it.
SectionEntry* NewSection(std::vector<SectionEntry>& more) {
    try {
        return &more.emplace_back();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

void Cexif::process_SOFn(const unsigned char* Data, int32_t marker) {
    Info->Height = Get16m(Data + 3);
    Info->Width = Get16m(Data + 5);
    Info->IsColor = Data[7] == 3 ? 1 : 0;
    Info->SofMarker = marker;
}

void Cexif::process_COM(const unsigned char* Data, uint32_t length) {
    const uint32_t end = length > kCommentLimit ? kCommentLimit : length;
    char text[kCommentLimit];
    uint32_t n = 0;
    for (uint32_t a = 2; a < end; ++a) {
        const unsigned char ch = Data[a];
        // The byte after the range is still part of the section when it was cut at the limit.
        if (ch == '\r' && a + 1 < length && Data[a + 1] == '\n')
            continue;
        text[n++] = ch >= 32 || ch == '\n' || ch == '\t' ? static_cast<char>(ch) : '?';
    }
    text[n] = '\0';
    std::memcpy(Info->Comment, text, n + 1);
}

bool Cexif::DecodeExif(FILE* hFile) {
    const StreamLock stream(hFile);
    const int first = stream.Byte();
    if (first != 0xFF || stream.Byte() != kSOI) {
        LastNotice = first == EOF ? kEmptyFile : kNotJpeg;
        return false;
    }

    bool commentRead = false;
    for (;;) {
        // Past the table, a section is kept in MoreSections: its length field bounds its copy
        // by what the file holds, so the sections of a file together are no larger than it.
        const bool inTable = SectionCount < kMaxSections;
        if (!inTable && !ReadAsCamerasWrite) {
            SetError("Too many sections in jpg file");
            return false;
        }

        int marker = 0;
        for (int read = 0;; ++read) {
            marker = stream.Byte(); // EOF (-1) is not 0xFF: it is taken as the marker
            if (marker != 0xFF)
                break;
            if (read == kMaxFillBytes && !ReadAsCamerasWrite) {
                Notice(*this, "too many padding unsigned chars");
                return false;
            }
        }

        SectionEntry* slot = inTable ? &Sections[SectionCount] : NewSection(MoreSections);
        if (slot == nullptr) {
            SetError("Could not allocate memory");
            return false;
        }
        SectionEntry& entry = *slot;
        entry.Marker = marker;

        const int high = stream.Byte();
        const int low = stream.Byte();
        if (high == EOF || low == EOF || (high << 8 | low) < 2) {
            SetError("invalid marker");
            return false;
        }
        const auto length = static_cast<uint32_t>(high << 8 | low);

        auto* bytes = static_cast<unsigned char*>(std::malloc(length));
        if (bytes == nullptr) {
            SetError("Could not allocate memory");
            return false;
        }
        entry.Bytes = bytes;
        entry.Length = length;
        bytes[0] = static_cast<unsigned char>(high);
        bytes[1] = static_cast<unsigned char>(low);
        if (fread_unlocked(bytes + 2, 1, length - 2, hFile) != length - 2) {
            SetError("Premature end of file?");
            return false;
        }
        if (inTable)
            ++SectionCount;

        bool keep = true;
        if (IsStartOfFrame(marker)) {
            // A frame header too short for its four fields leaves them as they were.
            if (length >= kFrameHeaderBytes)
                process_SOFn(bytes, marker);
        } else if (marker == kSOS) {
            return true;
        } else if (marker == kEOI) {
            Notice(*this, "No image in jpeg!");
            return false;
        } else if (marker == kCOM) {
            keep = !commentRead;
            if (keep)
                process_COM(bytes, length);
            commentRead = true;
        } else if (marker == kAPP0) {
            keep = false;
        } else if (marker == kAPP1) {
            keep = IsExifPayload(entry);
            if (keep)
                Info->HasExif = process_EXIF(bytes + 2, length - 2);
        }

        if (!keep) {
            std::free(entry.Bytes);
            entry = SectionEntry{};
            if (inTable)
                --SectionCount;
            else
                MoreSections.pop_back();
        }
    }
}
