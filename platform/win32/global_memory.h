/* Fixed global memory blocks: the allocator of every pixel buffer and of every block that the
 * imaging kit or the RAW decoder hands back. One count of live blocks for the whole process, so
 * that tests can prove that nothing leaks across library boundaries. C functions, as the
 * platform's own are: C programs and other languages' foreign function interfaces call them by
 * their plain names. */
#pragma once

#include "../../orvo_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HGLOBAL;

enum { GMEM_FIXED = 0 };

/* A block of `bytes` bytes (flags 0: fixed memory), or null when it cannot be had. A request of
 * 0 bytes gives a valid block of its own. */
ORVO_EXPORT HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);

/* Releases a block from GlobalAlloc; null is ignored. Returns null, as the platform does. */
ORVO_EXPORT HGLOBAL GlobalFree(HGLOBAL block);

/* Asks for huge pages under the 2 MB-aligned part of a large block (of 4 MB and more): a picture
 * buffer written from end to end then takes one page fault per 2 MB instead of one per 4 KB. A
 * hint only: where huge pages cannot be had, the block works the same. */
ORVO_EXPORT void AdviseHugePages(void* block, size_t bytes);

/* Blocks allocated and not yet released, in the whole process. */
ORVO_EXPORT size_t GlobalLiveBlocks(void);

#ifdef __cplusplus
}
#endif
