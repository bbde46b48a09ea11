// GDI: device contexts and bitmap handles. A bitmap handle holds 32-bit pixels (bytes blue,
// green, red, unused) in rows from the top down, which the imaging kit reads.
#pragma once

#include <cstdint>

using BOOL = int;
using HDC = struct GdiDeviceContext*;
using HGDIOBJ = void*;
using HBITMAP = struct GdiBitmap*;

// A device context for the "DISPLAY" driver (the only driver there is); null for any other.
HDC CreateDCA(const char* driver, const char* device, const char* output, const void* init_data);
BOOL DeleteDC(HDC dc);

// Deletes a GDI object (a bitmap handle). Returns nonzero on success; null gives 0.
BOOL DeleteObject(HGDIOBJ object);

// A bitmap handle's pixels, for the code that converts them (the imaging kit). The pixels stay
// the handle's; `stride` is the distance in bytes from one row to the next.
struct GdiBitmapPixels {
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    const uint8_t* bgrx;
};
BOOL GdiGetBitmapPixels(HBITMAP bitmap, GdiBitmapPixels* pixels);
