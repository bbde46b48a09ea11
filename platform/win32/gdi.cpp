#include "platform/win32/gdi.h"

#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>
#include <unordered_set>
#include <vector>

struct GdiDeviceContext {};

struct GdiBitmap {
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> bgrx; // rows from the top, width * 4 bytes each
};

namespace {

// The live handles: a handle is checked against them before it is used, so a stale or foreign
// handle gives a failure result instead of touching freed memory.
struct Handles {
    std::mutex mutex;
    std::unordered_set<const GdiDeviceContext*> dcs;
    std::unordered_set<const GdiBitmap*> bitmaps;
};

Handles& handles() {
    static Handles instance;
    return instance;
}

// Row bytes must fit the signed 32-bit stride of the GDI interfaces, and the whole picture the
// 32-bit byte count.
constexpr uint64_t kMaxStride = INT32_MAX;
constexpr uint64_t kMaxBytes = UINT32_MAX;

} // namespace

HDC CreateDCA(const char* driver, const char* /*device*/, const char* /*output*/,
              const void* /*init_data*/) {
    if (driver == nullptr || ::strcasecmp(driver, "DISPLAY") != 0)
        return nullptr;
    auto* dc = new (std::nothrow) GdiDeviceContext;
    if (dc == nullptr)
        return nullptr;
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    // C functions raise nothing: a handle that cannot be recorded is not made.
    try {
        h.dcs.insert(dc);
    } catch (const std::bad_alloc&) {
        delete dc;
        return nullptr;
    }
    return dc;
}

BOOL DeleteDC(HDC dc) {
    Handles& h = handles();
    {
        std::lock_guard lock(h.mutex);
        if (dc == nullptr || h.dcs.erase(dc) == 0)
            return 0;
    }
    delete dc;
    return 1;
}

HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bits_per_pixel,
                     const void* bits) {
    if (planes != 1 || bits_per_pixel != 32 || width <= 0 || height <= 0)
        return nullptr;
    const uint64_t stride = uint64_t(width) * 4;
    if (stride > kMaxStride || stride * uint64_t(height) > kMaxBytes)
        return nullptr;
    auto* bitmap = new (std::nothrow) GdiBitmap{uint32_t(width), uint32_t(height), {}};
    if (bitmap == nullptr)
        return nullptr;
    try {
        bitmap->bgrx.resize(stride * uint64_t(height));
    } catch (const std::bad_alloc&) {
        delete bitmap;
        return nullptr;
    }
    if (bits != nullptr)
        std::memcpy(bitmap->bgrx.data(), bits, bitmap->bgrx.size());
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    try {
        h.bitmaps.insert(bitmap);
    } catch (const std::bad_alloc&) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto* bitmap = static_cast<GdiBitmap*>(object);
    Handles& h = handles();
    {
        std::lock_guard lock(h.mutex);
        if (bitmap == nullptr || h.bitmaps.erase(bitmap) == 0)
            return 0;
    }
    delete bitmap;
    return 1;
}

BOOL GdiGetBitmapPixels(HBITMAP bitmap, GdiBitmapPixels* pixels) {
    if (pixels == nullptr)
        return 0;
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    if (bitmap == nullptr || h.bitmaps.count(bitmap) == 0)
        return 0;
    *pixels = {bitmap->width, bitmap->height, bitmap->width * 4, bitmap->bgrx.data()};
    return 1;
}

size_t GdiLiveObjects() {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    return h.dcs.size() + h.bitmaps.size();
}
