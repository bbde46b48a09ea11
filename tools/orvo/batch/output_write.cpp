#include "batch/output_write.h"

#include "batch/files.h"

#include <orvo/platform/win32/temp_file.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace orvo {

std::string
WriteOutput(OutputIndex& index, const std::string& source, const std::string& output,
            const std::string& options,
            const std::function<bool(const std::string& temporary, std::string& reason)>& write) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::path(output).parent_path();
    if (!folder.empty() && (fs::create_directories(folder, ec), ec))
        return "cannot make the folder " + folder.native() + ": " + ec.message();
    try {
        platform::TempFile temporary = platform::TempFile::CreateBeside(output);
        // The writer replaces the empty file through a temporary of its own; the name stays
        // this run's.
        temporary.Close();
        std::string reason;
        if (!write(temporary.path(), reason))
            return reason;
        if (!index.Record(source, output, temporary.path(), options, reason))
            return reason;
        if (::rename(temporary.path().c_str(), output.c_str()) != 0)
            return "cannot put it in place: " + SystemReason(errno);
        temporary.Release();
        return "";
    } catch (const std::exception& e) {
        return e.what(); // no temporary file could be made in the folder
    }
}

} // namespace orvo
