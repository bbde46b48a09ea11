// What every subcommand of the tool shares: its entry point, its exit statuses, its errors.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace orvo {

// Exit statuses: everything done, some files failed (the others were done), usage.
enum ExitStatus : int { kExitOk = 0, kExitSomeFailed = 1, kExitUsage = 2 };

// A command line the subcommand cannot take; reported with a pointer to its --help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Settings that cannot be used (a settings file that cannot be read, a value that is not of its
// key's kind): nothing is done, and the status is that of a usage error.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Arguments = std::vector<std::string>;

struct Command {
    const char* name;
    const char* summary;
    const char* help;
    int (*run)(const Arguments& args);
};

// The subcommands, each in its own file.
extern const Command kInfoCommand;
extern const Command kTagsCommand;
extern const Command kConvertCommand;
extern const Command kRotateCommand;
extern const Command kHistogramCommand;
extern const Command kThumbsCommand;
extern const Command kCacheCommand;

// "orvo <command>: <file>: <reason>" on standard error.
void ReportFailure(const char* command, const std::string& file, const std::string& reason);
// "orvo <command>: <file>: warning: <what was left out>" on standard error, one line each.
void ReportWarnings(const char* command, const std::string& file,
                    const std::vector<std::wstring>& warnings);

} // namespace orvo
