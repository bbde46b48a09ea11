// The record a batch keeps in its output folder of which picture each output was made from, and
// with which options: what tells a later run that an output is up to date, and that a name
// belongs to another picture's output and must not be taken.
#pragma once

#include <ctime>
#include <deque>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace orvo {

// The index file's name in the output folder.
extern const char* const kOutputIndexName;

// What a write of a file changes: its size and modification time, and the file itself (its
// inode; a picture's is not compared, as a copy or a restore from a backup changes it). Size -1:
// no file.
struct FileMark {
    off_t size = -1;
    timespec modified{};
    ino_t inode = 0;

    bool SameContents(const FileMark& other) const; // size and time
    bool SameFile(const FileMark& other) const;     // and inode
};
// The mark of the file at `path` (following links); size -1 when there is none.
FileMark MarkOf(const std::string& path);

// One output: the file (relative to the output folder), the picture it was made from (its
// absolute path), the picture's mark then (size and time; a copy or a restore from a backup
// keeps them), the output's mark as written, and the options it was made with (a text the
// command makes; equal texts mean equal outputs). The texts are views of those the index keeps.
struct OutputRecord {
    std::string_view output;
    std::string_view source;
    FileMark source_mark;
    FileMark output_mark;
    std::string_view options;
};

// What a run finds for one output it is to make.
enum class OutputState {
    Missing,      // no file under the name: make it
    UpToDate,     // made from this picture as it is now, with these options, and not changed since
    Stale,        // made from this picture, but the picture, the options or the output changed
    Unrecorded,   // a file the index does not know (made by hand, or before the index existed)
    OtherPicture, // recorded as the output of another picture: never replaced
    NotAFile,     // a folder or another thing that no output may replace
};

// The index of one output folder, open for one run. The run holds the folder's lock from Open
// to destruction: a second run into the same folder is refused rather than mixing records.
// Records are appended as outputs are made (one write each, safe from any thread), so that a
// run stopped half-way keeps the records of what it made; reading takes the last record of each
// output, and closing rewrites the file without superseded records and records of outputs that
// are gone.
class OutputIndex {
public:
    // Opens (making it when missing) the index of `out_dir`, which must exist. Null, with the
    // reason, when the folder cannot be locked or the index cannot be read or written.
    static std::unique_ptr<OutputIndex> Open(const std::string& out_dir, std::string& reason);
    ~OutputIndex();

    OutputIndex(const OutputIndex&) = delete;
    OutputIndex& operator=(const OutputIndex&) = delete;

    // True when the output at `output` (a path under the folder) is recorded as made from a
    // picture other than `source` (an absolute path).
    bool OwnedByOther(const std::string& output, std::string_view source) const;
    // The outputs (paths under the folder, as OwnedByOther takes them) recorded for a picture.
    std::vector<std::string> OutputsOf(std::string_view source) const;

    // The state of `output` for `source` (whose file is `source_mark` now) made with `options`.
    // A link is followed.
    OutputState StateOf(const std::string& source, const FileMark& source_mark,
                        const std::string& output, const std::string& options) const;

    // Records that `output` (a file written beside its place, at `written`, and about to be
    // renamed to `output`) is made from `source`, as `source_mark` found its file before it was
    // read, with `options`. False with the reason when the record cannot be written. Safe from
    // several threads at once.
    bool Record(const std::string& source, const FileMark& source_mark, const std::string& output,
                const std::string& written, const std::string& options, std::string& reason);

private:
    OutputIndex(std::string out_dir, int folder_fd, int index_fd)
        : out_dir_(std::move(out_dir)), folder_fd_(folder_fd), index_fd_(index_fd) {}
    std::string Relative(const std::string& output) const;
    // Keeps `r` as the record of its output; its texts must live as long as the index.
    void Keep(const OutputRecord& r);
    // A view of `text` that lives as long as the index.
    std::string_view KeepText(std::string text);
    void Compact();

    std::string out_dir_;
    int folder_fd_;
    int index_fd_;
    size_t lines_ = 0;                // records in the file, superseded ones included
    mutable std::shared_mutex mutex_; // shared by readers: a plan looks on every core at once
    // The records view the file's text as read, and texts kept since (unescaped fields, new
    // records): a large index is read and dropped without a string per field
    // (bench_tool_thumbs, the rerun).
    std::string text_;
    std::deque<std::string> kept_; // grows without moving what it holds
    std::unordered_map<std::string_view, OutputRecord> records_;            // by output, relative
    std::unordered_multimap<std::string_view, std::string_view> by_source_; // source to output
};

// What a run does with one output of `source` made with `options`: make it (missing, stale, or
// up to date and `force`), leave it (up to date), or refuse it: a file orvo did not make (unless
// `force`), another picture's output, or no file. `refusal` names the output and says why.
struct OutputDecision {
    bool make = false;
    std::string refusal;
};
OutputDecision Decide(const OutputIndex& index, const std::string& source,
                      const FileMark& source_mark, const std::string& output,
                      const std::string& options, bool force);

// The working folder as SourceKey takes it ("" when there is none), which a batch asks once:
// asked for each path, it was most of a rerun over a tree given by a relative path
// (bench_tool_thumbs).
std::string WorkingFolder();
// A picture's path as the index records it: absolute (a relative one below `working_folder`)
// and lexically normal, so that two spellings of a name are one picture.
std::string SourceKey(const std::string& path, const std::string& working_folder);

} // namespace orvo
