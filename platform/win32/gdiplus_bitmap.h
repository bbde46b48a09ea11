// GDI+-style bitmaps: 32-bit ARGB pixel memory that is locked in a pixel format for reading and
// writing, and built from a file. Failures raise the platform's errors.
#pragma once

#include "../../orvo_export.h"

#include "gdi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::gdiplus {

using PixelFormat = int32_t;
constexpr PixelFormat PixelFormat24bppRGB = 0x21808;   // bytes blue, green, red
constexpr PixelFormat PixelFormat32bppARGB = 0x26200A; // bytes blue, green, red, alpha

enum Unit : int32_t { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2 };

enum ImageLockMode : uint32_t { ImageLockModeRead = 1, ImageLockModeWrite = 2 };

struct Rect {
    int32_t X, Y, Width, Height;
};

struct RectF {
    float X, Y, Width, Height;
};

// Background colour as 0xAARRGGBB.
using ARGB = uint32_t;

// The record of a lock: the locked rectangle's pixels in the requested format. `Scan0` is the
// first byte of the top row; `Stride` the distance in bytes from one row to the next (width * 3
// raised to a multiple of 4 in 24-bit RGB, width * 4 in 32-bit ARGB).
struct BitmapData {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int32_t Stride = 0;
    gdiplus::PixelFormat PixelFormat = 0;
    void* Scan0 = nullptr;
    Rect Locked{};
    uint32_t Flags = 0;
    std::vector<uint8_t> Buffer; // the locked pixels in the requested format
};

class ORVO_EXPORT Bitmap {
public:
    // A bitmap of the given size in 32-bit ARGB, every pixel transparent black. A size of 0 or
    // less raises ArgumentError; one whose pixel memory cannot be had (beyond the 32-bit byte
    // count, or no memory) raises OutOfMemoryError.
    Bitmap(int32_t width, int32_t height);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // A bitmap read from a file (TIFF files, first image). Raises IOError when the file cannot
    // be read and FormatError when it is not a picture the platform reads.
    static std::unique_ptr<Bitmap> FromFile(const std::wstring& filename);

    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    // The whole picture from (0, 0), in pixels.
    void GetBounds(RectF* bounds, Unit* unit) const;

    // Locks `rect` (null: the whole bitmap) in `format` (24-bit RGB or 32-bit ARGB) for the modes
    // in `flags`. A lock for reading fills the record with the pixels (24-bit RGB drops the
    // alpha); the pixels are written back on UnlockBits when the lock includes ImageLockModeWrite
    // (24-bit RGB pixels become opaque). One lock at a time: a second lock, a rectangle outside
    // the bitmap or empty, no mode, or another format raises ArgumentError, as does an unlock of
    // a record that is not the bitmap's lock.
    void LockBits(const Rect* rect, uint32_t flags, PixelFormat format, BitmapData* locked);
    void UnlockBits(BitmapData* locked);

    // A GDI bitmap handle of the picture with transparency composited over `background` (whose
    // own alpha is not used). The caller releases it with DeleteObject. Raises OutOfMemoryError
    // when the handle cannot be made.
    HBITMAP GetHBITMAP(ARGB background) const;

private:
    Bitmap(uint32_t width, uint32_t height, std::vector<uint32_t> pixels);

    // Pixels are kept in the form they were last written in: none yet (every pixel transparent
    // black), 0xAARRGGBB words, or opaque 24-bit rows (bytes blue, green, red, rows padded to 4
    // bytes), so a picture written whole through a 24-bit lock, as a display copy is, is locked
    // in place and never converted.
    enum class Storage { Blank, Argb, Bgr24 };
    // Zeroed bytes; large blocks come straight from the kernel as untouched zero pages (huge
    // pages where the system allows), so a fresh bitmap is filled in one pass with few faults.
    class ZeroedBytes {
    public:
        ZeroedBytes() = default;
        explicit ZeroedBytes(size_t size);
        ~ZeroedBytes();
        ZeroedBytes(ZeroedBytes&& other) noexcept;
        ZeroedBytes& operator=(ZeroedBytes&& other) noexcept;
        uint8_t& operator[](size_t i) const { return data_[i]; }
        explicit operator bool() const { return data_ != nullptr; }

    private:
        uint8_t* data_ = nullptr;
        size_t size_ = 0;
        bool mapped_ = false;
    };
    void MakeArgb();

    uint32_t width_;
    uint32_t height_;
    Storage storage_ = Storage::Blank;
    std::vector<uint32_t> argb_; // Argb: rows from the top
    ZeroedBytes bgr_;            // Bgr24: rows from the top
    bool locked_ = false;
    bool lock_in_place_ = false;
    Rect lock_rect_{};
    PixelFormat lock_format_ = 0;
    uint32_t lock_flags_ = 0;
};

} // namespace platform::gdiplus
