#include "platform/raw_decoder/hook_stream.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace saraw {

namespace {

constexpr size_t kWindowBytes = 64 * 1024;
// The hooks count bytes in 32 bits; larger reads go in pieces.
constexpr size_t kMaxHookRead = size_t{1} << 30;
// fscanf reads one number; no number in a RAW header is longer.
constexpr size_t kMaxToken = 32;
// Budgets of a decoding, in bytes handed to LibRaw. Bit readers fetch a little past the end of
// their data, and LibRaw reads parts of a file more than once (headers, the thumbnail, the raw
// data), but no sound file needs a megabyte past its end or to be read through 32 times.
constexpr uint64_t kMaxMissingBytes = 1 << 20;
constexpr uint64_t kReadsPerFileByte = 32;
constexpr uint64_t kReadsAtLeast = 64 << 20;

} // namespace

HookStream::HookStream(const IS3SourceHooks& hooks, HISSRC source)
    : hooks_(hooks), source_(source), size_(hooks.size(source)), window_(kWindowBytes) {}

int HookStream::valid() {
    return source_ != nullptr && size_ >= 0;
}

void HookStream::account(size_t delivered, size_t missing) {
    delivered_total_ += delivered;
    missing_ += missing;
    missing_total_ += missing;
    if (missing_total_ > kMaxMissingBytes)
        throw LIBRAW_EXCEPTION_IO_EOF;
    if (delivered_total_ > kReadsAtLeast + kReadsPerFileByte * static_cast<uint64_t>(size_))
        throw LIBRAW_EXCEPTION_IO_CORRUPT;
}

bool HookStream::refill() {
    window_start_ = pos_;
    window_length_ = 0;
    if (pos_ >= size_)
        return false;
    if (!hooks_.seek(source_, pos_, 0)) {
        read_failed_ = true;
        return false;
    }
    const size_t want = static_cast<size_t>(std::min<INT64>(size_ - pos_, INT64{kWindowBytes}));
    window_length_ = hooks_.read(source_, window_.data(), static_cast<uint32_t>(want));
    if (window_length_ == 0)
        read_failed_ = true;
    return window_length_ > 0;
}

size_t HookStream::read_direct(uint8_t* out, size_t bytes) {
    if (pos_ >= size_)
        return 0;
    if (!hooks_.seek(source_, pos_, 0)) {
        read_failed_ = true;
        return 0;
    }
    bytes = static_cast<size_t>(std::min<INT64>(size_ - pos_, static_cast<INT64>(bytes)));
    size_t done = 0;
    while (done < bytes) {
        const uint32_t piece = static_cast<uint32_t>(std::min(bytes - done, kMaxHookRead));
        const uint32_t got = hooks_.read(source_, out + done, piece);
        done += got;
        if (got < piece) {
            read_failed_ = true;
            break;
        }
    }
    pos_ += static_cast<INT64>(done);
    return done;
}

int HookStream::read(void* buffer, size_t item_size, size_t items) {
    if (item_size == 0 || items == 0)
        return 0;
    if (items > SIZE_MAX / item_size)
        items = SIZE_MAX / item_size;
    const size_t wanted = item_size * items;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < wanted) {
        if (pos_ >= window_start_ && pos_ < window_start_ + window_length_) {
            const size_t offset = static_cast<size_t>(pos_ - window_start_);
            const size_t n = std::min(wanted - done, static_cast<size_t>(window_length_) - offset);
            std::memcpy(out + done, window_.data() + offset, n);
            done += n;
            pos_ += static_cast<INT64>(n);
            continue;
        }
        // A large remainder skips the window: copying it twice would cost time for nothing.
        if (wanted - done >= kWindowBytes) {
            const size_t n = read_direct(out + done, wanted - done);
            done += n;
            if (n == 0)
                break;
            continue;
        }
        if (!refill())
            break;
    }
    account(done, wanted - done);
    // LibRaw parses some fields without looking at the count read (a date at the end of a
    // cut file): the bytes past the end read as zeros, not as what the buffer held before.
    std::memset(out + done, 0, wanted - done);
    cut_names(buffer, done);
    // Like fread: whole items; the position has moved past the bytes read.
    return static_cast<int>(std::min<size_t>(done / item_size, INT32_MAX));
}

void HookStream::guard_name(char* field, size_t size) {
    if (name_count_ < names_.size())
        names_[name_count_++] = {field, size};
}

void HookStream::cut_names(const void* start, size_t bytes) {
    const auto* begin = static_cast<const char*>(start);
    for (size_t i = 0; i < name_count_; ++i) {
        const Field& f = names_[i];
        if (begin < f.start + f.size && f.start < begin + bytes &&
            strnlen(f.start, f.size) > kMaxCameraName)
            f.start[kMaxCameraName] = '\0';
    }
}

int HookStream::seek(INT64 offset, int origin) {
    INT64 base = 0;
    if (origin == SEEK_CUR)
        base = pos_;
    else if (origin == SEEK_END)
        base = size_;
    else if (origin != SEEK_SET)
        return -1;
    // Corrupt offsets are common in damaged files: refuse a wrap instead of computing it.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return -1;
    // A parser that loops over the same bytes seeks back each time: the budgets are checked here
    // too, for the bytes taken one at a time from the window.
    account(0, 0);
    pos_ = base + offset;
    return 0;
}

int HookStream::get_char_slow() {
    if (!refill()) {
        account(0, 1);
        return -1;
    }
    account(1, 0);
    return window_[static_cast<size_t>(pos_++ - window_start_)];
}

char* HookStream::gets(char* text, int capacity) {
    if (capacity <= 0)
        return nullptr;
    int length = 0;
    while (length < capacity - 1) {
        const int c = get_char();
        if (c < 0)
            break;
        text[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    text[length] = '\0';
    cut_names(text, static_cast<size_t>(length));
    return length > 0 ? text : nullptr;
}

int HookStream::scanf_one(const char* format, void* value) {
    int c = get_char();
    while (c >= 0 && std::isspace(c))
        c = get_char();
    if (c < 0)
        return EOF;
    char token[kMaxToken + 1];
    size_t length = 0;
    while (c >= 0 && !std::isspace(c) && length < kMaxToken) {
        token[length++] = static_cast<char>(c);
        c = get_char();
    }
    token[length] = '\0';
    // LibRaw asks for one "%d" or "%f" between white space; the space after it goes too.
    return std::sscanf(token, format, value);
}

} // namespace saraw
