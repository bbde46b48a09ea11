// What the image object imports: the imaging kit, the RAW decoder and the host's settings store.
//
// The kit's and the decoder's calls are C functions: they throw nothing and report failure by
// their results (the kit's reason by _IS3GetLastError, _IS3GetLastSystemError and
// _IS3GetLastErrorMessage, kept per thread). A block they hand back (pixels, hooks, a tag
// listing) is the caller's, released with GlobalFree; sources, destinations and EXIF handles are
// released by their close calls. Both may be called from several threads at once, each handle
// used by one thread at a time. The settings store's own calls are described in its headers.
#pragma once

#include "../platform/imaging_kit/isource.h"
#include "../platform/raw_decoder/saraw.h"
#include "../platform/settings_store/ConfigManager.h"
#include "../platform/settings_store/OtherConfig.h"
#include "../platform/settings_store/settings_keys.h"
#include "../platform/win32/gdi.h"
#include "../platform/win32/gdiplus_bitmap.h"
#include "../platform/win32/global_memory.h"
