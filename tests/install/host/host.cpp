// Reads a photo's EXIF summary and tags and loads it, through the installed headers and
// libraries, as a host with several objects does: they are moved into a vector and destroyed
// without Close, and two of them have pixel limits of their own. Prints what it found and the
// memory blocks and GDI objects left behind.
#include <orvo/exif_reader/ExifInfo.h>
#include <orvo/image_object/COVExif.h>
#include <orvo/image_object/COVImage.h>
#include <orvo/platform/win32/code_page.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::wstring photo = platform::AnsiToWide(argv[1]);
    const size_t blocks = GlobalLiveBlocks();
    const size_t gdi = GdiLiveObjects();
    ConfigManager cfg;
    cfg.SetBool(L"EnableRAWCache", false);
    cfg.SetString(L"RAWExtensions", COVImage::CameraRawNames());
    ExifInfo info;
    const bool exif = info.ParseFile(photo);
    bool loaded = false, limits = false;
    int width = 0, height = 0;
    size_t tags = 0;
    {
        std::vector<COVImage> images;
        for (int i = 0; i < 4; ++i) {
            images.emplace_back(cfg);
            loaded = images.back().LoadBitmapFromFile(photo);
            images.back().InitializeHistogram();
        }
        width = images[3].GetWidth();
        height = images[3].GetHeight();
        // 48 x 32 is 1536 pixels: within one object's limit, beyond the other's.
        images[0].SetMaxPixels(2000);
        images[1].SetMaxPixels(1000);
        limits = images[0].LoadBitmapFromFile(photo) && !images[1].LoadBitmapFromFile(photo);
        const std::unique_ptr<platform::gdiplus::Bitmap> bitmap = images[2].GetBitmap();
        loaded = loaded && bitmap != nullptr;
        COVExif lister;
        std::vector<COVExifTag> list;
        if (lister.ReadTags(photo, list))
            tags = list.size();
        lister.ParseFile(photo);
    }
    std::printf("exif=%d camera=%ls loaded=%d size=%dx%d tags=%zu limits=%d blocks=%zu gdi=%zu\n",
                exif, info.m_Camera.c_str(), loaded, width, height, tags, limits,
                GlobalLiveBlocks() - blocks, GdiLiveObjects() - gdi);
    return exif && loaded ? 0 : 1;
}
