// The report of a file's failure and of its warnings, in the library so that every front end of the
// commands' roads (the tool, the Python module) has it.
#include "commands/command.h"
#include "terminal/terminal_text.h"

#include <cstdio>
#include <mutex>

namespace orvo {

void ReportFailure(const char* command, const std::string& file, const std::string& reason) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::fflush(stdout);
    std::fprintf(stderr, "orvo %s: %s: %s\n", command, Printable(file).c_str(),
                 Printable(reason).c_str());
}

void ReportWarnings(const char* command, const std::string& file,
                    const std::vector<std::wstring>& warnings) {
    for (const std::wstring& warning : warnings)
        ReportFailure(command, file, "warning: " + Utf8(warning));
}

} // namespace orvo
