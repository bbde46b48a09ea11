/* The RAW decoder: camera RAW files, read through imaging kit file sources, to packed RGB.
 *
 * Life cycle: _SARAW_Initialize and _SARAW_Exit count; the decoder is ready from the first
 * initialisation until the matching last exit. Both may be called from several threads at once,
 * and one decoding per thread may run at the same time.
 *
 * What is decoded: sensor mosaics (CFA) and linear raw data of the camera formats LibRaw knows
 * (CRW, CR2, NEF, ORF, RAF, SRF, DNG, KDC and more), chosen by the file's content, never by its
 * name. Refused with a null result: ordinary pictures (JPEG, PNG, TIFF, including a 16-bit grey
 * TIFF that carries a camera's Make tag), files whose image data is missing or cut short (the
 * metadata-only "stripped" files), damaged files, and pictures whose packed RGB buffer would
 * pass the 32-bit byte count or whose raw data would pass the decoder's memory cap.
 */
#pragma once

#include "../../orvo_export.h"

#include <stdint.h>

#include "../source_hooks/source_hooks.h"
#include "../win32/global_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The flag word of _SARAW_ReadRAW. */
enum {
    /* Half size: each 2 x 2 block of the sensor becomes one pixel, with no demosaicing; about
     * four times faster, for previews. A file without a mosaic is decoded at full size. */
    SARAW_HALF_SIZE = 4,
    /* 8-bit sRGB output (sRGB primaries and the sRGB tone curve). The only output there is: it
     * is assumed when the bit is absent. */
    SARAW_SRGB_8BIT = 16,
    /* Automatic white balance: the average of the whole picture is taken as grey. */
    SARAW_AUTO_WB = 32,
    /* The white balance the camera recorded. With SARAW_AUTO_WB as well, the camera's is used
     * where the file has one and the automatic one otherwise. With neither bit, the camera's
     * daylight balance (from its colour matrix) is used. */
    SARAW_CAMERA_WB = 64
    /* Every other bit is ignored. */
};

ORVO_EXPORT int _SARAW_Initialize(void);

/* Takes a copy of the kit's source hooks (_IS3GetExtHook(0)); the block may be freed after.
 * Returns nonzero when the block holds the four hooks. */
ORVO_EXPORT int _SARAW_SetImgSourceHooks(const void* hooks);

/* Decodes the RAW file of `source`, read through the hooks only, to a packed 8-bit RGB buffer
 * (GlobalAlloc, rows top to bottom, red green blue) of *width x *height pixels, turned upright as
 * the camera recorded it; a monochrome file gives grey RGB. Returns null when the file cannot be
 * decoded, with *width and *height as far as they were known (the picture's size once its header
 * was read, 0 before).
 *
 * bits_per_pixel: 24; any other value is refused.
 * contrast: the strength of an S-shaped tone curve applied to the sRGB result, pivoting on
 *   mid-grey: out = x + contrast * (smoothstep(x) - x) for x in 0..1, smoothstep(x) = x*x*(3-2x).
 *   0 leaves the tones as they are; 0.6 (the callers' default) deepens shadows and lifts
 *   highlights visibly (a quarter-grey of 64 becomes 50); 1 is the full curve; negative values
 *   flatten the tones. Taken within -1 .. 1; not finite: 0.
 * brightness: LibRaw's brightness, the factor on the white point found from the histogram:
 *   1.0 neutral, 2.0 about one stop brighter. Taken within 1/16 .. 16; not finite: 1.0.
 * saturation: the factor on each pixel's distance from its Rec. 601 grey: 1.0 neutral, 0 grey,
 *   above 1 more vivid. Taken within 0 .. 4; not finite: 1.0.
 * exposure: a linear factor on the raw data before the tone curve: 1.0 neutral, 2.0 one stop
 *   more (what clips at white stays white). Taken within 0.25 .. 8; not finite: 1.0.
 * flags: the SARAW_* values above. */
ORVO_EXPORT HGLOBAL _SARAW_ReadRAW(HISSRC source, uint32_t* width, uint32_t* height,
                                   uint32_t bits_per_pixel, double contrast, double brightness,
                                   double saturation, double exposure, uint32_t flags);

/* The formats of an embedded preview. */
enum {
    SARAW_PREVIEW_JPEG = 1, /* `data` holds a JPEG file */
    SARAW_PREVIEW_RGB = 2   /* `data` holds packed 8-bit RGB, width x height, rows top to bottom */
};

/* A camera's own preview of a RAW file, as the file stores it, and the sizes the decodings of
 * the file would give. */
typedef struct SARAWPreview {
    uint32_t format;
    uint32_t width; /* as stored, before the turn */
    uint32_t height;
    /* Quarter turns to the right (clockwise) that show the preview as the camera was held, from
     * the RAW file's orientation: 0 to 3. */
    uint32_t quarter_turns;
    HGLOBAL data; /* GlobalAlloc; the caller releases it */
    uint32_t bytes;
    /* What _SARAW_ReadRAW gives at half size (SARAW_HALF_SIZE) and at full size, turned as it
     * comes out, from the file's header: 0 for a file it does not take as a camera's raw
     * picture. */
    uint32_t half_width;
    uint32_t half_height;
    uint32_t full_width;
    uint32_t full_height;
} SARAWPreview;

/* The camera's own preview embedded in the RAW file of `source` (the largest that LibRaw finds
 * in it), read through the hooks: nonzero, with `preview` filled, when the file is one that
 * _SARAW_ReadRAW takes for a camera's raw picture and its preview is a JPEG or an 8-bit RGB
 * bitmap whose longer side is at least `min_longer_side` pixels. 0 otherwise (no preview, a
 * smaller one or one of another kind, a file whose orientation mirrors the picture, a damaged
 * or cut preview), with `data` null and the decodings' sizes filled as far as they are known.
 * The bytes of a JPEG preview are not checked here: the caller's JPEG reader does that. */
ORVO_EXPORT int _SARAW_ReadPreview(HISSRC source, uint32_t min_longer_side, SARAWPreview* preview);

/* Why the calling thread's last _SARAW_ReadRAW gave no picture (0 after one that gave one), or
 * why its last _SARAW_ReadPreview did not take the file for a camera's raw picture (0 when it
 * did, preview or not): kept until that thread's next call of either. */
enum {
    SARAW_ERR_OK = 0,
    SARAW_ERR_BAD_ARGUMENT = 1,  /* a null source, or bits per pixel other than 24 */
    SARAW_ERR_NOT_READY = 2,     /* not initialised, or no source hooks were given */
    SARAW_ERR_READ = 3,          /* the source failed to give bytes it holds */
    SARAW_ERR_UNSUPPORTED = 4,   /* no camera or format LibRaw reads, or an ordinary picture */
    SARAW_ERR_DAMAGED = 5,       /* truncated or damaged data, or image data that is missing */
    SARAW_ERR_OUT_OF_MEMORY = 6, /* memory for the decoding could not be had */
    SARAW_ERR_TOO_LARGE = 7,     /* beyond the decoder's memory cap or the 32-bit byte count */
    SARAW_ERR_NO_X3F_DECODER = 8 /* an X3F file: this build of LibRaw has no decoder for it */
};
ORVO_EXPORT uint32_t _SARAW_GetLastError(void);
/* The last error in words, LibRaw's own where it gave the reason ("Unsupported file format or
 * not RAW file"), or the decoder's ("the image data ends before the picture does"); "" after a
 * success. The text lives as long as the library. */
ORVO_EXPORT const char* _SARAW_GetLastErrorMessage(void);

/* Caps the threads that one decoding may use (LibRaw parallelises its demosaicing and some
 * decompressors with OpenMP). 0 restores the default: the environment variable ORVO_RAW_THREADS
 * when it holds a positive number, otherwise OpenMP's own (OMP_NUM_THREADS, or every core).
 * A host that runs one decoding per thread asks for 1. Returns the previous setting.
 * Process-wide: the cap holds for every decoding of every thread that has no cap of its own
 * (_SARAW_SetThreadCap). */
ORVO_EXPORT int _SARAW_SetThreads(int threads);

/* The calling thread's own cap, in place of the process-wide one for the decodings this thread
 * runs from now on; 0 goes back to the process-wide cap. Other threads keep theirs. Returns the
 * thread's previous cap. */
ORVO_EXPORT int _SARAW_SetThreadCap(int threads);

ORVO_EXPORT int _SARAW_Exit(void);

#ifdef __cplusplus
}
#endif
