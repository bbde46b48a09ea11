// The order in which a batch of pictures is worked on several threads: the most work first, so
// that the batch does not end with one worker on a big picture while the others wait.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvo {

// The indexes of `files`, the most work first; files of equal guesses keep their order. The work
// is guessed in pixels: a JPEG's frame size when its header tells (three times that for a
// progressive JPEG, decoded scan by scan), else the file's byte count
// (RAW, PNG and TIFF files hold about one to three bytes a pixel, while a JPEG's bytes a pixel
// vary too much to tell its size); 0 for a file that cannot be read.
std::vector<size_t> WorkOrder(const std::vector<std::string>& files);

} // namespace orvo
