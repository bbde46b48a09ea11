// One picture loaded into a COVImage for one command or one worker's file: the object serves
// that one load and is closed on every path.
#pragma once

#include <orvo/image_object/COVImage.h>

#include <string>

namespace orvo {

class ImageSession {
public:
    explicit ImageSession(ConfigManager& cfg) : cfg_(cfg), image_(cfg) {}
    ~ImageSession() { image_.Close(); }

    ImageSession(const ImageSession&) = delete;
    ImageSession& operator=(const ImageSession&) = delete;

    // Loads `file`; on failure `reason` says why, as far as can be told.
    bool Load(const std::string& file, std::string& reason);
    // Loads `file` decoding no more than `max_size` pixels on its longer side need (0: the whole
    // picture), not fitted;
    // `full_width` x `full_height` is the size of the picture it shows
    // (COVImage::LoadBitmapReduced).
    bool LoadReduced(const std::string& file, int32_t max_size, int32_t& full_width,
                     int32_t& full_height, std::string& reason);

    COVImage& operator*() { return image_; }
    COVImage* operator->() { return &image_; }

private:
    ConfigManager& cfg_;
    COVImage image_;
};

// The load of an ImageSession into an image object of the caller's: `file` whole (`max_size` 0)
// or read for `max_size` (COVImage::LoadBitmapReduced) and fitted as convert --fit fits, its
// longer side exactly `max_size` (`enlarge` false: a smaller picture keeps its size); on failure
// `reason` says why, as far as can be told.
bool LoadPictureInto(COVImage& image, const ConfigManager& cfg, const std::string& file,
                     int32_t max_size, bool enlarge, std::string& reason);

// The image object's reason for a failed call: the kit's text, the system's reason and the
// reader's message, each where there is one.
std::string FailureText(const COVFailure& failure);

} // namespace orvo
