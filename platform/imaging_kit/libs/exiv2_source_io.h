// A kit source as exiv2 reads its input, on demand: exiv2 reads a JPEG's, PNG's or WebP's
// metadata section by section, so the rest of the file is never read into memory. Formats that
// exiv2 parses as TIFF ask for the whole content (mmap), which is then read once.
#pragma once

#include "platform/imaging_kit/io/source.h"

#include <exiv2/exiv2.hpp>

namespace kit::libs {

class SourceIo final : public Exiv2::BasicIo {
public:
    explicit SourceIo(IS3Source& source) : source_(source) {}

    int open() override;
    int close() override { return 0; }
    // Reading only: every write fails.
    long write(const Exiv2::byte*, long) override { return 0; }
    long write(Exiv2::BasicIo&) override { return 0; }
    int putb(Exiv2::byte) override { return EOF; }
    void transfer(Exiv2::BasicIo&) override;
    Exiv2::DataBuf read(long count) override;
    long read(Exiv2::byte* buffer, long count) override;
    int getb() override;
    int seek(long offset, Position from) override;
    Exiv2::byte* mmap(bool writeable = false) override;
    int munmap() override { return 0; }
    long tell() const override { return static_cast<long>(source_.Tell()); }
    size_t size() const override { return static_cast<size_t>(source_.Size()); }
    bool isopen() const override { return true; }
    int error() const override { return source_.failed ? 1 : 0; }
    bool eof() const override { return eof_; }
    std::string path() const override { return "kit source"; }

private:
    IS3Source& source_;
    io::SourceBytes whole_; // what mmap read
    bool eof_ = false;
};

} // namespace kit::libs
