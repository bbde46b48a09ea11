// A bounded reader over bytes in memory: every read checks the offset and length against the
// buffer first (with overflow), and a read past the end sets a flag instead of touching memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kit::read {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes, bool big_endian = false)
        : bytes_(bytes), big_endian_(big_endian) {}

    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return bytes_.size() - pos_; }

    // Moves to an absolute offset; past the end clears ok().
    void Seek(uint64_t offset) {
        if (offset > bytes_.size()) {
            ok_ = false;
            pos_ = bytes_.size();
        } else {
            pos_ = static_cast<size_t>(offset);
        }
    }
    void Skip(uint64_t count) { Seek(pos_ + std::min<uint64_t>(count, bytes_.size() + 1)); }

    uint8_t U8() { return static_cast<uint8_t>(Number(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Number(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Number(4)); }
    uint64_t U64() { return Number(8); }
    int32_t I32() { return static_cast<int32_t>(U32()); }

    // The next `count` bytes, or an empty span (and ok() cleared) when fewer remain.
    std::span<const uint8_t> Bytes(uint64_t count) {
        if (count > remaining()) {
            ok_ = false;
            pos_ = bytes_.size();
            return {};
        }
        auto out = bytes_.subspan(pos_, static_cast<size_t>(count));
        pos_ += static_cast<size_t>(count);
        return out;
    }

private:
    uint64_t Number(size_t size) {
        const auto b = Bytes(size);
        uint64_t v = 0;
        for (size_t i = 0; i < b.size(); ++i)
            v |= uint64_t{b[big_endian_ ? b.size() - 1 - i : i]} << (8 * i);
        return v;
    }

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool big_endian_;
    bool ok_ = true;
};

} // namespace kit::read
