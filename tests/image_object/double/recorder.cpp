// The double's record and script, and the settings store's members.
#include "recorder_state.h"

#include "platform/settings_store/ConfigManager.h"
#include "platform/settings_store/OtherConfig.h"
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"

namespace recorder {

// Holds the double's one shared state and the settings store's answers. The state lives in a
// function-local static, built on first use, and the record, script and counters are read and
// changed through it. The store's lookups log their arguments first and then answer, from values_,
// a fixed naming rule or the script, so a call that yields a default or an empty key is still in
// the record. IsRawCacheEntryCurrent relies on how KeyOf extends StateKeyOf, so these have to
// change together.
State& GetState() {
    static State state;
    return state;
}

void Record(std::string name, std::vector<Value> args) {
    GetState().calls.push_back(Call{std::move(name), std::move(args)});
}

// Assigning a fresh State also destroys the handles still held in sources and dests, so a handle
// pointer from before is dead. References from GetScript and Calls stay bound, but show the
// emptied state.
void Reset() {
    GetState() = State{};
}

void ClearCalls() {
    GetState().calls.clear();
}

Script& GetScript() {
    return GetState().script;
}

const std::vector<Call>& Calls() {
    return GetState().calls;
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const Call& call : Calls())
        names.push_back(call.name);
    return names;
}

// Copies the matches in the order they were recorded, so the result outlives ClearCalls. A name
// that was never called gives an empty vector.
std::vector<Call> CallsOf(const std::string& name) {
    std::vector<Call> found;
    for (const Call& call : Calls()) {
        if (call.name == name)
            found.push_back(call);
    }
    return found;
}

std::string CachePathOf(const std::string& raw_name) {
    return raw_name + ".cache.jpg";
}

std::string StateKeyOf(const std::string& raw_name) {
    return raw_name;
}

// The name /p/a.nef with the defaults gives "/p/a.nef 52 10 6": the state key, a space, then the
// settings.
std::string KeyOf(const std::string& raw_name, uint32_t flags, int32_t brightness,
                  int32_t contrast) {
    return StateKeyOf(raw_name) + " " + std::to_string(flags) + " " + std::to_string(brightness) +
           " " + std::to_string(contrast);
}

int OpenSources() {
    return static_cast<int>(GetState().sources.size());
}

int KitInitCount() {
    return GetState().kit_inits;
}

int DecoderSessions() {
    return GetState().decoder_sessions;
}

} // namespace recorder

bool ConfigManager::GetBool(const std::wstring& key, bool default_value) const {
    recorder::Record("GetBool", {platform::WideToAnsi(key), int64_t{default_value}});
    const auto it = values_.find(key);
    // Stored text other than the exact word true reads as false, even where the default is true.
    return it == values_.end() ? default_value : it->second == L"true";
}

std::wstring ConfigManager::GetString(const std::wstring& key,
                                      const std::wstring& default_value) const {
    recorder::Record("GetString", {platform::WideToAnsi(key), platform::WideToAnsi(default_value)});
    const auto it = values_.find(key);
    return it == values_.end() ? default_value : it->second;
}

void ConfigManager::SetBool(const std::wstring& key, bool value) {
    values_[key] = value ? L"true" : L"false";
}

void ConfigManager::SetString(const std::wstring& key, const std::wstring& value) {
    values_[key] = value;
}

// The double keeps its settings in memory only.
void ConfigManager::Load(const std::wstring& path) {
    throw platform::IOError(platform::WideToAnsi(path) +
                            ": the test double reads no settings file");
}

void ConfigManager::Save(const std::wstring& path) const {
    throw platform::IOError(platform::WideToAnsi(path) +
                            ": the test double writes no settings file");
}

std::wstring OtherConfig::GetRawCacheFilename(const std::wstring& raw_filename, ConfigManager&) {
    const std::string raw = platform::WideToAnsi(raw_filename);
    recorder::Record("GetRawCacheFilename", {raw});
    return platform::AnsiToWide(recorder::CachePathOf(raw));
}

// A RAW file of the script has a key; the entries live in the script.
std::wstring OtherConfig::GetRawCacheKey(const std::wstring& raw_filename) {
    const std::string raw = platform::WideToAnsi(raw_filename);
    recorder::Record("GetRawCacheKey", {raw});
    // A file absent from the script gets an empty key, which IsRawCacheEntryCurrent refuses.
    if (!recorder::GetScript().files.contains(raw))
        return L"";
    return platform::AnsiToWide(recorder::StateKeyOf(raw));
}

std::wstring OtherConfig::GetRawCacheKey(const std::wstring& raw_filename, uint32_t flags,
                                         int32_t brightness, int32_t contrast) {
    const std::string raw = platform::WideToAnsi(raw_filename);
    recorder::Record("GetRawCacheKey",
                     {raw, int64_t{flags}, int64_t{brightness}, int64_t{contrast}});
    if (!recorder::GetScript().files.contains(raw))
        return L"";
    return platform::AnsiToWide(recorder::KeyOf(raw, flags, brightness, contrast));
}

bool OtherConfig::IsRawCacheEntryCurrent(const std::wstring& cache_filename,
                                         const std::wstring& key) {
    const std::string cache = platform::WideToAnsi(cache_filename);
    const std::string text = platform::WideToAnsi(key);
    recorder::Record("IsRawCacheEntryCurrent", {cache, text});
    // No entry: the cache file is used. An entry of a decoding matches the key of its state.
    const auto& entries = recorder::GetScript().cache_keys;
    const auto it = entries.find(cache);
    // With "/p/a.nef 52 10 6" stored, the text "/p/a.nef" matches by its prefix and the full text
    // by equality, while "/p/a.nef 52 10 60" does not match. The added space stops "/p/a.nef" from
    // matching an entry of "/p/a.nefx".
    return !text.empty() &&
           (it == entries.end() || it->second == text || it->second.starts_with(text + " "));
}

void OtherConfig::RecordRawCacheEntry(const std::wstring& cache_filename, const std::wstring& key) {
    const std::string cache = platform::WideToAnsi(cache_filename);
    const std::string text = platform::WideToAnsi(key);
    recorder::Record("RecordRawCacheEntry", {cache, text});
    // Replaces an earlier entry for the same path. It lives in the script, so Reset drops it and
    // ClearCalls keeps it.
    recorder::GetScript().cache_keys[cache] = text;
}
