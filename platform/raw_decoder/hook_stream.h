// A LibRaw data stream over an imaging kit source, read through the kit's source hooks only.
// LibRaw reads many files a byte or a few bytes at a time (bit readers, TIFF directories), so
// the stream keeps a window of the file and goes to the hooks only to refill it.
//
// Some of LibRaw's parsers loop for as long as a count read from the file says (four billion
// directory entries in a damaged header), reading on past the end of the file. The stream ends
// such a loop: past a budget of reads beyond the end, or of reads in all, it throws LibRaw's own
// end-of-file exception, which LibRaw turns into an error code.
//
// LibRaw 0.20 also appends to camera names it has read without a bound (a Hasselblad model of 60
// characters overflows its 64-byte normalised name and aborts the process), so the stream cuts a
// name that LibRaw reads into one of its name fields at kMaxCameraName characters. No camera's
// make or model is that long.
#pragma once

#include "platform/source_hooks/source_hooks.h"

#include <libraw/libraw_datastream.h>

#include <array>
#include <cstdint>
#include <vector>

namespace saraw {

class HookStream final : public LibRaw_abstract_datastream {
public:
    HookStream(const IS3SourceHooks& hooks, HISSRC source);

    int valid() override;
    int seek(INT64 offset, int origin) override;
    INT64 tell() override { return pos_; }
    INT64 size() override { return size_; }
    int get_char() override {
        if (pos_ >= window_start_ && pos_ < window_start_ + window_length_) {
            ++delivered_total_;
            return window_[static_cast<size_t>(pos_++ - window_start_)];
        }
        return get_char_slow();
    }
    int read(void* buffer, size_t item_size, size_t items) override;
    char* gets(char* text, int capacity) override;
    int scanf_one(const char* format, void* value) override;
    int eof() override { return pos_ >= size_; }
    void* make_jas_stream() override { return nullptr; }

    // Bytes that LibRaw asked for beyond the end of the file (or that the source failed to
    // give), counted from the last reset: a loader that runs off the end of its data reads
    // zeros and "succeeds" with a black or noisy picture.
    uint64_t missing_bytes() const { return missing_; }
    // A name field of LibRaw's that reads into it are cut short in.
    void guard_name(char* field, size_t size);
    static constexpr size_t kMaxCameraName = 40;
    void reset_missing() { missing_ = 0; }
    // True once the source gave fewer bytes than it holds at a position: a read error, not the
    // end of the file.
    bool read_failed() const { return read_failed_; }

private:
    int get_char_slow();
    // Counts bytes delivered and bytes asked for past the end; throws past the budgets.
    void account(size_t delivered, size_t missing);
    // Cuts the names of the guarded fields that [start, start + bytes) wrote into.
    void cut_names(const void* start, size_t bytes);
    // Makes the window start at pos_; false at the end of the file or on a read error.
    bool refill();
    // Reads straight from the source at pos_, past the window; returns the bytes read.
    size_t read_direct(uint8_t* out, size_t bytes);

    IS3SourceHooks hooks_;
    HISSRC source_;
    INT64 size_;
    INT64 pos_ = 0;
    std::vector<uint8_t> window_;
    INT64 window_start_ = 0;
    INT64 window_length_ = 0;
    uint64_t missing_ = 0;
    uint64_t missing_total_ = 0;
    uint64_t delivered_total_ = 0;
    bool read_failed_ = false;
    struct Field {
        char* start;
        size_t size;
    };
    std::array<Field, 4> names_{};
    size_t name_count_ = 0;
};

} // namespace saraw
