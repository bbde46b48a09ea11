// The decoder's process-wide state: the life-cycle count, the copy of the kit's source hooks and
// the thread cap. Every call may come from any thread.
#pragma once

#include "platform/source_hooks/source_hooks.h"

namespace saraw {

// The hooks to read sources through, when the decoder is initialised and has been given them.
bool CurrentHooks(IS3SourceHooks& hooks);

// The threads one decoding may use; 0 leaves OpenMP's own choice.
int ThreadCap();

} // namespace saraw
