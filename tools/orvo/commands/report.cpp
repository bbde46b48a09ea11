// A file's failure and warnings on standard error, for every command, in the library with them so
// that other front ends that link the commands' roads have them too.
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
