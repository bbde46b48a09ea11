// Lossless quarter turns of a JPEG file in place.
#include "image_object/COVImage.h"

#include "image_object/kit_handles.h"

#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/file_ops.h"

namespace {

// The kit is initialised for one call and shut down on every way out of it, a raised error too.
class KitSession {
public:
    KitSession() { _IS3Initialize(); }
    ~KitSession() { _IS3Exit(); }
    KitSession(const KitSession&) = delete;
    KitSession& operator=(const KitSession&) = delete;
};

// Transform codes of _IS3JPGTransform.
constexpr uint32_t kTurnRight = 5;
constexpr uint32_t kTurnLeft = 7;

// Writes the turned JPEG under `turned` and closes both files, the destination first, so that
// neither is open when the photo is replaced. True only when the transform succeeded and the
// destination was completed: a write that failed on closing (a full disk) is a failure as well.
bool TransformFile(const std::string& photo, const std::string& turned, uint32_t code) {
    orvo::KitSource source(_IS3OpenFileSource(photo.c_str()));
    // Without a source nothing is created beside the photo.
    HISDEST dest = source ? _IS3OpenFileDest(turned.c_str(), 0) : nullptr;
    const bool transformed = dest != nullptr && _IS3JPGTransform(source.get(), dest, code) != 0;
    const bool completed = dest != nullptr && _IS3CloseDest(dest) != 0;
    source.Close();
    return transformed && completed;
}

void RemoveIfPresent(const std::wstring& path) {
    if (platform::FileExists(path))
        platform::DeleteFile(path);
}

} // namespace

void COVImage::RotateLossless(const std::wstring& Filename, bool RotateRight) {
    const KitSession kit;
    const std::wstring temp = Filename + L".mid";
    if (!TransformFile(platform::WideToAnsi(Filename), platform::WideToAnsi(temp),
                       RotateRight ? kTurnRight : kTurnLeft)) {
        RemoveIfPresent(temp);
        return;
    }
    // The turned file takes the photo's place in one step: the photo's name holds the old
    // complete file or the new one at every moment, also when the process or the machine stops.
    try {
        platform::ReplaceFile(temp, Filename);
    } catch (const platform::Error&) {
        // Unless the rename itself was done, the photo is still the old one and the turned copy
        // beside it is a stray file. The caller needs the error of the replace, so a failing
        // removal of the copy is not raised in its place.
        try {
            RemoveIfPresent(temp);
        } catch (const platform::Error&) {
        }
        throw;
    }
}
