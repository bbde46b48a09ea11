// Opens one file through one public entry point and reports the result, so that a test can run
// each bad file in a process of its own and read that process's time and peak memory.
// Usage: robustness_probe exif|tags|image FILE
#include "exif_reader/ExifInfo.h"
#include "image_object/COVExif.h"
#include "image_object/COVImage.h"
#include "platform/win32/code_page.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::wstring file = platform::AnsiToWide(argv[2]);
    bool result = false;
    try {
        if (std::strcmp(argv[1], "exif") == 0) {
            ExifInfo info;
            result = info.ParseFile(file);
        } else if (std::strcmp(argv[1], "tags") == 0) {
            COVExif exif;
            result = exif.ParseFile(file);
            exif.Close();
        } else if (std::strcmp(argv[1], "image") == 0) {
            ConfigManager cfg;
            cfg.SetBool(L"EnableRAWCache", false);
            COVImage image(cfg);
            result = image.LoadBitmapFromFile(file);
            image.Close();
        } else {
            return 2;
        }
    } catch (const std::exception& e) {
        std::printf("error %s\n", e.what());
        return 3;
    }
    std::printf("%s\n", result ? "true" : "false");
    return 0;
}
