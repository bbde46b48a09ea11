// orvo cache: the RAW cache listed, and pruned of the entries that serve no RAW file any more.
#include "batch/stale_temporaries.h"
#include "photo/settings.h"
#include "terminal/args.h"
#include "terminal/terminal_text.h"

#include <orvo/platform/settings_store/raw_cache_listing.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace orvo {

namespace {

using settings_store::RawCacheEntry;
using settings_store::RawFileState;

// Put together at run time, while the program's static objects are built, because SettingsHelp()
// is a call. kCacheCommand keeps the c_str() of this string, so the string has to stay defined
// above it in this file and must not be changed afterwards.
const std::string kHelp =
    std::string("usage: orvo cache [--prune] [--older-than DAYS] [RAW settings]\n\n"
                "Lists the RAW cache: for each entry (the JPEG copy of a decoded RAW file, or of\n"
                "its preview, and the key file that records what it was made from) its size, its\n"
                "age, what it holds, its RAW file and whether that file is as it was:\n"
                "  current   the RAW file is as it was decoded\n"
                "  changed   the RAW file was changed or replaced since (the entry is not used)\n"
                "  gone      the RAW file is no longer there\n"
                "  unknown   the RAW file cannot be examined (a folder that cannot be read)\n"
                "  stale     the JPEG copy is not the one its key file records (not used)\n"
                "  old       recorded in an earlier format, which names no RAW file (not used)\n"
                "  unkeyed   a JPEG copy without a key file, or one whose key file does not\n"
                "            name it: never removed, as nothing proves it a cache entry\n\n"
                "  --prune            remove the entries whose RAW file is gone or changed, the\n"
                "                     stale and old ones, and the temporary files of killed runs\n"
                "  --older-than DAYS  with --prune: also the entries written over DAYS days ago\n\n"
                "Only entries are removed, proven so by their names and key files; any other\n"
                "file in the cache folder is left alone.\n\n") +
    SettingsHelp() +
    "\nExit status: 0 listed (or pruned), 1 the folder could not be read or an entry not\n"
    "removed, 2 usage.\n\n"
    "example: orvo cache --prune --older-than 90\n";

// Used by the AGE column and by the --older-than limit, so both count a day as 24 hours.
constexpr int64_t kSecondsPerDay = 86400;

struct Plan {
    bool prune = false;
    // 0 is a real limit, so the tests for "given" are >= 0 and not > 0.
    int32_t older_than_days = -1; // -1: no age limit
    SettingsOptions settings;
};

// What neither the two flags nor the RAW settings take ends as an operand, which this command
// refuses.
Plan Parse(const Arguments& args) {
    Plan plan;
    for (ArgReader in(args); in.More();) {
        if (in.Flag("--prune"))
            plan.prune = true;
        else if (auto days = in.Value("--older-than"))
            plan.older_than_days = ParseInt(*days, "--older-than", 0, 100000);
        else if (!plan.settings.Take(in))
            throw UsageError("takes no operand: '" + in.Operand() + "'");
    }
    // Tested after the loop, so that the two options may come in either order.
    if (plan.older_than_days >= 0 && !plan.prune)
        throw UsageError("--older-than goes with --prune");
    return plan;
}

// The order of the tests picks the word when several would fit. The `proven` test has to be first:
// the one after it reads e.record without looking whether there is one.
const char* StateWord(const RawCacheEntry& e) {
    if (!e.proven)
        return "unkeyed";
    if (e.record->raw_file.empty())
        return "old";
    // The RAW file's state goes before the copy's: an entry whose RAW file is gone is "gone" even
    // when its copy does not match either. Current alone leaves the switch for the last test.
    switch (e.raw_state) {
    case RawFileState::Gone:
        return "gone";
    case RawFileState::Changed:
        return "changed";
    case RawFileState::Unknown:
        return "unknown";
    case RawFileState::Current:
        break;
    }
    return e.cache_matches ? "current" : "stale";
}

// What the JPEG copy holds, from the kind its name gives.
std::string KindWord(const RawCacheEntry& e) {
    const std::string stem = std::filesystem::path(e.cache_file).stem().string();
    for (const std::wstring_view variant : settings_store::kRawCacheVariants) {
        // An empty variant has to be skipped: every stem ends with it, and substr(1) of an empty
        // string throws. For the others the first character is dropped, so a variant "-half" would
        // give "half" for the stem "photo-half".
        const std::string word = Utf8(variant);
        if (!word.empty() && stem.ends_with(word))
            return word.substr(1);
    }
    // A variant found in the name is told even when the copy is missing; "no copy" is left for
    // names without one.
    return e.cache_present ? "decoded" : "no copy";
}

// Counts in steps of 1024, with a decimal from KB on: 500 gives "500 B", 1536 gives "1.5 KB".
std::string SizeText(uint64_t bytes) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // The second condition keeps `unit` inside the array, so sizes past the last unit stay in TB:
    // 2048 TB is printed as "2048.0 TB".
    for (; value >= 1024 && unit + 1 < std::size(units); ++unit)
        value /= 1024;
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

// Takes the largest unit that fits at least once and rounds down: 90000 seconds give "1 d", 7199
// give "1 h".
std::string AgeText(int64_t seconds) {
    const struct {
        int64_t size;
        const char* unit;
    } steps[] = {{kSecondsPerDay, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
    for (const auto& step : steps) {
        // The step of one second is taken whatever the age, so the loop always returns. A file
        // time ahead of the clock gives a negative age, shown as "0 s".
        if (seconds >= step.size || step.size == 1)
            return std::to_string(std::max<int64_t>(0, seconds) / step.size) + " " + step.unit;
    }
    return "";
}

void PrintEntry(const char* lead, const RawCacheEntry& e, int64_t now) {
    // Without a recorded RAW file the cache file's own name stands in, in parentheses. e.record is
    // tested first, as unproven entries are listed too.
    const std::string raw =
        e.record && !e.record->raw_file.empty()
            ? e.record->raw_file
            : "(" + std::filesystem::path(e.cache_file).filename().string() + ")";
    // The column widths are repeated in the heading that Run prints; change both together.
    std::printf("%s%9s  %7s  %-8s %-8s %s\n", lead, SizeText(e.bytes).c_str(),
                AgeText(now - e.modified_s).c_str(), StateWord(e), KindWord(e).c_str(),
                Printable(raw).c_str());
}

// Whether --prune removes the entry: it serves no RAW file, or it is older than asked.
bool Removable(const Plan& plan, const RawCacheEntry& e, int64_t now) {
    // Comes before the other tests, so that neither a RAW state nor an age limit can remove an
    // unproven entry.
    if (!e.proven)
        return false;
    // A copy that is missing, or is not the one recorded, is stale; an old record matches none.
    if (e.raw_state == RawFileState::Gone || e.raw_state == RawFileState::Changed ||
        !e.cache_matches)
        return true;
    // An entry whose RAW file cannot be examined, but whose copy matches, goes by age alone. The
    // limit is strict: with 90 days an entry of exactly 7776000 seconds stays. The product is made
    // in 64 bits, as the 100000 days Parse allows are 8640000000 seconds.
    return plan.older_than_days >= 0 &&
           now - e.modified_s > int64_t{plan.older_than_days} * kSecondsPerDay;
}

int Run(const Arguments& args) {
    const Plan plan = Parse(args);
    ConfigManager cfg;
    plan.settings.Apply(cfg);
    const std::string folder = settings_store::RawCacheFolder(cfg);
    std::vector<RawCacheEntry> entries;
    try {
        entries = settings_store::ListRawCache(cfg);
    } catch (const std::exception& e) {
        ReportFailure("cache", folder, e.what());
        return kExitSomeFailed;
    }
    // Read once, so that the ages printed and the limit applied agree for the whole run.
    const int64_t now = std::time(nullptr);
    if (!plan.prune && !entries.empty())
        std::printf("%9s  %7s  %-8s %-8s %s\n", "SIZE", "AGE", "STATE", "KIND", "RAW FILE");
    // An entry that could not be removed counts in both `failed` and `kept`, since it still takes
    // up its space.
    size_t kept = 0, removed = 0, failed = 0;
    uint64_t kept_bytes = 0, freed = 0;
    for (const RawCacheEntry& e : entries) {
        std::string reason;
        if (plan.prune && Removable(plan, e, now)) {
            if (settings_store::RemoveRawCacheEntry(e, reason)) {
                PrintEntry("removed ", e, now);
                ++removed;
                freed += e.bytes;
                continue;
            }
            // No `continue` here: the entry goes on to be counted as kept.
            ReportFailure("cache", e.cache_file, reason);
            ++failed;
        } else if (!plan.prune) {
            PrintEntry("", e, now);
        }
        ++kept;
        kept_bytes += e.bytes;
    }
    if (!plan.prune) {
        std::printf("cache: %zu entr%s, %s in %s\n", kept, kept == 1 ? "y" : "ies",
                    SizeText(kept_bytes).c_str(), Printable(folder).c_str());
        return kExitOk;
    }
    // The helper takes the path of an output and looks beside it, so a file name is added to the
    // folder. A cache folder that does not exist is passed over.
    const RemovedFiles temporaries =
        std::filesystem::is_directory(folder)
            ? RemoveStaleTemporariesBeside((std::filesystem::path(folder) / "entry").string())
            : RemovedFiles{};
    std::printf("cache: freed %s in %s: %zu entr%s removed, %zu temporar%s of stopped runs; %zu "
                "entr%s kept (%s)\n",
                SizeText(freed + temporaries.bytes).c_str(), Printable(folder).c_str(), removed,
                removed == 1 ? "y" : "ies", temporaries.files, temporaries.files == 1 ? "y" : "ies",
                kept, kept == 1 ? "y" : "ies", SizeText(kept_bytes).c_str());
    return failed == 0 ? kExitOk : kExitSomeFailed;
}

} // namespace

const Command kCacheCommand{"cache", "list the RAW cache, and prune it", kHelp.c_str(), Run};

} // namespace orvo
