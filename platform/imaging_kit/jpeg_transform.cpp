// _IS3JPGTransform and _IS3JPGTransformEx: lossless JPEG transforms of a kit source into a kit
// destination (lossless/turn_jpeg.cpp does the work).
#include "platform/imaging_kit/io/dest.h"
#include "platform/imaging_kit/io/source.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/lossless/turn_jpeg.h"

// Loads the whole source, transforms it in memory and only then writes, so a failed load or
// transform reaches the destination as a failure before any picture bytes. The destination stays
// open: closing it is the caller's task.
extern "C" int _IS3JPGTransformEx(HISSRC source, HISDEST dest, uint32_t code, uint32_t flags,
                                  IS3JPGTransformInfo* info) {
    if (!kit::BeginCall())
        return kit::io::FailWriting(dest, IS3_ERR_NOT_INITIALIZED);
    constexpr uint32_t kKnownFlags = IS3_JPGT_FOLLOW_ORIENTATION | IS3_JPGT_PERFECT;
    // Unknown flag bits are refused, not ignored: flags 4 fails, while 3 sets both known options.
    if (source == nullptr || dest == nullptr || code > 7 || (flags & ~kKnownFlags) != 0)
        return kit::io::FailWriting(dest, IS3_ERR_BAD_ARGUMENT);
    kit::io::SourceBytes bytes;
    if (const uint32_t error = bytes.Load(*source))
        return kit::io::FailWriting(dest, error);
    const kit::lossless::TurnRequest request{code, (flags & IS3_JPGT_FOLLOW_ORIENTATION) != 0,
                                             (flags & IS3_JPGT_PERFECT) != 0};
    kit::lossless::TurnedJpeg turned;
    const uint32_t error = kit::lossless::TurnJpeg(bytes.bytes(), request, turned);
    // Filled before the error check, so a caller can see the orientation and trimming of a refused
    // transform. The earlier returns leave the struct untouched.
    if (info != nullptr)
        *info = {turned.orientation, turned.applied, turned.trimmed_columns, turned.trimmed_rows};
    if (error != IS3_ERR_OK)
        return kit::io::FailWriting(dest, error);
    bool written = dest->Write(turned.main.data(), turned.main.size());
    // The parts follow the main data in order; after one failed write the short circuit skips the
    // others.
    for (const auto part : turned.rest)
        written = written && dest->Write(part.data(), part.size());
    return written ? 1 : kit::Fail(IS3_ERR_WRITE);
}

extern "C" int _IS3JPGTransform(HISSRC source, HISDEST dest, uint32_t code) {
    // Code 0 (no transform) is the extended call's alone.
    if (code == 0) {
        // BeginCall runs first so that a kit that is not initialised is reported ahead of the bad
        // code.
        if (!kit::BeginCall())
            return kit::io::FailWriting(dest, IS3_ERR_NOT_INITIALIZED);
        return kit::io::FailWriting(dest, IS3_ERR_BAD_ARGUMENT);
    }
    return _IS3JPGTransformEx(source, dest, code, 0, nullptr);
}
