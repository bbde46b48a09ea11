/*
 * Lets exiv2 pull its input from a seekable kit source. Reads and seeks act on the source's own
 * position, so other use of the source between calls shifts what exiv2 reads next. A short read
 * raises the end flag; open and a successful seek clear it.
 */
#include "platform/imaging_kit/libs/exiv2_source_io.h"

#include "platform/imaging_kit/isource.h"

#include <algorithm>

namespace kit::libs {

int SourceIo::open() {
    eof_ = false;
    return source_.Seek(0) ? 0 : 1;
}

void SourceIo::transfer(Exiv2::BasicIo&) {
    throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "transfer");
}

Exiv2::DataBuf SourceIo::read(long count) {
    // A count from a damaged header can exceed the file: no more is allocated than remains.
    const int64_t left = std::max<int64_t>(0, source_.Size() - source_.Tell());
    // With 120 bytes left, a count of 5000 allocates 120 and a negative count allocates none.
    Exiv2::DataBuf buffer(static_cast<long>(std::clamp<int64_t>(count, 0, left)));
    buffer.size_ = read(buffer.pData_, buffer.size_);
    return buffer;
}

long SourceIo::read(Exiv2::byte* buffer, long count) {
    if (count <= 0)
        return 0;
    const size_t n = source_.Read(buffer, static_cast<size_t>(count));
    // Reading exactly up to the last byte leaves the flag down; the next read raises it.
    if (n < static_cast<size_t>(count))
        eof_ = true;
    return static_cast<long>(n);
}

int SourceIo::getb() {
    Exiv2::byte b = 0;
    return read(&b, 1) == 1 ? b : EOF;
}

int SourceIo::seek(long offset, Position from) {
    const int64_t base = from == beg ? 0 : from == cur ? source_.Tell() : source_.Size();
    int64_t target = 0;
    if (__builtin_add_overflow(base, int64_t{offset}, &target) || !source_.Seek(target))
        return 1;
    eof_ = false;
    return 0;
}

Exiv2::byte* SourceIo::mmap(bool writeable) {
    if (writeable)
        throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "writeable mmap");
    if (whole_.bytes().empty()) {
        const int64_t at = source_.Tell();
        const uint32_t error = whole_.Load(source_);
        // The position is put back before the error is tested, so a failed load does not move
        // exiv2's place either.
        source_.Seek(at);
        if (error != IS3_ERR_OK)
            throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
    }
    // exiv2 only reads through the pointer it is given.
    return const_cast<Exiv2::byte*>(whole_.bytes().data());
}

} // namespace kit::libs
