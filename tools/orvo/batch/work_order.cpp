#include "batch/work_order.h"

#include <orvo/exif_reader/exif.h>
#include <orvo/platform/win32/regular_file.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <sys/stat.h>

namespace orvo {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Progressive frames (SOF2, SOF6, SOF10, SOF14) are decoded scan by scan through a buffer of
// every coefficient: about three times the work a pixel of a sequential frame takes.
constexpr double kProgressiveWork = 3;

bool IsProgressive(int32_t marker) {
    return (marker & 3) == 2;
}

double WorkGuess(const std::string& path) {
    struct stat st {};
    // Opened without waiting, and only when a regular file: a pipe would block the read.
    const int fd = platform::OpenRegularFile(path.c_str(), st);
    if (fd < 0)
        return 0;
    const std::unique_ptr<FILE, FileCloser> file(::fdopen(fd, "rb"));
    if (!file) {
        ::close(fd);
        return 0;
    }
    // The summary reader's scan: the frame header it met stays in the record even when a later
    // section fails. Its notices are of no use here.
    Cexif reader;
    reader.MessageStream = nullptr;
    reader.DecodeExif(file.get());
    const tag_ExifInfo& info = *reader.Info;
    const double work = double(info.Width) * double(info.Height) *
                        (IsProgressive(info.SofMarker) ? kProgressiveWork : 1);
    return work > 0 ? work : double(st.st_size);
}

} // namespace

std::vector<size_t> WorkOrder(const std::vector<std::string>& files) {
    std::vector<double> guesses;
    guesses.reserve(files.size());
    for (const std::string& f : files)
        guesses.push_back(WorkGuess(f));
    std::vector<size_t> order(files.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return guesses[a] > guesses[b]; });
    return order;
}

} // namespace orvo
