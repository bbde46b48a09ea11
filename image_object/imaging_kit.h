// What the image object imports: the imaging kit, the RAW decoder and the host's settings store.
#pragma once

#include "platform/imaging_kit/isource.h"
#include "platform/raw_decoder/saraw.h"
#include "platform/settings_store/ConfigManager.h"
#include "platform/settings_store/OtherConfig.h"
#include "platform/settings_store/settings_keys.h"
#include "platform/win32/gdi.h"
#include "platform/win32/gdiplus_bitmap.h"
#include "platform/win32/global_memory.h"
