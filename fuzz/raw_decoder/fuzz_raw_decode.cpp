// Any bytes through _SARAW_ReadPreview and _SARAW_ReadRAW from a kit memory source: a result or
// null, never a crash, a hang, a read out of bounds or a leaked block. The last byte picks the
// flag word, so the seeds stay plain files and every road (half and full size, both white
// balances) is taken.
#include "platform/imaging_kit/isource.h"
#include "platform/raw_decoder/saraw.h"
#include "platform/win32/global_memory.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool Ready() {
    _IS3Initialize();
    _SARAW_Initialize();
    HGLOBAL hooks = _IS3GetExtHook(0);
    _SARAW_SetImgSourceHooks(hooks);
    GlobalFree(hooks);
    _SARAW_SetThreads(1);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Ready();
    (void)ready;
    const size_t live = GlobalLiveBlocks();
    HISSRC source = _IS3OpenMemorySource(data, size);
    if (source == nullptr)
        return 0;
    SARAWPreview preview{};
    if (_SARAW_ReadPreview(source, 1, &preview) != 0) {
        // The block holds what the preview says.
        volatile uint8_t sink = 0;
        const auto* bytes = static_cast<const uint8_t*>(preview.data);
        for (size_t i = 0; i < preview.bytes; i += 97)
            sink = static_cast<uint8_t>(sink + bytes[i]);
        if (preview.format == SARAW_PREVIEW_RGB &&
            uint64_t{preview.width} * preview.height * 3 != preview.bytes)
            std::abort();
        GlobalFree(preview.data);
    }
    const uint8_t last = size > 0 ? data[size - 1] : 0;
    const uint32_t flags = SARAW_SRGB_8BIT | ((last & 1) ? SARAW_HALF_SIZE : 0) |
                           ((last & 2) ? SARAW_AUTO_WB : SARAW_CAMERA_WB);
    uint32_t width = 0, height = 0;
    HGLOBAL rgb = _SARAW_ReadRAW(source, &width, &height, 24, 0.6, 1.0, 1.0, 1.0, flags);
    if (rgb != nullptr) {
        // Touch the whole buffer: its size must be what the sizes say.
        volatile uint8_t sink = 0;
        const auto* bytes = static_cast<const uint8_t*>(rgb);
        for (size_t i = 0; i < size_t{width} * height * 3; i += 97)
            sink = static_cast<uint8_t>(sink + bytes[i]);
        GlobalFree(rgb);
    }
    _IS3CloseSource(source);
    if (GlobalLiveBlocks() != live)
        std::abort();
    return 0;
}
