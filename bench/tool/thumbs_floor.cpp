// The floor of a JPEG thumbnail: libjpeg-turbo's decode of each file at the DCT scale a load for
// the size takes (the smallest of 1/2, 1/4 and 1/8 that leaves twice the wanted side), and
// nothing else: no resampling, no encoding, no writing.
// Usage: thumbs_floor SIZE FILE...   Prints the number of files decoded.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// As the kit chooses it: the largest denominator whose side, rounded up, is at least 2 x size.
int Denominator(int width, int height, int size) {
    const int longer = std::max(width, height);
    int chosen = 1;
    for (int d = 2; d <= 8; d *= 2) {
        if ((longer + d - 1) / d >= 2 * size)
            chosen = d;
    }
    return chosen;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: thumbs_floor SIZE FILE...\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
    std::vector<unsigned char> pixels;
    int decoded = 0;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary | std::ios::ate);
        std::vector<unsigned char> bytes(
            static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        int width = 0, height = 0, subsampling = 0, colours = 0;
        if (tjDecompressHeader3(tj.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                                &colours) != 0)
            continue;
        const int d = Denominator(width, height, size);
        const int w = (width + d - 1) / d;
        const int h = (height + d - 1) / d;
        pixels.resize(size_t(w) * size_t(h) * 3);
        if (tjDecompress2(tj.get(), bytes.data(), bytes.size(), pixels.data(), w, 0, h, TJPF_RGB,
                          0) == 0)
            ++decoded;
    }
    std::printf("%d\n", decoded);
    return 0;
}
