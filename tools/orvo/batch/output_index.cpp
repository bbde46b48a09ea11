/*
 * Remembers, in a text file inside the output folder, which source and options each output was
 * made from, so that a later run can tell what to make again. Open locks the folder, loads the
 * file and keeps the last record of each output; Record appends one line and updates the same two
 * maps, one by output and one by source. The maps hold views into text_ and kept_, so those texts
 * must outlive the records. Lookups share mutex_ and Record takes it alone. The destructor
 * compacts the file before it gives up the lock.
 */
#include "batch/output_index.h"

#include "batch/files.h"

#include <orvo/platform/win32/temp_file.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo {

const char* const kOutputIndexName = ".orvo-index";

namespace {

namespace fs = std::filesystem;

// The leading # makes the loading loop pass over this line, and its line feed makes it count as a
// whole line when a cut tail is looked for.
constexpr std::string_view kHeader = "# orvo output index 1\n";

// Fields are apart by tabs and records end with a line feed; both, the backslash and the
// carriage return travel escaped, so that any file name survives.
void AppendField(std::string& line, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
    line += '\t';
}

// Undoes AppendField in one pass from the left, so an escaped backslash is used up before the
// letter after it: a name holding a backslash and an n is written as two backslashes and an n, and
// comes back as it was, not as a line feed. A lone backslash at the end is kept.
std::string Unescape(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        const char c = field[++i];
        text += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return text;
}

// The whole field must be the number: "12x", an empty field and a value too large for Int are all
// refused.
template <typename Int>
bool ParseNumber(std::string_view field, Int& value) {
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size();
}

void AppendNumber(std::string& line, long long value) {
    line += std::to_string(value);
    line += '\t';
}

std::string RecordLine(const OutputRecord& r) {
    std::string line;
    AppendField(line, r.output);
    AppendField(line, r.source);
    for (const FileMark* mark : {&r.source_mark, &r.output_mark}) {
        AppendNumber(line, mark->size);
        AppendNumber(line, mark->modified.tv_sec);
        AppendNumber(line, mark->modified.tv_nsec);
        AppendNumber(line, static_cast<long long>(mark->inode));
    }
    AppendField(line, r.options);
    // The last AppendField left a tab; turning it into the line feed gives 11 fields with 10 tabs
    // between them, the count ParseRecord insists on.
    line.back() = '\n';
    return line;
}

// A record from one line without its line feed, its texts views of the line or, where a field
// has escapes, of its text unescaped by `keep`; false for a line of another shape.
template <typename Keep>
bool ParseRecord(std::string_view line, OutputRecord& r, const Keep& keep) {
    // Two texts, four numbers for each of the two marks, and the options: 2 + 2 * 4 + 1 = 11.
    std::array<std::string_view, 11> fields;
    size_t count = 0;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        // A twelfth field is refused here, before it could be stored past the array; too few are
        // refused after the loop.
        if (count == fields.size())
            return false;
        fields[count++] = line.substr(start, tab - start);
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    if (count != fields.size())
        return false;
    const auto text = [&](std::string_view field) {
        return field.find('\\') == std::string_view::npos ? field : keep(Unescape(field));
    };
    r.output = text(fields[0]);
    r.source = text(fields[1]);
    size_t at = 2;
    for (FileMark* mark : {&r.source_mark, &r.output_mark}) {
        if (!ParseNumber(fields[at], mark->size) ||
            !ParseNumber(fields[at + 1], mark->modified.tv_sec) ||
            !ParseNumber(fields[at + 2], mark->modified.tv_nsec) ||
            !ParseNumber(fields[at + 3], mark->inode))
            return false;
        at += 4;
    }
    r.options = text(fields[10]);
    return !r.output.empty() && !r.source.empty();
}

// A write may take only part of the bytes, so the rest is offered again until none is left; an
// interrupted call is simply repeated.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Straight into a buffer of the file's size, with a byte more to see the end (a file that grows
// meanwhile is read on).
bool ReadAll(int fd, std::string& bytes) {
    struct stat st;
    const size_t size =
        ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    // For a file of 100 bytes the buffer has 101: the first read brings 100, the second finds room
    // for one, returns 0 and so proves the end without the buffer being doubled.
    bytes.resize(size + 1);
    for (size_t have = 0;;) {
        if (have == bytes.size())
            bytes.resize(2 * bytes.size());
        const ssize_t n =
            ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            bytes.resize(have);
            return true;
        }
        have += static_cast<size_t>(n);
    }
}

} // namespace

// Judges by size and modification time to the nanosecond; the bytes themselves are not read.
bool FileMark::SameContents(const FileMark& o) const {
    return size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
}

// The inode also tells apart a file that was replaced by another of the same size and time.
bool FileMark::SameFile(const FileMark& o) const {
    return SameContents(o) && inode == o.inode;
}

FileMark MarkOf(const std::string& path) {
    const FileStamp stamp = StampOf(path);
    return stamp.exists ? FileMark{stamp.size, stamp.modified, stamp.inode} : FileMark{};
}

std::string WorkingFolder() {
    std::error_code ec;
    const fs::path folder = fs::current_path(ec);
    return ec ? std::string() : folder.native();
}

// Gives one picture the same key however its path is spelled: "a.jpg" and "x/../a.jpg" in /photos
// both become /photos/a.jpg. This is work on the text alone, so symbolic links are not resolved.
// Without a working folder a relative path stays relative.
std::string SourceKey(const std::string& path, const std::string& working_folder) {
    // Most paths of a batch are normal already (no ".", "..", or empty component), and the
    // working folder is: they are joined as text; the rest take the library's road.
    const bool normal =
        !path.empty() && path != "." && path != ".." && !path.ends_with('/') &&
        !path.ends_with("/.") && !path.ends_with("/..") && !path.starts_with("./") &&
        !path.starts_with("../") && path.find("//") == std::string::npos &&
        path.find("/./") == std::string::npos && path.find("/../") == std::string::npos;
    if (normal && path.starts_with('/'))
        return path;
    if (normal && working_folder.starts_with('/'))
        return working_folder.ends_with('/') ? working_folder + path : working_folder + '/' + path;
    const fs::path given(path);
    return (given.is_absolute() || working_folder.empty() ? given
                                                          : fs::path(working_folder) / given)
        .lexically_normal()
        .native();
}

// `force` remakes an output that is up to date and replaces a file without a record, but it never
// overrides the last two refusals: another picture's output or something that is not a file. An
// up-to-date output is skipped with an empty text, which sets it apart from a refusal.
OutputDecision Decide(const OutputIndex& index, const std::string& source,
                      const FileMark& source_mark, const std::string& output,
                      const std::string& options, bool force) {
    switch (index.StateOf(source, source_mark, output, options)) {
    case OutputState::Missing:
    case OutputState::Stale:
        return {true, ""};
    case OutputState::UpToDate:
        return {force, ""};
    case OutputState::Unrecorded:
        if (force)
            return {true, ""};
        return {false, output + " exists, and orvo did not make it from this picture (use "
                                "--force to replace it)"};
    case OutputState::OtherPicture:
        return {false, output + " is the output of another picture"};
    case OutputState::NotAFile:
        return {false, output + " is a folder or another thing that is not a file"};
    }
    return {};
}

std::unique_ptr<OutputIndex> OutputIndex::Open(const std::string& out_dir, std::string& reason) {
    const int folder = ::open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        reason = "cannot open the folder: " + SystemReason(errno);
        return nullptr;
    }
    // LOCK_NB makes a second run fail at once instead of waiting. The lock lasts as long as this
    // descriptor stays open, so the index object keeps it.
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        // The reason is taken before the close, which could change errno.
        reason = errno == EWOULDBLOCK ? "another run of orvo is writing into this folder"
                                      : "cannot lock the folder: " + SystemReason(errno);
        ::close(folder);
        return nullptr;
    }
    const std::string path = (fs::path(out_dir) / kOutputIndexName).native();
    // With O_APPEND each write lands at the end of the file, so neither the reading nor the cut
    // below has to move a file position. O_NOFOLLOW refuses an index that is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        reason =
            "cannot open its index " + std::string(kOutputIndexName) + ": " + SystemReason(errno);
        ::close(folder);
        return nullptr;
    }
    // From here the object owns both descriptors, so the failures below just return and its
    // destructor closes them; with no line counted yet, Compact has nothing to do.
    std::unique_ptr<OutputIndex> index(new OutputIndex(out_dir, folder, fd));
    std::string& bytes = index->text_;
    if (!ReadAll(fd, bytes)) {
        reason =
            "cannot read its index " + std::string(kOutputIndexName) + ": " + SystemReason(errno);
        return nullptr;
    }
    // A record cut short by a stopped run is dropped, so that the next one starts a line.
    const size_t end = bytes.rfind('\n');
    // For "A\nB" the last feed is at 1, so 2 bytes stay and "B" is cut. Without a feed nothing
    // stays, and the header is written anew.
    const size_t whole = end == std::string::npos ? 0 : end + 1;
    if (whole != bytes.size() && ::ftruncate(fd, static_cast<off_t>(whole)) != 0) {
        reason =
            "cannot mend its index " + std::string(kOutputIndexName) + ": " + SystemReason(errno);
        return nullptr;
    }
    bytes.resize(whole);
    if (bytes.empty() && !WriteAll(fd, kHeader)) {
        reason =
            "cannot write its index " + std::string(kOutputIndexName) + ": " + SystemReason(errno);
        return nullptr;
    }
    const auto lines = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    index->records_.reserve(lines);
    index->by_source_.reserve(lines);
    // Records will hold views into this text, so it must not change once parsing has begun.
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const size_t feed = rest.find('\n');
        const std::string_view line = rest.substr(0, feed);
        // The text was cut to end with a line feed, so one is found each time; without that, feed
        // + 1 would wrap to 0 and the loop would not end.
        rest.remove_prefix(feed + 1);
        OutputRecord r;
        if (line.empty() || line.front() == '#' || !ParseRecord(line, r, [&](std::string text) {
                return index->KeepText(std::move(text));
            }))
            continue;
        // Counts superseded records too, unlike records_; the difference tells Compact that a
        // rewrite is worthwhile. Lines passed over above are not counted and cause no rewrite by
        // themselves.
        ++index->lines_;
        index->Keep(r);
    }
    return index;
}

OutputIndex::~OutputIndex() {
    // Must come before the closes: the rewrite replaces the index, and the lock has to keep other
    // runs out until that is done.
    Compact();
    ::close(index_fd_);
    ::close(folder_fd_); // and with it the lock
}

// The view is good only while kept_ neither moves nor drops its strings. There is no locking here:
// Record calls it with mutex_ held, Open before anyone else has the index.
std::string_view OutputIndex::KeepText(std::string text) {
    return kept_.emplace_back(std::move(text));
}

// The last record of an output wins. Its old entry in by_source_ has to go first, found through
// the old record's source, or OutputsOf would still list the output under a picture that no longer
// owns it. The caller holds mutex_ or is alone with the index.
void OutputIndex::Keep(const OutputRecord& r) {
    const auto old = records_.find(r.output);
    if (old != records_.end()) {
        const auto [first, last] = by_source_.equal_range(old->second.source);
        for (auto it = first; it != last; ++it) {
            if (it->second == r.output) {
                by_source_.erase(it);
                break;
            }
        }
    }
    by_source_.emplace(r.source, r.output);
    // For an output already present this replaces the record but leaves the map's key, which still
    // views the first record's text; superseded texts therefore cannot be dropped.
    records_.insert_or_assign(r.output, r);
}

// Outputs are named below the folder as given: the common case is a cut of the text.
std::string OutputIndex::Relative(const std::string& output) const {
    // With the folder "out", "out/a/b.jpg" is cut after 4 characters to "a/b.jpg", while
    // "outer/b.jpg" has no slash at position 3 and takes the library's road, as do rests that may
    // need normalizing.
    const bool slash = !out_dir_.empty() && out_dir_.back() == '/';
    if (output.size() > out_dir_.size() + 1 && output.starts_with(out_dir_) &&
        (slash || output[out_dir_.size()] == '/')) {
        std::string rest = output.substr(out_dir_.size() + (slash ? 0 : 1));
        if (rest.find("/.") == std::string::npos && !rest.starts_with(".") &&
            rest.find("//") == std::string::npos)
            return rest;
    }
    return fs::path(output).lexically_relative(out_dir_).lexically_normal().native();
}

// An output without a record belongs to nobody, so the answer is false even if such a file exists.
bool OutputIndex::OwnedByOther(const std::string& output, std::string_view source) const {
    const std::string relative = Relative(output);
    const std::shared_lock lock(mutex_);
    const auto it = records_.find(relative);
    return it != records_.end() && it->second.source != source;
}

std::vector<std::string> OutputIndex::OutputsOf(std::string_view source) const {
    const std::shared_lock lock(mutex_);
    std::vector<std::string> outputs;
    const auto [first, last] = by_source_.equal_range(source);
    const std::string folder = out_dir_.ends_with('/') ? out_dir_ : out_dir_ + "/";
    for (auto it = first; it != last; ++it)
        outputs.push_back(folder + std::string(it->second));
    // The map gives a source's outputs in no useful order; sorting makes the result the same from
    // run to run.
    std::sort(outputs.begin(), outputs.end());
    return outputs;
}

// The disk is asked before the index, so a deleted output is Missing whatever its record says.
// Only ENOENT counts as missing; another failure of stat gives NotAFile, which Decide refuses.
OutputState OutputIndex::StateOf(const std::string& source, const FileMark& source_mark,
                                 const std::string& output, const std::string& options) const {
    struct stat st;
    if (::stat(output.c_str(), &st) != 0)
        return errno == ENOENT ? OutputState::Missing : OutputState::NotAFile;
    if (!S_ISREG(st.st_mode))
        return OutputState::NotAFile;
    const FileMark now{st.st_size, st.st_mtim, st.st_ino};
    const std::string relative = Relative(output);
    const std::shared_lock lock(mutex_);
    const auto it = records_.find(relative);
    if (it == records_.end())
        return OutputState::Unrecorded;
    const OutputRecord& r = it->second;
    if (r.source != source)
        return OutputState::OtherPicture;
    // All three must hold: the same options, an output untouched since it was recorded, and a
    // source of the same size and time. A source that was merely touched thus makes its output
    // Stale.
    return r.options == options && r.output_mark.SameFile(now) &&
                   r.source_mark.SameContents(source_mark)
               ? OutputState::UpToDate
               : OutputState::Stale;
}

bool OutputIndex::Record(const std::string& source, const FileMark& source_mark,
                         const std::string& output, const std::string& written,
                         const std::string& options, std::string& reason) {
    const std::string relative = Relative(output);
    // The mark is taken from `written`, which may have another name than the output. StateOf
    // compares it with the output, inode included, so the written file must itself become the
    // output; a rename keeps size, time and inode.
    OutputRecord r{relative, source, source_mark, MarkOf(written), options};
    // The source's inode plays no part in StateOf, so a picture restored from a copy with its old
    // time still counts as unchanged.
    r.source_mark.inode = 0;
    const std::string line = RecordLine(r);
    // Held over both the append and the maps, so that lines in the file follow the order in which
    // records replace each other in memory.
    const std::lock_guard lock(mutex_);
    if (!WriteAll(index_fd_, line)) {
        reason = "cannot write the index " + (fs::path(out_dir_) / kOutputIndexName).native() +
                 ": " + SystemReason(errno ? errno : ENOSPC);
        return false;
    }
    ++lines_;
    // One kept text holds the record's three; the line's own fields are escaped.
    const std::string_view texts = KeepText(relative + source + options);
    // Until here the record viewed this call's own strings, which end with it; now it views the
    // kept text, cut by the three lengths.
    r.output = texts.substr(0, relative.size());
    r.source = texts.substr(relative.size(), source.size());
    r.options = texts.substr(relative.size() + source.size());
    Keep(r);
    return true;
}

// Rewritten through a temporary file, so that a failure leaves the appended records in place.
void OutputIndex::Compact() {
    // Records of outputs that are gone go with the next rewrite for superseded ones.
    if (lines_ == records_.size())
        return;
    std::string bytes(kHeader);
    size_t kept = 0;
    for (const auto& [relative, record] : records_) {
        // A negative size is the mark of a file that is not there.
        if (MarkOf((fs::path(out_dir_) / std::string(relative)).native()).size < 0)
            continue;
        bytes += RecordLine(record);
        ++kept;
    }
    if (kept == lines_)
        return;
    const std::string path = (fs::path(out_dir_) / kOutputIndexName).native();
    try {
        // Made beside the index so that the rename stays within one file system, and synced before
        // it so that the name does not come to stand for half-written data. After the rename
        // index_fd_ still refers to the replaced file, so nothing may be recorded any more.
        platform::TempFile temp = platform::TempFile::CreateBeside(path);
        if (WriteAll(temp.fd(), bytes) && ::fsync(temp.fd()) == 0 && temp.Close() &&
            ::rename(temp.path().c_str(), path.c_str()) == 0)
            temp.Release();
    } catch (const std::exception&) {
        // The index as appended stays; the next run compacts it.
    }
}

} // namespace orvo
