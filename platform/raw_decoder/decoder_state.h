// The decoder's state: the life-cycle count, the copy of the kit's source hooks and the thread
// cap of the process; the thread cap and the last error of each thread. Every call may come from
// any thread.
#pragma once

#include "platform/source_hooks/source_hooks.h"

#include <cstdint>

namespace saraw {

// The hooks to read sources through, when the decoder is initialised and has been given them.
bool CurrentHooks(IS3SourceHooks& hooks);

// The threads one decoding of the calling thread may use: its own cap, else the process-wide
// one; 0 leaves OpenMP's own choice.
int ThreadCap();

// The calling thread's last error of _SARAW_ReadRAW: a SARAW_ERR_ code and a text of static
// storage (LibRaw's libraw_strerror or the decoder's own).
void SetLastError(uint32_t code, const char* message);

} // namespace saraw
