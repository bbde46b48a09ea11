/*
 * Keeps settings in memory as pairs of key and text, and loads or saves them as a whole. One mutex
 * guards the map and is held only while the map itself is used, so file reading, parsing and
 * writing do not block the getters and setters. Saving formats a snapshot, writes it to a
 * temporary file next to the target and only then puts that file in the target's place.
 */
#include "platform/settings_store/ConfigManager.h"

#include "platform/settings_store/file_io.h"
#include "platform/settings_store/settings_file.h"
#include "platform/settings_store/settings_keys.h"
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/file_ops.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using settings_store::Fd;
using settings_store::RaiseIO;

// Loops because write may take fewer bytes than asked: with 10 bytes and a first write of 4, the
// next starts at offset 4 for 6. A call interrupted by a signal is repeated from the same offset.
void WriteAll(int fd, const std::string& bytes, const std::string& name) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseIO("cannot write " + name, errno);
        done += size_t(n);
    }
}

// A new file beside `target`, named after it, that no one else writes: its name and its
// descriptor, open for writing.
std::pair<std::wstring, int> CreateTemporaryBeside(const std::wstring& target) {
    // Shared by all threads, so two saves in one process get different names; the process id in
    // the name separates processes.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0;; ++attempt) {
        const std::wstring name = target + L".tmp-" + std::to_wstring(::getpid()) + L"-" +
                                  std::to_wstring(counter.fetch_add(1));
        // 0666 under the umask, as the file would have been made directly.
        const int fd = ::open(platform::SystemName(name).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return {name, fd};
        // Only a name already taken is worth another try, with the next counter value; any other
        // error, or the 101st taken name, raises.
        if (errno != EEXIST || attempt == 100)
            RaiseIO("cannot create a temporary file beside " + platform::WideToAnsi(target), errno);
    }
}

} // namespace

bool ConfigManager::GetBool(const std::wstring& key, bool default_value) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end())
        return default_value;
    // Text that does not parse as a boolean gives the default, just as a missing key does.
    return settings_store::ParseBool(it->second).value_or(default_value);
}

std::wstring ConfigManager::GetString(const std::wstring& key,
                                      const std::wstring& default_value) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    return it == values_.end() ? default_value : it->second;
}

// Takes no lock itself, since SetString locks the mutex.
void ConfigManager::SetBool(const std::wstring& key, bool value) {
    SetString(key, value ? L"true" : L"false");
}

void ConfigManager::SetString(const std::wstring& key, const std::wstring& value) {
    settings_store::CheckStorable(key, value);
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(key, value);
}

void ConfigManager::Load(const std::wstring& path) {
    const std::string name = platform::SystemName(path);
    settings_store::Settings settings =
        settings_store::ParseSettingsFile(settings_store::ReadSettingsFile(name), name);
    // Reading and parsing are done by now, so an exception there leaves the current values
    // untouched. The swap drops every earlier value, including keys the file lacks.
    std::lock_guard lock(mutex_);
    values_.swap(settings);
}

void ConfigManager::Save(const std::wstring& path) const {
    std::string bytes;
    {
        std::lock_guard lock(mutex_);
        bytes = settings_store::FormatSettingsFile(values_);
    }
    const auto [temporary, raw_fd] = CreateTemporaryBeside(path);
    Fd fd(raw_fd);
    const std::string temporary_name = platform::SystemName(temporary);
    try {
        WriteAll(fd.get(), bytes, temporary_name);
        // Closed explicitly before the replacement because close can still report a failed write.
        if (const int err = fd.Close(); err != 0)
            RaiseIO("cannot write " + temporary_name, err);
        platform::ReplaceFile(temporary, path);
    } catch (...) {
        ::unlink(temporary_name.c_str()); // the old file stays as it was
        throw;
    }
}
