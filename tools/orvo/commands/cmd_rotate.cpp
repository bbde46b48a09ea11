// orvo rotate: lossless quarter turns of JPEG files, in place, as a viewer shows them.
#include "batch/files.h"
#include "batch/stale_temporaries.h"
#include "terminal/args.h"
#include "terminal/terminal_text.h"

#include <orvo/image_object/COVImage.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace orvo {

namespace {

// Reads and checks the whole command line first, then clears old temporaries from the folders
// concerned and turns the files one by one. Turn notes a file's times when they are to be kept,
// lets COVImage::TurnLossless do the work and words the outcome. A file that fails is reported and
// counted, and the next one still gets its turn. One Request, filled before the first turn, serves
// all files.
const char kHelp[] =
    "usage: orvo rotate (--right|--left|--auto) [--perfect] [--keep-time] FILE...\n\n"
    "Turns JPEG files in place without re-encoding them: no quality is lost. The turn is of the\n"
    "picture as viewers show it: the EXIF orientation and the turn become one lossless\n"
    "transform of the stored picture, and the orientation is then 1 (upright).\n"
    "  --right    a quarter turn clockwise\n"
    "  --left     a quarter turn anticlockwise\n"
    "  --auto     only make the stored picture upright from its EXIF orientation\n"
    "  --perfect  refuse a photo whose turn would trim its edges, instead of trimming\n"
    "  --keep-time  keep the photo's modification (and access) time as it was\n\n"
    "JPEG pictures are made of blocks of 8 or 16 pixels; where a side is not a whole number of\n"
    "blocks, a turn that moves that edge trims the partial blocks (up to 15 rows or columns),\n"
    "and says so. The EXIF thumbnail is turned with the picture, and what follows the picture\n"
    "in the file (a camera's previews, a phone's trailer) is kept. A photo with other hard\n"
    "links is turned under the name given; its other names keep the photo as it was. A file\n"
    "that cannot be turned (read-only, not a JPEG) is reported and left as it was.\n"
    "Exit status: 0 all done, 1 some could not be turned, 2 usage.\n\n"
    "example: orvo rotate --right IMG_0042.jpg IMG_0043.jpg\n";

// Run sets turn and done together, so the message matches the turn. The empty done is not printed,
// as Run demands a direction before it turns a file.
struct Request {
    COVImage::LosslessTurn turn = COVImage::LosslessTurn::Upright;
    const char* done = "";
    bool perfect = false;
    bool keep_time = false;
};

// 0 gives "0 rows", 1 gives "1 row" and 8 gives "8 rows".
std::string Plural(uint32_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// What a turn trimmed, in the stored picture's terms: " (trimmed ...)" or "".
std::string TrimText(const COVImage::LosslessTurnResult& r) {
    // With 8 columns and 1 row trimmed this becomes "8 columns at the right and 1 row at the
    // bottom". The result starts with a space because Turn appends it straight to its message.
    std::string parts;
    if (r.TrimmedColumns != 0)
        parts = Plural(r.TrimmedColumns, "column") + " at the right";
    if (r.TrimmedRows != 0)
        parts += (parts.empty() ? "" : " and ") + Plural(r.TrimmedRows, "row") + " at the bottom";
    return parts.empty() ? "" : " (trimmed " + parts + " of the stored picture)";
}

// The names that kept the photo as it was: "; 1 other name keeps the photo as it was" or "".
std::string OtherNamesText(const COVImage::LosslessTurnResult& r) {
    if (r.OtherNames == 0)
        return "";
    // The verb runs opposite to the noun: "1 other name keeps", "2 other names keep".
    return "; " + Plural(r.OtherNames, "other name") + (r.OtherNames == 1 ? " keeps" : " keep") +
           " the photo as it was";
}

// Gives the turned photo the times it had; "" when done, else the reason.
std::string RestoreTimes(const std::string& file, const struct stat& before) {
    // utimensat takes the access time first and the modification time second. With flags of 0 it
    // follows a symbolic link, as the stat in Turn does.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0)
        return SystemReason(errno);
    return "";
}

// Turns one file; false, with the reason reported, when it could not be turned.
bool Turn(const std::string& file, const Request& request) {
    if (std::string why = WhyNotReadable(file); !why.empty()) {
        ReportFailure("rotate", file, why);
        return false;
    }
    struct stat before {};
    // The times must be read before the turn changes the file. Without --keep-time, stat is not
    // called and the zeroed struct is not used.
    if (request.keep_time && ::stat(file.c_str(), &before) != 0) {
        ReportFailure("rotate", file, SystemReason(errno));
        return false;
    }
    const COVImage::LosslessTurnResult r =
        COVImage::TurnLossless(Wide(file), request.turn, request.perfect);
    switch (r.Result) {
    case COVImage::LosslessTurnResult::Outcome::Turned:
        std::printf("%s: %s%s%s\n", Printable(file).c_str(), request.done, TrimText(r).c_str(),
                    OtherNamesText(r).c_str());
        // The picture is already turned here, so a failure does not undo it: the success line
        // stands, the reason follows, and the file counts as failed.
        if (request.keep_time) {
            if (const std::string why = RestoreTimes(file, before); !why.empty()) {
                ReportFailure("rotate", file, "turned, but its time could not be kept: " + why);
                return false;
            }
        }
        return true;
    // Counts as a success, and the times are not set.
    case COVImage::LosslessTurnResult::Outcome::AlreadyUpright:
        std::printf("%s: already upright\n", Printable(file).c_str());
        return true;
    // Goes on to the shared report below the switch, which gives the reason in r.Why.
    case COVImage::LosslessTurnResult::Outcome::Refused:
        break;
    }
    ReportFailure("rotate", file, "not turned: " + Utf8(r.Why));
    return false;
}

int Run(const Arguments& args) {
    Request request;
    // Counts repeats as well, so --right --right is refused just like --right --left.
    int directions = 0;
    std::vector<std::string> files;
    for (ArgReader in(args); in.More();) {
        if (in.Flag("--right")) {
            request.turn = COVImage::LosslessTurn::Right, request.done = "turned right";
            ++directions;
        } else if (in.Flag("--left")) {
            request.turn = COVImage::LosslessTurn::Left, request.done = "turned left";
            ++directions;
        } else if (in.Flag("--auto")) {
            request.turn = COVImage::LosslessTurn::Upright, request.done = "made upright";
            ++directions;
        } else if (in.Flag("--perfect")) {
            request.perfect = true;
        } else if (in.Flag("--keep-time")) {
            request.keep_time = true;
        } else {
            files.push_back(in.Operand());
        }
    }
    // These checks come before the first file is touched, so a usage error changes nothing on
    // disk.
    if (directions == 0)
        throw UsageError("say --right, --left or --auto");
    if (directions > 1)
        throw UsageError("one of --right, --left and --auto");
    if (files.empty())
        throw UsageError("no file given");
    std::set<std::string> folders;
    for (const std::string& file : files) {
        // insert yields true just for a path not seen before, so a/1.jpg and a/2.jpg lead to one
        // sweep of a. Paths are compared as text, so ./a/3.jpg leads to another. The sweeps end
        // before the first turn starts.
        if (folders.insert(std::filesystem::path(file).parent_path().native()).second)
            RemoveStaleTemporariesBeside(file);
    }
    int failures = 0;
    // Repeats are kept, so a file named twice is handed to Turn twice. Each false adds 1 and the
    // loop goes on.
    for (const std::string& file : files)
        failures += !Turn(file, request);
    return failures == 0 ? kExitOk : kExitSomeFailed;
}

} // namespace

const Command kRotateCommand{"rotate", "turn JPEG files losslessly in place, as viewers show them",
                             kHelp, Run};

} // namespace orvo
