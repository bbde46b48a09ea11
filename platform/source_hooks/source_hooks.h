/* What the imaging kit and the RAW decoder share: the handle of a kit source and the functions
 * that read one. The kit hands the functions out (_IS3GetExtHook); the decoder reads its files
 * through them only, so it needs nothing else of the kit. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IS3Source* HISSRC;

typedef struct IS3SourceHooks {
    /* Reads up to `bytes` bytes; returns the count read (0 at the end or on an error). */
    uint32_t (*read)(HISSRC source, void* buffer, uint32_t bytes);
    /* origin: 0 from the start, 1 from the current position, 2 from the end. Nonzero on success. */
    int (*seek)(HISSRC source, int64_t offset, int origin);
    int64_t (*tell)(HISSRC source);
    int64_t (*size)(HISSRC source);
} IS3SourceHooks;

#ifdef __cplusplus
}
#endif
