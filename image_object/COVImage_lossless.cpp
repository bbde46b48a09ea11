// Lossless turns of a JPEG file in place: RotateLossless's quarter turns of the stored picture, and
// turns as a viewer shows the photo. Both go the same way: the photo locked against a second
// turn, an exclusive temporary file beside it that the kit's destination completes with the
// turned JPEG, and one rename that puts it in the photo's place.
#include "image_object/COVImage.h"

#include "image_object/kit_handles.h"

#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/file_lock.h"
#include "platform/win32/file_ops.h"
#include "platform/win32/temp_file.h"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>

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
constexpr uint32_t kNoTurn = 0;
constexpr uint32_t kTurnRight = 5;
constexpr uint32_t kTurnLeft = 7;

using Result = COVImage::LosslessTurnResult;

struct Attempt {
    Result result;
    std::string why;
    // A file operation refused (the photo is read-only, or the replace failed): RotateLossless
    // raises it as a platform error.
    bool file_error = false;
};

Attempt Refused(std::string why, bool file_error = false) {
    Attempt a;
    a.why = std::move(why);
    a.file_error = file_error;
    return a;
}

// The kit's text for `error`, and what the kit noted of it (`message`, when it noted anything).
std::string KitReason(uint32_t error, const std::string& message = {}) {
    return _IS3GetErrorText(error) + (message.empty() ? "" : ": " + message);
}

// Writes the turned photo through the kit into `temporary`. Both kit files are closed before
// the photo is replaced.
Attempt Transform(const std::string& photo, const std::string& temporary, uint32_t code,
                  uint32_t flags) {
    orvo::KitSource source(_IS3OpenFileSource(photo.c_str()));
    if (!source) {
        const uint32_t error = _IS3GetLastError();
        Attempt a = Refused("cannot be read: " + KitReason(error));
        a.result.KitError = error;
        return a;
    }
    HISDEST dest = _IS3OpenFileDest(temporary.c_str(), 0);
    if (dest == nullptr)
        return Refused("cannot write the turned copy beside it: " + KitReason(_IS3GetLastError()));
    // RotateLossless's turns go through the kit's quarter-turn call; the others through the
    // extended one.
    IS3JPGTransformInfo info{};
    const bool transformed = flags == 0
                                 ? _IS3JPGTransform(source.get(), dest, code) != 0
                                 : _IS3JPGTransformEx(source.get(), dest, code, flags, &info) != 0;
    const uint32_t error = _IS3GetLastError();
    const std::string message = _IS3GetLastErrorMessage();
    int system_error = _IS3GetLastSystemError();
    const bool completed = _IS3CloseDest(dest) != 0;
    if (transformed && !completed)
        system_error = _IS3GetLastSystemError();
    source.Close();
    Attempt a;
    a.result.Orientation = info.orientation;
    a.result.TrimmedColumns = info.trimmed_columns;
    a.result.TrimmedRows = info.trimmed_rows;
    if (!transformed && error == IS3_ERR_UNCHANGED) {
        a.result.Result = Result::Outcome::AlreadyUpright;
    } else if (!transformed && error == IS3_ERR_NOT_PERFECT) {
        a.why = "its sides are not whole coding blocks: the turn would trim " +
                std::to_string(info.trimmed_columns) + " columns and " +
                std::to_string(info.trimmed_rows) + " rows";
    } else if ((!transformed && error == IS3_ERR_WRITE) || (transformed && !completed)) {
        // The system's reason when it gave one: a full disk, the file size limit (EFBIG).
        a.why = "the turned copy could not be written (" +
                (system_error != 0 ? std::generic_category().message(system_error)
                                   : std::string("is the disk full?")) +
                ")";
    } else if (!transformed) {
        a.why = "not a JPEG file that can be turned losslessly: " + KitReason(error, message);
        a.result.KitError = error;
    } else {
        a.result.Result = Result::Outcome::Turned;
    }
    return a;
}

Attempt TurnFile(const std::wstring& filename, uint32_t code, uint32_t flags) {
    const std::optional<std::string> name = platform::WideToName(filename);
    if (!name)
        return Refused("the file name has no exact form in the system's names");
    const KitSession kit;
    std::string photo;
    std::optional<platform::ReplaceLock> lock;
    std::optional<platform::TempFile> temporary;
    try {
        // The file the links end at: the links stay links, and its folder holds the temporary.
        photo = platform::LinkTarget(*name);
        lock.emplace(photo);
        temporary.emplace(platform::TempFile::CreateBeside(photo));
    } catch (const platform::Error& e) {
        return Refused(e.what());
    }
    if (platform::StateOfTarget(photo) == platform::TargetState::ReadOnly)
        return Refused(photo + " is read-only", true);
    temporary->Close();
    Attempt a = Transform(photo, temporary->path(), code, flags);
    // The turned file is a new one under this name; the photo's other names keep the old one.
    a.result.OtherNames = static_cast<uint32_t>(std::min<uint64_t>(
        std::max<uint64_t>(lock->Links(), 1) - 1, std::numeric_limits<uint32_t>::max()));
    if (a.result.Result != Result::Outcome::Turned)
        return a;
    // The turned file takes the photo's place in one step: the photo's name holds the old
    // complete file or the new one at every moment, also when the process or the machine stops.
    try {
        platform::ReplaceFile(platform::NameToWide(temporary->path()), platform::NameToWide(photo));
    } catch (const platform::Error& e) {
        return Refused(e.what(), true);
    }
    temporary->Release();
    return a;
}

} // namespace

void COVImage::RotateLossless(const std::wstring& Filename, bool RotateRight) {
    const Attempt a = TurnFile(Filename, RotateRight ? kTurnRight : kTurnLeft, 0);
    if (a.file_error)
        throw platform::IOError(a.why);
}

COVImage::LosslessTurnResult COVImage::TurnLossless(const std::wstring& Filename, LosslessTurn Turn,
                                                    bool Perfect) {
    const uint32_t code = Turn == LosslessTurn::Right  ? kTurnRight
                          : Turn == LosslessTurn::Left ? kTurnLeft
                                                       : kNoTurn;
    const uint32_t flags =
        IS3_JPGT_FOLLOW_ORIENTATION | (Perfect ? uint32_t{IS3_JPGT_PERFECT} : 0u);
    Attempt a = TurnFile(Filename, code, flags);
    a.result.Why = platform::AnsiToWide(a.why);
    return a.result;
}
