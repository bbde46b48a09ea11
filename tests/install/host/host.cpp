// Reads a photo's EXIF summary and loads it, through the installed headers and libraries.
#include <orvo/exif_reader/ExifInfo.h>
#include <orvo/image_object/COVImage.h>
#include <orvo/platform/win32/code_page.h>

#include <cstdio>
#include <string>

// Exit code 2 means a wrong argument count, 1 that either step failed, 0 that both worked.
int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::wstring photo = platform::AnsiToWide(argv[1]);
    ConfigManager cfg;
    cfg.SetBool(L"EnableRAWCache", false);
    ExifInfo info;
    // The result is only kept here, so the image is still loaded and both outcomes are printed
    // when the EXIF read fails.
    const bool exif = info.ParseFile(photo);
    COVImage image(cfg);
    const bool loaded = image.LoadBitmapFromFile(photo);
    std::printf("exif=%d camera=%ls loaded=%d size=%dx%d\n", exif, info.m_Camera.c_str(), loaded,
                image.GetWidth(), image.GetHeight());
    image.Close();
    return exif && loaded ? 0 : 1;
}
