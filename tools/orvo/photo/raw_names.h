// The camera RAW file names the tool sends to the RAW decoder: every one LibRaw 0.20 reads.
#pragma once

namespace orvo {

// The value the tool gives the "RAWExtensions" setting unless the settings file or a --set
// gives another.
extern const wchar_t* const kCameraRawNames;

} // namespace orvo
