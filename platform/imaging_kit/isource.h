/* The imaging kit: image file sources and destinations, reading any supported picture to packed
 * RGB, writing TIFF, PSD, PNG, JPEG, WebP, HEIC and AVIF, pixel operations on packed RGB, the
 * lossless JPEG transform and the EXIF tag listing. Every call reports success with a nonzero result (or a
 * non-null handle) and sets the calling thread's last error: 0 after a success. */
#pragma once

#include "../../orvo_export.h"

#include <stddef.h>
#include <stdint.h>

#include "../source_hooks/source_hooks.h"
#include "../win32/gdi.h"
#include "../win32/global_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* HISSRC, a source's handle, is in source_hooks.h. */
typedef struct IS3Dest* HISDEST;
typedef struct IS3Exif* HISEXIF;
typedef struct IS3Metadata* HISMETA;

typedef struct RGBQUAD {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
} RGBQUAD;

/* Resolution of a written file; the image object passes none. */
typedef struct ISDPIStruct_t {
    uint32_t uDPIUnits; /* 0 none, 1 per inch, 2 per centimetre */
    uint32_t uDPIX;
    uint32_t uDPIY;
} ISDPIStruct_t;

/* Error codes of _IS3GetLastError. */
enum {
    IS3_ERR_OK = 0,
    IS3_ERR_NOT_INITIALIZED = 1,
    IS3_ERR_BAD_ARGUMENT = 2,
    IS3_ERR_OPEN = 3,  /* a file cannot be opened or created */
    IS3_ERR_READ = 4,  /* reading a source failed or met its end */
    IS3_ERR_WRITE = 5, /* writing a destination failed (disk full, ...) */
    IS3_ERR_UNKNOWN_FORMAT = 6,
    IS3_ERR_BAD_DATA = 7,    /* damaged or truncated file */
    IS3_ERR_UNSUPPORTED = 8, /* a variant of the format that is not read */
    IS3_ERR_TOO_LARGE = 9,   /* beyond the pixel limit or the 32-bit byte count */
    IS3_ERR_OUT_OF_MEMORY = 10,
    IS3_ERR_NO_EXIF = 11,
    IS3_ERR_READ_ONLY = 12,   /* a destination's file is marked read-only or may not be written */
    IS3_ERR_NOT_A_FILE = 13,  /* a folder, a pipe, a device: not a regular file */
    IS3_ERR_NOT_PERFECT = 14, /* a lossless transform would trim partial edge blocks */
    IS3_ERR_UNCHANGED = 15    /* a lossless transform would leave the picture as it is */
};

/* Life cycle: the kit counts initialisations and stays usable until the last exit. A call while
 * the kit is not initialised fails with IS3_ERR_NOT_INITIALIZED. */
ORVO_EXPORT int _IS3Initialize(void);
ORVO_EXPORT int _IS3Exit(void);
ORVO_EXPORT uint32_t _IS3GetLastError(void);
ORVO_EXPORT const char* _IS3GetErrorText(uint32_t code);
/* What lies behind the calling thread's last error, kept until its next kit call: the system's
 * error number (errno) of the system call that failed, 0 when none did; and the message of the
 * library or reader that gave up ("Premature end of JPEG file"), "" when it gave none. */
ORVO_EXPORT int _IS3GetLastSystemError(void);
ORVO_EXPORT const char* _IS3GetLastErrorMessage(void);
/* What the calling thread's calls left out of pictures and metadata while doing their work (an
 * XMP packet that no JPEG segment holds, a damaged colour profile taken as absent, what a read
 * picture had beyond 8-bit RGB), one line each, since the last take; "" when nothing. The text
 * stays valid until the thread's next take. Kit calls never clear it. */
ORVO_EXPORT const char* _IS3TakeWarnings(void);

/* Pictures above this many pixels are refused from their header (default 500 000 000).
 * Process-wide: the limit holds for every kit call of every thread that has no limit of its own
 * (_IS3SetThreadMaxPixels), in every library and plugin of the process. */
ORVO_EXPORT void _IS3SetMaxPixels(uint64_t max_pixels);
ORVO_EXPORT uint64_t _IS3GetMaxPixels(void);
/* The calling thread's own pixel limit, in place of the process-wide one for the kit calls this
 * thread makes from now on (reading, the file size a source takes, writing); 0 goes back to the
 * process-wide limit. Other threads keep theirs. Needs no initialisation and leaves the last
 * error alone. Returns the thread's previous limit (0: none). */
ORVO_EXPORT uint64_t _IS3SetThreadMaxPixels(uint64_t max_pixels);

/* Sources: a file by ANSI (UTF-8) name, or bytes in memory that must outlive the source. A file
 * source opens without waiting and takes regular files only (IS3_ERR_NOT_A_FILE otherwise); a
 * file larger than any picture within the pixel limit can fill is refused (IS3_ERR_TOO_LARGE). */
ORVO_EXPORT HISSRC _IS3OpenFileSource(const char* filename);
ORVO_EXPORT HISSRC _IS3OpenMemorySource(const void* data, size_t size);
/* Releases the source, also after the last _IS3Exit. */
ORVO_EXPORT int _IS3CloseSource(HISSRC source);

/* Destinations. A file destination writes an exclusive temporary file beside `filename` (beside
 * the file at the end of its symbolic links, which stay links); closing it flushes it to disk
 * and renames it over that file and returns nonzero, or, after any failed write or a writer's
 * refusal, removes it, leaves what was there intact, and returns 0. A file that is marked
 * read-only or may not be written is refused (IS3_ERR_READ_ONLY), and so is a name that holds
 * something other than a regular file (IS3_ERR_NOT_A_FILE). `append` must be 0. Closing releases
 * the handle also after the last _IS3Exit, without completing the file. A memory destination
 * collects the bytes; _IS3GetMemoryDestData shows them until it is closed. */
ORVO_EXPORT HISDEST _IS3OpenFileDest(const char* filename, int append);
ORVO_EXPORT HISDEST _IS3OpenMemoryDest(void);
ORVO_EXPORT int _IS3GetMemoryDestData(HISDEST dest, const void** data, size_t* size);
ORVO_EXPORT int _IS3CloseDest(HISDEST dest);

/* Reading: the format is chosen by the content. Returns a packed RGB buffer (GlobalAlloc) of
 * *width x *height pixels, or null with a nonzero last error. */
ORVO_EXPORT HGLOBAL _IS3ReadImageToRGB(HISSRC source, uint32_t* width, uint32_t* height);

/* Reading for a size: as _IS3ReadImageToRGB, for a picture that will be shown with its longer
 * side `longer_side` pixels, at less cost where the format allows it without losing quality at
 * that size. The result may be smaller than the picture stored:
 *   JPEG: decoded at the smallest scale of 1/2, 1/4 and 1/8 whose longer side is still at least
 *         twice `longer_side` (the DCT's own scaling), so that a resampler has two pixels for
 *         each it makes;
 *   HEIF: the smallest thumbnail item whose longer side is at least `longer_side`;
 *   otherwise, and for every other format: the whole picture.
 * *full_width x *full_height is the size of the picture that the result shows, to compute a fit
 * from: the stored size for a scaled JPEG (whose sides are that size times the scale, rounded
 * up), the result's own size otherwise. `longer_side` 0 reads the whole picture. */
ORVO_EXPORT HGLOBAL _IS3ReadImageToRGBForSize(HISSRC source, uint32_t longer_side, uint32_t* width,
                                              uint32_t* height, uint32_t* full_width,
                                              uint32_t* full_height);

/* The format whose reader takes a file that starts with `head` (`size` bytes; 64 are enough):
 * "JPEG", "PNG", "TIFF", "BMP", "GIF", "WebP", "HEIF" or "PSD", or null for none. Needs no
 * initialisation and leaves the last error alone. */
ORVO_EXPORT const char* _IS3FormatOfHead(const void* head, size_t size);

/* A bitmap handle's pixels into a packed RGB buffer of its width x height. */
ORVO_EXPORT int _IS3HBITMAPToRGB(HBITMAP bitmap, HDC dc, const RGBQUAD* palette, void* rgb);

/* Writing packed RGB (bits_per_pixel 24). TIFF compression: 1 none, 5 LZW, 8 Deflate. */
ORVO_EXPORT int _IS3WriteTIFF(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                              uint32_t bits_per_pixel, const RGBQUAD* palette, uint32_t compression,
                              const ISDPIStruct_t* dpi, uint32_t flags);
ORVO_EXPORT int _IS3WritePSD(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                             uint32_t bits_per_pixel, const RGBQUAD* palette, uint32_t flags);
ORVO_EXPORT int _IS3WritePNG(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                             uint32_t row_stride, uint32_t bit_depth, uint32_t palette_colors,
                             const RGBQUAD* palette, uint32_t color_type, double gamma,
                             const ISDPIStruct_t* dpi, uint32_t flags);
ORVO_EXPORT int _IS3WriteJPG(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                             int32_t quality, uint32_t bits_per_pixel, const ISDPIStruct_t* dpi,
                             uint32_t flags);

/* The formats the kit writes, one entry each, in this order: JPEG, PNG, TIFF, PSD, WebP, HEIC
 * (HEVC in HEIF) and AVIF (AV1 in HEIF). `keyword` is the word a user names the format by
 * ("jpg", "png", "tif", "psd", "webp", "heic", "avif"); `extensions` the names of its files,
 * apart by spaces, the first the one a new file takes (".jpg .jpeg"); `flags` what a write of it
 * takes (IS3_OUT_QUALITY: a quality; IS3_OUT_CHROMA: a chroma sampling) and carries
 * (IS3_OUT_METADATA: the destination's profile, EXIF and XMP data). */
enum { IS3_OUT_QUALITY = 1, IS3_OUT_CHROMA = 2, IS3_OUT_METADATA = 4 };
typedef struct IS3OutputFormat {
    const char* name;
    const char* keyword;
    const char* extensions;
    uint32_t flags;
} IS3OutputFormat;

/* The entry `index` of the table (from 0), null past its end. Needs no initialisation. */
ORVO_EXPORT const IS3OutputFormat* _IS3GetOutputFormat(uint32_t index);
/* The format whose extensions hold the extension of `filename` (any case), or null. */
ORVO_EXPORT const IS3OutputFormat* _IS3OutputFormatOfName(const char* filename);
/* Nonzero when this machine can write `format`. HEIC and AVIF need libheif with an HEVC or an
 * AV1 encoder, loaded at the first use; without it 0, with IS3_ERR_UNSUPPORTED as the last error
 * and its message naming what is missing. */
ORVO_EXPORT int _IS3CanWriteFormat(const IS3OutputFormat* format);

/* chroma: IS3_CHROMA_DEFAULT (4:4:4 from quality 90 up, 4:2:0 below), IS3_CHROMA_420 or
 * IS3_CHROMA_444, for the formats that take one; WebP's lossy pictures are 4:2:0 always. */
enum { IS3_CHROMA_DEFAULT = 0, IS3_CHROMA_420 = 420, IS3_CHROMA_444 = 444 };
typedef struct IS3WriteOptions {
    int32_t quality; /* 1 to 100; 0: 90 */
    uint32_t chroma;
} IS3WriteOptions;

/* Writes packed RGB in `format` (from the table above) with `options` (null: the defaults),
 * carrying what _IS3SetDestICCProfile and _IS3SetDestMetadata set where the format has room
 * for it: JPEG, PNG and TIFF as their own writers do; WebP and HEIF files the profile, the EXIF
 * block and an XMP packet (into which IPTC data goes, as neither format has a place of its
 * own for it), with the orientation of a HEIF file in its own boxes and 1 in its EXIF block. */
ORVO_EXPORT int _IS3WriteImage(HISDEST dest, const IS3OutputFormat* format, const void* rgb,
                               uint32_t width, uint32_t height, const IS3WriteOptions* options);

/* Pixel operations on packed pixels of `pixel_size` bytes (3: RGB). */
ORVO_EXPORT int _IS3ResizeImage(const void* src, uint32_t src_width, uint32_t src_height,
                                uint32_t src_stride, void* dst, uint32_t dst_width,
                                uint32_t dst_height, uint32_t dst_stride, uint32_t pixel_size);
/* turn: 0 a quarter turn right (clockwise), 1 a half turn, 2 a quarter turn left. */
ORVO_EXPORT int _IS3QuickRotateImageInPlace(void* buffer, uint32_t width, uint32_t height,
                                            uint32_t turn, uint32_t pixel_size);
/* A left-right mirror in place. */
ORVO_EXPORT int _IS3MirrorImageInPlace(void* buffer, uint32_t width, uint32_t height,
                                       uint32_t pixel_size);
/* channel_mask: bit 0 red, bit 1 green, bit 2 blue (7: all). amount: 1.0 is 100 %. */
ORVO_EXPORT int _IS3UnsharpMaskImage(const void* src, uint32_t width, uint32_t height,
                                     uint32_t pixel_size, uint32_t src_stride, void* dst,
                                     uint32_t dst_stride, int32_t threshold, double amount,
                                     double radius, uint32_t channel_mask);
/* 256 counts each; every entry is set. Brightness is Rec. 601 luma, rounded. */
ORVO_EXPORT int _IS3GetBrightnessHistogram(const void* rgb, uint32_t width, uint32_t height,
                                           uint32_t pixel_size, uint32_t stride,
                                           uint32_t* histogram, uint32_t flags);
/* histograms: red, green, blue. */
ORVO_EXPORT int _IS3GetImageChannelHistograms(const void* rgb, uint32_t width, uint32_t height,
                                              uint32_t pixel_size, uint32_t stride,
                                              uint32_t** histograms);

/* Lossless JPEG transform. Codes: 5 a quarter turn right, 7 a quarter turn left, 6 a half turn,
 * 1 a mirror left-right, 2 a mirror top-bottom, 3 transpose, 4 transverse. Partial coding units
 * at edges that the transform would move inside the picture are trimmed. Every APPn and COM
 * marker is carried; the EXIF thumbnail is turned the same way (or removed when it cannot be)
 * and the EXIF pixel dimensions follow; everything after the end-of-image marker is kept: the
 * pictures of an MP index (multi-picture format) turned the same way, with their sizes and
 * offsets made true for the new file, any other trailer unchanged. Returns 0 for a source that
 * is not a JPEG or is damaged. */
ORVO_EXPORT int _IS3JPGTransform(HISSRC source, HISDEST dest, uint32_t code);

/* Flags of _IS3JPGTransformEx. FOLLOW_ORIENTATION: `code` (0 none, or one of the codes above)
 * applies to the picture as a viewer shows it: the EXIF orientation and `code` combine into one
 * transform of the stored picture, and the orientation becomes 1; a picture that would stay as
 * it is fails with IS3_ERR_UNCHANGED. PERFECT: a transform that would trim fails with
 * IS3_ERR_NOT_PERFECT. On a failure the destination is marked failed. */
enum { IS3_JPGT_FOLLOW_ORIENTATION = 1, IS3_JPGT_PERFECT = 2 };

typedef struct IS3JPGTransformInfo {
    uint32_t orientation;     /* the stored EXIF orientation (0: none) */
    uint32_t code;            /* the transform applied to the stored picture */
    uint32_t trimmed_columns; /* of the stored picture, at its right edge */
    uint32_t trimmed_rows;    /* of the stored picture, at its bottom edge */
} IS3JPGTransformInfo;

/* `info` (may be null) is filled also when the call fails after reading the picture. */
ORVO_EXPORT int _IS3JPGTransformEx(HISSRC source, HISDEST dest, uint32_t code, uint32_t flags,
                                   IS3JPGTransformInfo* info);

/* EXIF tag listing. The handle does not need the source after _IS3EXIFInitialize. The list is
 * ANSI text in a GlobalAlloc block, one tag per line "group name 0xTAG value", each line cut
 * at max_line characters; *length counts the bytes before the terminating zero. */
ORVO_EXPORT HISEXIF _IS3EXIFInitialize(HISSRC source, uint32_t flags, uint32_t mode);
ORVO_EXPORT int _IS3EXIFGetTagList(HISEXIF exif, HGLOBAL* text, uint32_t* length,
                                   uint32_t max_line);
/* The handle's tags as one EXIF block, the TIFF header first (as an APP1 "Exif" segment holds
 * it after its six signature bytes), in the byte order of the file's own block: IFD0 right
 * after the header, then the EXIF, GPS and interoperability directories and IFD1. A GlobalAlloc
 * block of *length bytes. */
ORVO_EXPORT int _IS3EXIFGetBlock(HISEXIF exif, HGLOBAL* block, uint32_t* length);
/* Releases the handle, also after the last _IS3Exit. */
ORVO_EXPORT int _IS3EXIFRelease(HISEXIF exif);

/* What a picture file holds beside its pixels: its colour profile (ICC, RGB profiles only: the
 * readers give CMYK and grey pictures as RGB), its EXIF, XMP and IPTC data, and the EXIF
 * orientation (1 to 8) of the pixels as _IS3ReadImageToRGB gives them: 1 when there is none or
 * the format's reader turns the picture itself (HEIF). Reads JPEG, PNG, TIFF, WebP, HEIF, PSD
 * and the camera RAW files that exiv2 reads. Null for a file of none of these. */
ORVO_EXPORT HISMETA _IS3ReadMetadata(HISSRC source);
ORVO_EXPORT uint32_t _IS3GetMetadataOrientation(HISMETA meta);
/* *data and *size: the profile, valid until the handle is released; null and 0 for none. */
ORVO_EXPORT int _IS3GetMetadataICCProfile(HISMETA meta, const void** data, uint32_t* size);
ORVO_EXPORT int _IS3ReleaseMetadata(HISMETA meta);
/* Metadata that holds nothing (orientation 1), for a picture whose file has none, which a merge
 * below can fill. */
ORVO_EXPORT HISMETA _IS3NewMetadata(void);
/* Merges the XMP packet `xmp` of `size` bytes, an XMP sidecar (the NAME.xmp a photo editor keeps
 * beside a photo), into `meta`: its rating (xmp:Rating), label (xmp:Label), keywords (dc:subject,
 * lr:hierarchicalSubject), title (dc:title) and description (dc:description), where it has
 * them, replace those of `meta`; *orientation receives its tiff:Orientation (1 to 8), 0 when it
 * has none or `meta` is of a picture its reader turned by the format's own boxes (HEIF). Fails (IS3_ERR_BAD_DATA, with `meta` unchanged) for bytes that are no XMP packet. */
ORVO_EXPORT int _IS3MergeMetadataXmp(HISMETA meta, const void* xmp, uint32_t size,
                                     uint32_t* orientation);

/* What the next JPEG, PNG, TIFF, WebP or HEIF write into `dest` carries beside its pixels, set
 * before it (_IS3WriteImage says where each format holds it): a colour profile (copied; null clears it), and the EXIF, XMP and IPTC data of `meta` (copied;
 * null clears it) with the written picture's size and `orientation` put in place of what they
 * say, and without the EXIF thumbnail, which no longer shows the picture. */
ORVO_EXPORT int _IS3SetDestICCProfile(HISDEST dest, const void* icc, uint32_t size);
ORVO_EXPORT int _IS3SetDestMetadata(HISDEST dest, HISMETA meta, uint32_t orientation);

/* Colour: the picture converted in place from the colours of the RGB profile `icc` to sRGB,
 * through Little CMS with the perceptual intent. */
ORVO_EXPORT int _IS3ConvertToSRGB(void* rgb, uint32_t width, uint32_t height, const void* icc,
                                  uint32_t size);
/* The sRGB profile the kit embeds after a conversion; valid for the kit's whole life. */
ORVO_EXPORT int _IS3GetSRGBProfile(const void** data, uint32_t* size);

/* Functions that read a kit source, for the RAW decoder. which: 0, the source hooks. A GlobalAlloc
 * block holding an IS3SourceHooks (source_hooks.h). */
ORVO_EXPORT HGLOBAL _IS3GetExtHook(uint32_t which);

#ifdef __cplusplus
}
#endif
