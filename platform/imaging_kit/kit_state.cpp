/*
 * Keeps one initialisation count for the whole process and, for each thread, the outcome of its
 * latest kit call: a code, a system error number and a message. A successful BeginCall clears
 * these, the Note functions record causes, Fail sets the code without touching the notes, and the
 * exported getters read them back on the same thread. Warnings take a separate path: they pile up
 * across calls until _IS3TakeWarnings hands them over.
 */
#include "platform/imaging_kit/kit_state.h"

#include "platform/imaging_kit/isource.h"

#include <atomic>
#include <cstdio>
#include <utility>

namespace kit {

namespace {
std::atomic<int> init_count{0};
thread_local uint32_t last_error = IS3_ERR_OK;
thread_local int last_system_error = 0;
// Room for a library's message; a longer one is cut.
thread_local char last_message[256] = "";

// What calls left out, one line each, until they are taken; and the lines last taken.
thread_local std::string warnings;
// Backs the pointer given to the caller, so a later Warn on this thread cannot move or change the
// text being read.
thread_local std::string taken_warnings;

void ClearNotes() {
    last_system_error = 0;
    last_message[0] = '\0';
}
} // namespace

bool IsInitialized() {
    return init_count.load(std::memory_order_acquire) > 0;
}

void SetLastError(uint32_t code) {
    last_error = code;
    if (code == IS3_ERR_OK)
        ClearNotes();
}

bool BeginCall() {
    if (!IsInitialized()) {
        last_error = IS3_ERR_NOT_INITIALIZED;
        return false;
    }
    last_error = IS3_ERR_OK;
    ClearNotes();
    return true;
}

int Fail(uint32_t code) {
    last_error = code;
    return 0;
}

void NoteSystemError(int errnum) {
    // Zero means nothing is noted yet, so a step that fails later cannot replace the first number.
    if (last_system_error == 0)
        last_system_error = errnum;
}

void NoteMessage(const char* message) {
    // An empty buffer marks the slot as free. The "%s" keeps percent signs in a message from being
    // read as formatting.
    if (last_message[0] == '\0' && message != nullptr)
        std::snprintf(last_message, sizeof last_message, "%s", message);
}

void Warn(std::string line) {
    if (!warnings.empty())
        warnings += '\n';
    warnings += line;
}

} // namespace kit

// The returned text stays valid until the same thread takes its warnings again.
extern "C" const char* _IS3TakeWarnings(void) {
    kit::taken_warnings = std::move(kit::warnings);
    // A moved-from string has an unspecified value; without this, old lines could turn up again.
    kit::warnings.clear();
    return kit::taken_warnings.c_str();
}

extern "C" int _IS3Initialize(void) {
    kit::init_count.fetch_add(1, std::memory_order_acq_rel);
    kit::last_error = IS3_ERR_OK;
    kit::ClearNotes();
    return 1;
}

extern "C" int _IS3Exit(void) {
    // An exit without a matching initialisation must not take the count below zero, or a later
    // initialisation would leave the kit unusable.
    int count = kit::init_count.load(std::memory_order_acquire);
    // A failed exchange reloads count, so the test against zero runs again on the current value.
    // On success count keeps the value from before the decrement: init_count goes from 1 to 0
    // while count stays 1, which the check below takes as success.
    while (count > 0 &&
           !kit::init_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
    if (count <= 0)
        return kit::Fail(IS3_ERR_NOT_INITIALIZED);
    kit::last_error = IS3_ERR_OK;
    kit::ClearNotes();
    return 1;
}

extern "C" uint32_t _IS3GetLastError(void) {
    return kit::last_error;
}

extern "C" int _IS3GetLastSystemError(void) {
    return kit::last_system_error;
}

extern "C" const char* _IS3GetLastErrorMessage(void) {
    return kit::last_message;
}

// Returns string literals, so the caller frees nothing, and it works before initialisation too.
extern "C" const char* _IS3GetErrorText(uint32_t code) {
    switch (code) {
    case IS3_ERR_OK:
        return "no error";
    case IS3_ERR_NOT_INITIALIZED:
        return "the imaging kit is not initialised";
    case IS3_ERR_BAD_ARGUMENT:
        return "invalid argument";
    case IS3_ERR_OPEN:
        return "the file cannot be opened or created";
    case IS3_ERR_READ:
        return "reading failed or the file ended early";
    case IS3_ERR_WRITE:
        return "writing failed (disk full or no permission?)";
    case IS3_ERR_UNKNOWN_FORMAT:
        return "not a picture format the kit reads";
    case IS3_ERR_BAD_DATA:
        return "the file is damaged or truncated";
    case IS3_ERR_UNSUPPORTED:
        return "a variant of the format that is not supported";
    case IS3_ERR_TOO_LARGE:
        return "the picture is too large";
    case IS3_ERR_OUT_OF_MEMORY:
        return "out of memory";
    case IS3_ERR_NO_EXIF:
        return "no EXIF data";
    case IS3_ERR_READ_ONLY:
        return "the file is read-only";
    case IS3_ERR_NOT_PERFECT:
        return "the picture's sides are not whole coding blocks: the transform would trim them";
    case IS3_ERR_UNCHANGED:
        return "the transform would leave the picture as it is";
    case IS3_ERR_NOT_A_FILE:
        return "not a regular file (a folder, a pipe, a device or a socket)";
    default:
        return "unknown error";
    }
}
