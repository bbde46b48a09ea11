/*
 * Turns a command line into a list of pictures and reports those that fail. ParseFileListing fills
 * a FileListing, which the other two functions then read.
 */
#include "commands/file_listing.h"

#include "terminal/terminal_text.h"

#include <cstdio>
#include <locale>

namespace orvo {

FileListing ParseFileListing(const Arguments& args, const std::function<bool(ArgReader&)>& other) {
    FileListing listing;
    for (ArgReader in(args); in.More();) {
        // The shared flags come first, then the command's own through other, if given; what
        // neither takes is an operand.
        if (in.Flag("--json"))
            listing.json = true;
        else if (in.Flag("-r", "--recursive"))
            listing.recursive = true;
        else if (!other || !other(in))
            listing.paths.push_back(in.Operand());
    }
    if (listing.paths.empty())
        throw UsageError("no file or folder given");
    if (listing.json)
        std::locale::global(std::locale::classic());
    return listing;
}

FileList PicturesOf(const FileListing& listing) {
    const ConfigManager defaults;
    return CollectFiles(listing.paths, listing.recursive, Wanted::Picture, "", &defaults);
}

void ReportListingFailure(const char* command, const FileListing& listing, const std::string& file,
                          const std::string& reason) {
    // Standard error gets the failure in both modes; the JSON line comes on top of it.
    ReportFailure(command, file, reason);
    if (listing.json)
        std::printf("{\"file\": %s, \"error\": %s}\n", JsonString(file).c_str(),
                    JsonString(reason).c_str());
}

} // namespace orvo
