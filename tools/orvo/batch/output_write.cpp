/*
 * Carries one output from a writer callback to its final name, passing errors along as text in
 * which an empty string means success. The first half leaves a finished temporary file beside the
 * output and hands over its path; the second records that file in the index and renames it, or
 * unlinks it on failure.
 */
#include "batch/output_write.h"

#include "batch/files.h"

#include <orvo/platform/win32/temp_file.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace orvo {

std::string WriteOutput(OutputIndex& index, const std::string& source, const FileMark& source_mark,
                        const std::string& output, const std::string& options,
                        const WriteFile& write) {
    std::string temporary;
    if (std::string why = WriteTemporaryBeside(output, write, temporary); !why.empty())
        return why;
    return PutInPlace(index, source, source_mark, output, temporary, options);
}

std::string WriteTemporaryBeside(const std::string& output, const WriteFile& write,
                                 std::string& temporary) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::path(output).parent_path();
    // The error code decides, not the return value, which is also false when the folder already
    // exists. A bare name such as "a.jpg" has an empty parent and skips this step.
    if (!folder.empty() && (fs::create_directories(folder, ec), ec))
        return "cannot make the folder " + folder.native() + ": " + ec.message();
    try {
        platform::TempFile file = platform::TempFile::CreateBeside(output);
        // The writer replaces the empty file through a temporary of its own; the name stays
        // this run's.
        file.Close();
        std::string reason;
        if (!write(file.path(), reason))
            return reason;
        // Set only on success; from Release on, the caller must rename or remove the file.
        temporary = file.path();
        file.Release();
        return "";
    } catch (const std::exception& e) {
        return e.what(); // no temporary file could be made in the folder
    }
}

std::string PutInPlace(OutputIndex& index, const std::string& source, const FileMark& source_mark,
                       const std::string& output, const std::string& temporary,
                       const std::string& options) {
    std::string reason;
    // Recording comes first, so a run stopped before the rename leaves a record without its
    // output, not an unrecorded output.
    if (!index.Record(source, source_mark, output, temporary, options, reason)) {
        ::unlink(temporary.c_str());
        return reason;
    }
    if (::rename(temporary.c_str(), output.c_str()) != 0) {
        // The reason is built before unlink, which may overwrite errno.
        reason = "cannot put it in place: " + SystemReason(errno);
        ::unlink(temporary.c_str());
        return reason;
    }
    return "";
}

} // namespace orvo
