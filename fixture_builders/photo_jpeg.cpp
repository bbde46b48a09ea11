/*
 * Compresses packed RGB through TurboJPEG, then splices the caller's sections between the
 * start-of-image marker and the rest of the encoder's output, leaving out a leading APP0.
 */
#include "fixture_builders/photo_jpeg.h"

#include <memory>
#include <stdexcept>
#include <turbojpeg.h>

namespace photo_jpeg {

Bytes Encode(const Bytes& rgb, int width, int height, int quality, const Bytes& sections) {
    const std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    if (!tj || rgb.size() != static_cast<size_t>(width) * height * 3)
        throw std::runtime_error("cannot encode the JPEG");
    unsigned char* data = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj.get(), rgb.data(), width, 0, height, TJPF_RGB, &data, &size, TJSAMP_420,
                    quality, TJFLAG_ACCURATEDCT) != 0)
        throw std::runtime_error(tjGetErrorStr2(tj.get()));
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(data, tjFree);
    // Index of the first encoder byte to keep. An APP0 length excludes the marker's two bytes, so
    // a length of 16 gives 4 + 16 = 20; without an APP0, everything after the start marker stays.
    size_t rest = 2; // after FF D8
    if (size > 6 && data[2] == 0xFF && data[3] == 0xE0)
        rest = 4 + ((size_t{data[4]} << 8) | data[5]);
    if (rest > size)
        throw std::runtime_error("the encoder wrote a broken JPEG");
    Bytes out;
    out.reserve(2 + sections.size() + (size - rest));
    out.push_back(0xFF);
    out.push_back(0xD8);
    out.insert(out.end(), sections.begin(), sections.end());
    out.insert(out.end(), data + rest, data + size);
    return out;
}

} // namespace photo_jpeg
