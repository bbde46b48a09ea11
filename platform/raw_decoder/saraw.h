/* The RAW decoder: camera RAW files, read through imaging kit file sources, to packed RGB. */
#pragma once

#include <stdint.h>

#include "platform/imaging_kit/isource.h"

#ifdef __cplusplus
extern "C" {
#endif

int _SARAW_Initialize(void);

/* Takes a copy of the kit's source hooks (_IS3GetExtHook(0)); the block may be freed after. */
int _SARAW_SetImgSourceHooks(const void* hooks);

/* Decodes the RAW file of `source` to a packed 8-bit RGB buffer (GlobalAlloc) of *width x *height
 * pixels, or null. See the flag word and the factors in the decoder's documentation. */
HGLOBAL _SARAW_ReadRAW(HISSRC source, uint32_t* width, uint32_t* height, uint32_t bits_per_pixel,
                       double contrast, double brightness, double saturation, double exposure,
                       uint32_t flags);

int _SARAW_Exit(void);

#ifdef __cplusplus
}
#endif
