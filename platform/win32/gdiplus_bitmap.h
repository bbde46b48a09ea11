// GDI+-style bitmaps: 32-bit ARGB pixel memory that is locked in a pixel format for reading and
// writing, and built from a file. Failures raise the platform's errors.
#pragma once

#include "platform/win32/gdi.h"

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
// first byte of the top row; `Stride` the distance in bytes from one row to the next.
struct BitmapData {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int32_t Stride = 0;
    PixelFormat PixelFormat = 0;
    void* Scan0 = nullptr;
    Rect Locked{};
    uint32_t Flags = 0;
    std::vector<uint8_t> Buffer; // the locked pixels in the requested format
};

class Bitmap {
public:
    // A bitmap of the given size in 32-bit ARGB, every pixel transparent black. A size of 0 or
    // one whose pixel memory cannot be had raises ArgumentError or OutOfMemoryError.
    Bitmap(int32_t width, int32_t height);

    // A bitmap read from a file (TIFF files). Raises IOError when the file cannot be read and
    // FormatError when it is not a picture the platform reads.
    static std::unique_ptr<Bitmap> FromFile(const std::wstring& filename);

    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    void GetBounds(RectF* bounds, Unit* unit) const;

    // Locks `rect` in `format` (24-bit RGB or 32-bit ARGB) for the modes in `flags`. The pixels
    // are written back on UnlockBits when the lock includes ImageLockModeWrite. One lock at a time;
    // a rectangle outside the bitmap or another format raises ArgumentError.
    void LockBits(const Rect* rect, uint32_t flags, PixelFormat format, BitmapData* locked);
    void UnlockBits(BitmapData* locked);

    // A GDI bitmap handle of the picture with transparency composited over `background`. The
    // caller releases it with DeleteObject.
    HBITMAP GetHBITMAP(ARGB background) const;

private:
    Bitmap(uint32_t width, uint32_t height, std::vector<uint32_t> pixels);

    uint32_t width_;
    uint32_t height_;
    std::vector<uint32_t> argb_; // rows from the top, 0xAARRGGBB per pixel
    bool locked_ = false;
};

} // namespace platform::gdiplus
