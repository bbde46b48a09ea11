// The kit's life cycle and the per-thread last error, shared by every kit call.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

bool IsInitialized();

// The calling thread's last error (0: the last call succeeded, and what was noted of an earlier
// failure goes with it).
void SetLastError(uint32_t code);

// Starts a kit call: false, with IS3_ERR_NOT_INITIALIZED set, when the kit is not initialised;
// otherwise clears the last error and returns true.
bool BeginCall();

// Sets `code` as the last error and returns 0, the kit's failure result. What was noted of the
// failure below stays with it.
int Fail(uint32_t code);

// What lies behind the failure of the current call, for _IS3GetLastSystemError and
// _IS3GetLastErrorMessage: the system's error number of a failed system call, and the message of
// the library or reader that gave up. Each keeps the first note of the call: the root cause.
void NoteSystemError(int errnum);
void NoteMessage(const char* message);

// Notes what a call left out of a picture or its metadata while still doing its work (an XMP
// packet too large for its file, a damaged profile taken as absent): one line naming it, kept on
// the calling thread until _IS3TakeWarnings.
void Warn(std::string line);

} // namespace kit
