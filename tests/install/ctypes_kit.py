#!/usr/bin/env python3
"""Loads a picture through the installed imaging kit from Python's ctypes alone, makes a bitmap
handle of it and converts it back, and frees every block and handle by the platform's C names.

Usage: ctypes_kit.py LIBDIR PHOTO. Prints "ctypes: WIDTHxHEIGHT blocks=0 gdi=0" when every block
and GDI object made was released."""
import ctypes
import pathlib
import sys

c_void_p, c_uint32, c_int32, c_size_t = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int32, ctypes.c_size_t


def load(libdir: pathlib.Path, name: str) -> ctypes.CDLL:
    return ctypes.CDLL(str(next(libdir.glob(f"lib{name}.so.*.*.*"))))


def declare(lib: ctypes.CDLL, name: str, result, *args) -> None:
    function = getattr(lib, name)  # an AttributeError: the name is not a C symbol
    function.restype = result
    function.argtypes = list(args)


def main() -> int:
    libdir, photo = pathlib.Path(sys.argv[1]), sys.argv[2]
    win32 = load(libdir, "orvo_win32")
    kit = load(libdir, "orvo_imaging_kit")
    declare(win32, "GlobalAlloc", c_void_p, c_uint32, c_size_t)
    declare(win32, "GlobalFree", c_void_p, c_void_p)
    declare(win32, "GlobalLiveBlocks", c_size_t)
    declare(win32, "CreateDCA", c_void_p, ctypes.c_char_p, c_void_p, c_void_p, c_void_p)
    declare(win32, "DeleteDC", ctypes.c_int, c_void_p)
    declare(win32, "CreateBitmap", c_void_p, c_int32, c_int32, c_uint32, c_uint32, c_void_p)
    declare(win32, "DeleteObject", ctypes.c_int, c_void_p)
    declare(win32, "GdiLiveObjects", c_size_t)
    declare(kit, "_IS3Initialize", ctypes.c_int)
    declare(kit, "_IS3Exit", ctypes.c_int)
    declare(kit, "_IS3OpenFileSource", c_void_p, ctypes.c_char_p)
    declare(kit, "_IS3CloseSource", ctypes.c_int, c_void_p)
    declare(kit, "_IS3ReadImageToRGB", c_void_p, c_void_p, ctypes.POINTER(c_uint32),
            ctypes.POINTER(c_uint32))
    declare(kit, "_IS3HBITMAPToRGB", ctypes.c_int, c_void_p, c_void_p, c_void_p, c_void_p)

    blocks, gdi = win32.GlobalLiveBlocks(), win32.GdiLiveObjects()
    kit._IS3Initialize()
    source = kit._IS3OpenFileSource(photo.encode())
    width, height = c_uint32(), c_uint32()
    rgb = kit._IS3ReadImageToRGB(source, ctypes.byref(width), ctypes.byref(height))
    kit._IS3CloseSource(source)
    if not rgb:
        sys.exit("the kit read no picture")
    w, h = width.value, height.value
    pixels = ctypes.string_at(rgb, w * h * 3)

    # The picture as a bitmap handle (bytes blue, green, red, unused), and back to packed RGB.
    bgrx = bytearray(w * h * 4)
    bgrx[0::4], bgrx[1::4], bgrx[2::4] = pixels[2::3], pixels[1::3], pixels[0::3]
    bits = (ctypes.c_char * len(bgrx)).from_buffer(bgrx)
    bitmap = win32.CreateBitmap(w, h, 1, 32, bits)
    dc = win32.CreateDCA(b"DISPLAY", None, None, None)
    back = win32.GlobalAlloc(0, w * h * 3)
    converted = kit._IS3HBITMAPToRGB(bitmap, dc, None, back)
    same = ctypes.string_at(back, w * h * 3) == pixels
    freed = [win32.GlobalFree(rgb), win32.GlobalFree(back)]
    deleted = [win32.DeleteObject(bitmap), win32.DeleteDC(dc)]
    kit._IS3Exit()
    if not converted or not same or any(freed) or deleted != [1, 1]:
        sys.exit(f"converted={converted} same={same} freed={freed} deleted={deleted}")
    print(f"ctypes: {w}x{h} blocks={win32.GlobalLiveBlocks() - blocks} "
          f"gdi={win32.GdiLiveObjects() - gdi}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
