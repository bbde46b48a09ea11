/* GDI: device contexts and bitmap handles. A bitmap handle holds 32-bit pixels (bytes blue,
 * green, red, unused) in rows from the top down, which the imaging kit reads. C functions, as the
 * platform's own are: C programs and other languages' foreign function interfaces call them by
 * their plain names. */
#pragma once

#include "../../orvo_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
typedef struct GdiDeviceContext* HDC;
typedef void* HGDIOBJ;
typedef struct GdiBitmap* HBITMAP;

/* A device context for the "DISPLAY" driver (the only driver there is, named in any case); null
 * for any other driver or a null name. Each call gives a new context that DeleteDC releases. */
ORVO_EXPORT HDC CreateDCA(const char* driver, const char* device, const char* output,
                          const void* init_data);
/* Returns nonzero when `dc` was a live device context; null or an already deleted one gives 0. */
ORVO_EXPORT BOOL DeleteDC(HDC dc);

/* A bitmap handle of `width` x `height` pixels from `bits` (rows from the top, width * 4 bytes
 * each, bytes blue, green, red, unused), or every pixel black when `bits` is null. Only one
 * plane of 32 bits per pixel is made; any other layout, a size of 0, or a size whose pixel
 * memory cannot be had gives null. */
ORVO_EXPORT HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes,
                                 uint32_t bits_per_pixel, const void* bits);

/* Deletes a GDI object (a bitmap handle). Returns nonzero on success; null, a handle that is
 * not a live bitmap, or one deleted already gives 0. */
ORVO_EXPORT BOOL DeleteObject(HGDIOBJ object);

/* A bitmap handle's pixels, for the code that converts them (the imaging kit). The pixels stay
 * the handle's; `stride` is the distance in bytes from one row to the next. Returns 0 (and
 * leaves `pixels` as it was) for a handle that is not a live bitmap or a null `pixels`. */
typedef struct GdiBitmapPixels {
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    const uint8_t* bgrx;
} GdiBitmapPixels;
ORVO_EXPORT BOOL GdiGetBitmapPixels(HBITMAP bitmap, GdiBitmapPixels* pixels);

/* Device contexts and bitmap handles made and not yet deleted, in the whole process, so that
 * tests can prove that every handle is released. */
ORVO_EXPORT size_t GdiLiveObjects(void);

#ifdef __cplusplus
}
#endif
