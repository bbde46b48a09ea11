#include "work_order.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo {

namespace {

// Opened for reading, closed on every path.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool IsStartOfFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Progressive frames (SOF2, SOF6, SOF10, SOF14) are decoded scan by scan through a buffer of
// every coefficient: about three times the work a pixel of a sequential frame takes.
constexpr double kProgressiveWork = 3;

bool IsProgressive(uint8_t marker) {
    return (marker & 3) == 2;
}

// Width x height from the frame header of a JPEG, weighted for a progressive frame, walking its
// marker sections; 0 when the file is no JPEG or its header ends first. A few small reads: the
// sections before the frame header are skipped, not read.
double JpegFrameWork(int fd) {
    std::array<uint8_t, 10> b{};
    if (::pread(fd, b.data(), 2, 0) != 2 || b[0] != 0xFF || b[1] != 0xD8)
        return 0;
    off_t at = 2;
    for (int sections = 0; sections < 64; ++sections) {
        const ssize_t got = ::pread(fd, b.data(), b.size(), at);
        if (got < 4 || b[0] != 0xFF)
            return 0;
        const uint8_t marker = b[1];
        const unsigned length = unsigned{b[2]} << 8 | b[3];
        if (IsStartOfFrame(marker)) {
            if (got < 9)
                return 0;
            const unsigned height = unsigned{b[5]} << 8 | b[6];
            const unsigned width = unsigned{b[7]} << 8 | b[8];
            return double(width) * double(height) * (IsProgressive(marker) ? kProgressiveWork : 1);
        }
        if (marker == 0xDA || length < 2)
            return 0;
        at += 2 + off_t(length);
    }
    return 0;
}

double WorkGuess(const std::string& path) {
    const ReadOnlyFile file(path);
    struct stat st {};
    if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0)
        return 0;
    const double work = JpegFrameWork(file.fd());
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
