// The XMP sidecar of a photo: the file a photo editor keeps beside it with its edits (rating,
// keywords, orientation...), under one of the two names editors write, NAME.EXT.xmp or NAME.xmp.
#pragma once

#include <orvo/image_object/COVImage.h>

#include <string>

namespace orvo {

// The sidecar of `photo`: NAME.EXT.xmp, else NAME.xmp (each also as .XMP), the first that is
// there; "" when there is none.
std::string SidecarOf(const std::string& photo);

// Merges the sidecar at `sidecar` into the picture `image` loaded (after its ReadMetadata). ""
// when merged; else why it was not (it cannot be read, or is no XMP packet), and the picture is
// as it was.
std::string MergeSidecar(COVImage& image, const std::string& sidecar);

} // namespace orvo
