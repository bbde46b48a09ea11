// What the commands that list something of each file (info, tags) share: their command line of
// files, folders (-r) and --json, the pictures it names, and a file's failure reported on
// standard error and, with --json, as a JSON line of its own.
#pragma once

#include "batch/files.h"
#include "commands/command.h"
#include "terminal/args.h"

#include <functional>
#include <string>
#include <vector>

namespace orvo {

struct FileListing {
    bool json = false;
    bool recursive = false;
    std::vector<std::string> paths;
};

// Takes -r, --json and the operands; `other` takes a flag of the command's own when it is the
// current argument (true when it did). A usage error without operands. With --json, numbers keep
// their '.' whatever the user's locale.
FileListing ParseFileListing(const Arguments& args,
                             const std::function<bool(ArgReader&)>& other = {});

// The files named and, with -r, the pictures in the folders (RAW files under the default
// settings' names).
FileList PicturesOf(const FileListing& listing);

// "orvo COMMAND: FILE: REASON" on standard error, and {"file": ..., "error": ...} on standard
// output with --json.
void ReportListingFailure(const char* command, const FileListing& listing, const std::string& file,
                          const std::string& reason);

} // namespace orvo
