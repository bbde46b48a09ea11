/* A C11 program over the installed imaging kit and RAW decoder: their headers compile as C, and
 * their calls and the platform's memory blocks and GDI objects link by their C names. Prints the
 * size of the picture it reads and the blocks and GDI objects left. */
#include <orvo/platform/imaging_kit/isource.h>
#include <orvo/platform/raw_decoder/saraw.h>
#include <orvo/platform/win32/gdi.h>
#include <orvo/platform/win32/global_memory.h>

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const size_t blocks = GlobalLiveBlocks();
    _IS3Initialize();
    _SARAW_Initialize();
    HISSRC source = _IS3OpenFileSource(argv[1]);
    uint32_t width = 0, height = 0;
    HGLOBAL rgb = source != NULL ? _IS3ReadImageToRGB(source, &width, &height) : NULL;
    /* A JPEG is not camera raw data: the decoder says why. */
    HGLOBAL hooks = _IS3GetExtHook(0);
    _SARAW_SetImgSourceHooks(hooks);
    GlobalFree(hooks);
    uint32_t raw_width = 0, raw_height = 0;
    HGLOBAL raw = source != NULL ? _SARAW_ReadRAW(source, &raw_width, &raw_height, 24, 0.6, 1.0,
                                                  1.0, 1.0, SARAW_HALF_SIZE)
                                 : NULL;
    const uint32_t raw_error = _SARAW_GetLastError();
    _IS3CloseSource(source);
    HBITMAP bitmap = CreateBitmap((int32_t)width, (int32_t)height, 1, 32, NULL);
    HDC dc = CreateDCA("DISPLAY", NULL, NULL, NULL);
    const int converted = rgb != NULL && _IS3HBITMAPToRGB(bitmap, dc, NULL, rgb);
    DeleteObject(bitmap);
    DeleteDC(dc);
    GlobalFree(rgb);
    GlobalFree(raw);
    _SARAW_Exit();
    _IS3Exit();
    printf("c: %ux%u converted=%d raw_error=%u blocks=%zu gdi=%zu\n", (unsigned)width,
           (unsigned)height, converted, (unsigned)raw_error, GlobalLiveBlocks() - blocks,
           GdiLiveObjects());
    return converted && raw == NULL && raw_error != SARAW_ERR_OK ? 0 : 1;
}
