// orvo rotate: lossless quarter turns of JPEG files, in place.
#include "args.h"
#include "files.h"
#include "terminal_text.h"

#include "image_object/COVImage.h"

#include <cstdio>

namespace orvo {

namespace {

const char kHelp[] =
    "usage: orvo rotate (--right|--left) FILE...\n\n"
    "Turns JPEG files a quarter turn in place without re-encoding them: no quality is lost.\n"
    "  --right   clockwise\n"
    "  --left    anticlockwise\n\n"
    "A file that cannot be turned is reported and left as it was; the others go on.\n"
    "Exit status: 0 all turned, 1 some could not be turned, 2 usage.\n\n"
    "example: orvo rotate --right IMG_0042.jpg IMG_0043.jpg\n";

// Turns one file; "" when it was turned, else the reason.
std::string Turn(const std::string& file, bool right) {
    // Asked first, so that an unreadable file gets its own reason instead of the general one
    // below.
    if (std::string why = WhyNotReadable(file); !why.empty())
        return why;
    // Must be taken before the turn: comparing it with the stamp afterwards is the only way to
    // tell whether anything was written.
    const FileStamp before = StampOf(file);
    try {
        COVImage::RotateLossless(Wide(file), right);
    } catch (const std::exception& e) {
        // The exception's text becomes this file's reason, so Run can carry on with the next file.
        return e.what();
    }
    // The turn reports no result: a file it could not transform is left exactly as it was.
    if (StampOf(file) == before)
        return "not turned: not a JPEG file that can be turned losslessly (or damaged)";
    return "";
}

// Reads the whole command line before touching a file, so a usage error leaves every picture as it
// was. Flags and files may come in either order, and the one direction applies to all files, even
// those named before the flag.
int Run(const Arguments& args) {
    int direction = 0; // 1 right, -1 left
    std::vector<std::string> files;
    for (ArgReader in(args); in.More();) {
        if (in.Flag("--right")) {
            // Repeating the same flag is accepted; only the opposite one is refused.
            if (direction == -1)
                throw UsageError("--right and --left together");
            direction = 1;
        } else if (in.Flag("--left")) {
            if (direction == 1)
                throw UsageError("--right and --left together");
            direction = -1;
        } else {
            files.push_back(in.Operand());
        }
    }
    if (direction == 0)
        throw UsageError("say --right or --left");
    if (files.empty())
        throw UsageError("no file given");
    int failures = 0;
    // Files are turned one after another in the order given. Duplicates are not dropped: a file
    // named twice is turned twice and ends up upside down.
    for (const std::string& file : files) {
        if (const std::string why = Turn(file, direction == 1); !why.empty()) {
            ReportFailure("rotate", file, why);
            ++failures;
        } else {
            std::printf("%s: turned %s\n", Printable(file).c_str(),
                        direction == 1 ? "right" : "left");
        }
    }
    // A single failure is enough for the failing status, even when other files were turned.
    return failures == 0 ? kExitOk : kExitSomeFailed;
}

} // namespace

// Run and kHelp are local to this source, so the command is reached through this entry.
const Command kRotateCommand{"rotate", "turn JPEG files a quarter turn losslessly, in place", kHelp,
                             Run};

} // namespace orvo
