/*
 * Reads and writes P6 pictures as plain byte strings. ReadPpm loads the whole file, then moves one
 * position through it: past the magic, through three HeaderNumber calls that must come in the
 * order width, height, maximum value, and on to the samples. Each failed check throws with the
 * path in front. WritePpm produces the same layout row by row.
 */
#include "ppm.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pixels_bench {

namespace {

// Reads the next header number, skipping white space and # comments.
uint64_t HeaderNumber(const std::string& bytes, size_t& pos, const std::string& path) {
    // A comment is skipped up to its newline, which the next pass takes as white space. The
    // uint8_t cast matters because isspace is undefined for negative values.
    while (pos < bytes.size() && (std::isspace(uint8_t(bytes[pos])) || bytes[pos] == '#')) {
        if (bytes[pos] == '#')
            while (pos < bytes.size() && bytes[pos] != '\n')
                ++pos;
        else
            ++pos;
    }
    uint64_t value = 0;
    size_t digits = 0;
    // Ten digits give at most 9999999999, which fits 64 bits but not 32, so callers must check the
    // range before narrowing.
    for (; pos < bytes.size() && std::isdigit(uint8_t(bytes[pos])) && digits < 10; ++pos, ++digits)
        value = value * 10 + uint64_t(bytes[pos] - '0');
    if (digits == 0)
        throw std::runtime_error(path + ": damaged PPM header");
    return value;
}

} // namespace

pixels_test::Picture ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot be opened");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6')
        throw std::runtime_error(path + ": not a binary PPM");
    size_t pos = 2;
    const uint64_t w = HeaderNumber(bytes, pos, path);
    const uint64_t h = HeaderNumber(bytes, pos, path);
    const uint64_t maxval = HeaderNumber(bytes, pos, path);
    if (maxval != 255 || w == 0 || h == 0 || w > 100000 || h > 100000)
        throw std::runtime_error(path + ": not an 8-bit PPM of a usable size");
    ++pos; // the single white-space byte before the samples
    pixels_test::Picture p{uint32_t(w), uint32_t(h)};
    // A file that ends right after "255" leaves pos one past the end; the first test keeps the
    // subtraction from wrapping. Bytes after the samples are ignored.
    if (pos > bytes.size() || bytes.size() - pos < p.bytes.size())
        throw std::runtime_error(path + ": truncated");
    std::copy(bytes.begin() + std::ptrdiff_t(pos),
              bytes.begin() + std::ptrdiff_t(pos + p.bytes.size()), p.bytes.begin());
    return p;
}

void WritePpm(const std::string& path, const pixels_test::Picture& p) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    // Rows are stride bytes apart in memory but width * 3 bytes in the file, so any padding is
    // left out.
    for (uint32_t y = 0; y < p.height; ++y)
        out.write(reinterpret_cast<const char*>(p.data()) + size_t{y} * p.stride,
                  std::streamsize(p.width) * 3);
    // A failed open or write leaves the stream in a failed state, so this one check covers them
    // all.
    if (!out.flush())
        throw std::runtime_error(path + ": cannot be written");
}

} // namespace pixels_bench
