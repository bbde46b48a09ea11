// The picture turned as its file's EXIF orientation says: a left-right mirror, and the eight
// orientations as a turn followed by a mirror.
#include "image_object/COVImage.h"

#include "image_object/pixel_memory.h"

#include <utility>

namespace {

constexpr uint32_t kPixelSize = 3;

// Kit turn codes, and none.
constexpr uint32_t kNoTurn = 3;
constexpr uint32_t kTurnRight = 0;
constexpr uint32_t kTurnHalf = 1;
constexpr uint32_t kTurnLeft = 2;

struct Steps {
    uint32_t turn;
    bool mirror;
};

// EXIF 2.3, 4.6.4 A, Orientation: where the stored rows and columns belong. The turn comes
// first, since only it can fail (for lack of memory) and it then leaves the picture as it was.
// 5 (rows are the left side) is a transpose: a quarter turn right and a mirror; 7, the other
// diagonal, a quarter turn left and a mirror.
constexpr Steps kOrientationSteps[8] = {
    {kNoTurn, false},   {kNoTurn, true},     {kTurnHalf, false}, {kTurnHalf, true},
    {kTurnRight, true}, {kTurnRight, false}, {kTurnLeft, true},  {kTurnLeft, false},
};

} // namespace

int32_t COVImage::GetOrientation() const {
    return m_Orientation;
}

void COVImage::MirrorImage() {
    if (m_RgbImg == nullptr)
        return;
    if (_IS3MirrorImageInPlace(m_RgbImg, m_Width, m_Height, kPixelSize) == 0)
        return;
    // The before-sharpening copy no longer fits the picture (as after RotateImage).
    orvo::ReleaseBlock(m_BeforeUnsharpCopyRgbImg);
}

bool COVImage::ApplyOrientation(int32_t Orientation) {
    if (m_RgbImg == nullptr || Orientation < 1 || Orientation > 8)
        return false;
    const Steps steps = kOrientationSteps[Orientation - 1];
    if (steps.turn != kNoTurn) {
        if (_IS3QuickRotateImageInPlace(m_RgbImg, m_Width, m_Height, steps.turn, kPixelSize) == 0)
            return false;
        if (steps.turn != kTurnHalf)
            std::swap(m_Width, m_Height);
        orvo::ReleaseBlock(m_BeforeUnsharpCopyRgbImg);
    }
    if (steps.mirror)
        MirrorImage();
    m_Orientation = 1;
    return true;
}
