"""Writes image files of every format and variant the kit reads, made by other tools (Pillow,
ImageMagick, libtiff's tiffcp, cwebp, heif-enc), each with the packed RGB that an independent
reader finds in it (alpha composited over white), and a manifest:

    name <TAB> file <TAB> reference .rgb <TAB> width <TAB> height <TAB> tolerance

Usage: make_reader_fixtures.py OUTPUT_FOLDER
"""
import os
import subprocess
import sys

import numpy as np
from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
manifest = []
# Odd sizes: partial coding units, rows that need padding. FIXTURE_SIZE=WxH makes small seeds.
W, H = map(int, os.environ.get("FIXTURE_SIZE", "61x45").split("x"))


def path(name):
    return os.path.join(out, name)


def gradient():
    y, x = np.mgrid[0:H, 0:W]
    rgb = np.stack([x * 255 // (W - 1), y * 255 // (H - 1), ((x // 5 + y // 5) % 2) * 160 + 40], -1)
    return rgb.astype(np.uint8)


def alpha():
    y, x = np.mgrid[0:H, 0:W]
    return ((x + y) * 255 // (W + H - 2)).astype(np.uint8)


def over_white(rgba):
    rgba = rgba.astype(np.uint32)
    a = rgba[..., 3:4]
    return ((rgba[..., :3] * a + 255 * (255 - a) + 127) // 255).astype(np.uint8)


def ink_to_rgb(cmyk):
    c = cmyk.astype(np.uint32)
    k = c[..., 3:4]
    return (((255 - c[..., :3]) * (255 - k) + 127) // 255).astype(np.uint8)


def round16(v):
    return ((v.astype(np.uint64) * 255 + 32767) // 65535).astype(np.uint8)


def add(name, file, rgb, tolerance=0):
    ref = file + ".rgb"
    rgb = np.ascontiguousarray(rgb, dtype=np.uint8)
    rgb.tofile(path(ref))
    manifest.append(f"{name}\t{file}\t{ref}\t{rgb.shape[1]}\t{rgb.shape[0]}\t{tolerance}")


def pillow_reference(file):
    """What Pillow reads, over white."""
    im = Image.open(path(file))
    im.seek(0)
    if im.mode == "CMYK":
        return ink_to_rgb(np.asarray(im))
    return over_white(np.asarray(im.convert("RGBA")))


def magick_reference(file, size):
    """What ImageMagick reads (first frame or the composite), over white."""
    raw = subprocess.run(["convert", path(file) + "[0]", "-depth", "8", "-background", "white",
                          "-alpha", "remove", "-alpha", "off", "rgb:-"], check=True,
                         capture_output=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(size[1], size[0], 3)


def run(*args):
    subprocess.run(args, check=True, capture_output=True)


rgb = gradient()
rgba = np.dstack([rgb, alpha()])
base = Image.fromarray(rgb)
base_rgba = Image.fromarray(rgba, "RGBA")
grey = base.convert("L")
palette = base.quantize(16)
base.save(path("base.png"))
base_rgba.save(path("base-alpha.png"))

# JPEG: Pillow and libjpeg-turbo's tools decode with the same library; fancy upsampling alike.
base.save(path("baseline.jpg"), quality=90)
add("jpeg baseline 4:2:0", "baseline.jpg", pillow_reference("baseline.jpg"), 1)
base.save(path("progressive.jpg"), quality=90, progressive=True, subsampling=0)
add("jpeg progressive 4:4:4", "progressive.jpg", pillow_reference("progressive.jpg"), 1)
grey.save(path("grey.jpg"), quality=90)
add("jpeg grey", "grey.jpg", pillow_reference("grey.jpg"), 1)
run("jpegtran", "-arithmetic", "-outfile", path("arithmetic.jpg"), path("baseline.jpg"))
add("jpeg arithmetic", "arithmetic.jpg", pillow_reference("baseline.jpg"), 1)
exif = Image.Exif()
exif[0x0112] = 6
base.save(path("orientation6.jpg"), quality=90, exif=exif.tobytes())
add("jpeg orientation 6 given as stored", "orientation6.jpg", pillow_reference("orientation6.jpg"), 1)
# CMYK: Pillow writes an Adobe marker and the samples inverted, as Photoshop does; without the
# marker the same samples mean the opposite inks.
cmyk = base.convert("CMYK")
cmyk.save(path("cmyk-adobe.jpg"), quality=95)
add("jpeg cmyk inverted (Adobe)", "cmyk-adobe.jpg", ink_to_rgb(np.asarray(Image.open(path("cmyk-adobe.jpg")))), 1)
data = open(path("cmyk-adobe.jpg"), "rb").read()
at = data.find(b"\xff\xee")
length = int.from_bytes(data[at + 2:at + 4], "big")
open(path("cmyk-plain.jpg"), "wb").write(data[:at] + data[at + 2 + length:])
add("jpeg cmyk without Adobe marker", "cmyk-plain.jpg",
    ink_to_rgb(255 - np.asarray(Image.open(path("cmyk-adobe.jpg")))), 1)

# PNG
add("png rgb8", "base.png", rgb)
add("png rgba8", "base-alpha.png", over_white(rgba))
grey.save(path("grey.png"))
add("png grey8", "grey.png", pillow_reference("grey.png"))
base_rgba.convert("LA").save(path("grey-alpha.png"))
add("png grey+alpha", "grey-alpha.png", pillow_reference("grey-alpha.png"))
palette.save(path("palette4.png"), bits=4)
add("png palette 4-bit", "palette4.png", pillow_reference("palette4.png"))
pal_t = palette.copy()
pal_t.info["transparency"] = 3
pal_t.save(path("palette-trns.png"), transparency=3)
add("png palette with tRNS", "palette-trns.png", pillow_reference("palette-trns.png"))
grey.convert("1").save(path("bilevel.png"))
add("png 1-bit", "bilevel.png", pillow_reference("bilevel.png"))
# 16-bit grey with values that show rounding (Pillow writes I;16 as a 16-bit grey PNG).
y, x = np.mgrid[0:H, 0:W]
deep = ((x * 1021 + y * 377) % 65536).astype(np.uint16)
Image.fromarray(deep, "I;16").save(path("grey16.png"))
add("png grey16 rounded", "grey16.png", np.repeat(round16(deep)[..., None], 3, -1))
run("convert", path("base-alpha.png"), "-depth", "16", "PNG64:" + path("rgba16.png"))
add("png rgba16", "rgba16.png", over_white(rgba))
run("convert", path("base.png"), "-interlace", "PNG", path("interlaced.png"))
add("png adam7", "interlaced.png", rgb)
run("convert", path("base-alpha.png"), "-interlace", "PNG", path("interlaced-alpha.png"))
add("png adam7 rgba", "interlaced-alpha.png", over_white(rgba))
run("convert", path("base.png"), "-colorspace", "gray", "-depth", "2", "PNG8:" + path("grey2.png"))
add("png 2-bit", "grey2.png", pillow_reference("grey2.png"))

# TIFF
for compression in ["raw", "tiff_lzw", "tiff_adobe_deflate", "packbits", "jpeg"]:
    base.save(path(f"{compression}.tif"), compression=compression)
    add(f"tiff {compression}", f"{compression}.tif", pillow_reference(f"{compression}.tif"),
        2 if compression == "jpeg" else 0)
base_rgba.save(path("rgba.tif"), compression="tiff_lzw")
add("tiff rgba (unassociated)", "rgba.tif", over_white(rgba), 1)
grey.save(path("grey.tif"))
add("tiff grey", "grey.tif", pillow_reference("grey.tif"))
grey.convert("1").save(path("bilevel-g4.tif"), compression="group4")
add("tiff 1-bit group 4", "bilevel-g4.tif", pillow_reference("bilevel-g4.tif"))
palette.save(path("palette.tif"))
add("tiff palette", "palette.tif", pillow_reference("palette.tif"))
cmyk.save(path("cmyk.tif"))
add("tiff cmyk", "cmyk.tif", ink_to_rgb(np.asarray(cmyk)), 1)
Image.fromarray(deep, "I;16").save(path("grey16.tif"))
add("tiff grey16 rounded", "grey16.tif", np.repeat(round16(deep)[..., None], 3, -1))
# 16-bit RGB and RGBA with every low byte in use, through ImageMagick from raw samples.
deep_rgba = np.dstack([deep, (deep * 3) % 65536, 65535 - deep, (deep * 7) % 65536]).astype(">u2")
deep_rgba[..., :3].tofile(path("deep.rgb16"))
run("convert", "-size", f"{W}x{H}", "-depth", "16", "-endian", "MSB", "rgb:" + path("deep.rgb16"),
    path("rgb16.tif"))
add("tiff rgb16 rounded", "rgb16.tif", round16(deep_rgba[..., :3]))
deep_rgba.tofile(path("deep.rgba16"))
run("convert", "-size", f"{W}x{H}", "-depth", "16", "-endian", "MSB", "rgba:" + path("deep.rgba16"),
    path("rgba16.tif"))
add("tiff rgba16 over white", "rgba16.tif", over_white(round16(deep_rgba)), 1)
run("tiffcp", "-t", "-w", "16", "-l", "16", path("rgb16.tif"), path("rgb16-tiled.tif"))
add("tiff rgb16 tiled", "rgb16-tiled.tif", round16(deep_rgba[..., :3]))
run("tiffcp", "-t", "-w", "16", "-l", "16", "-c", "lzw:2", path("raw.tif"), path("tiled.tif"))
add("tiff tiles, lzw, predictor", "tiled.tif", rgb)
run("tiffcp", "-s", "-r", "7", "-c", "zip:2", path("raw.tif"), path("strips.tif"))
add("tiff strips of 7 rows, deflate", "strips.tif", rgb)
run("tiffcp", "-p", "separate", path("raw.tif"), path("planar.tif"))
add("tiff planar", "planar.tif", rgb)
run("tiffcp", "-c", "jpeg", "-r", "16", path("raw.tif"), path("ycbcr-jpeg.tif"))
add("tiff ycbcr jpeg", "ycbcr-jpeg.tif", magick_reference("ycbcr-jpeg.tif", (W, H)), 6)
run("tiffcp", path("raw.tif"), path("grey.tif"), path("two-pages.tif"))
add("tiff first of two pages", "two-pages.tif", rgb)
run("convert", path("base.png"), "-orient", "BottomRight", path("bottom-right.tif"))
add("tiff orientation 3 given as stored", "bottom-right.tif", rgb)

# BMP
for mode, img in [("24", base), ("8", palette.convert("P")), ("1", grey.convert("1"))]:
    img.save(path(f"bmp{mode}.bmp"))
    add(f"bmp {mode}-bit", f"bmp{mode}.bmp", pillow_reference(f"bmp{mode}.bmp"))
run("convert", path("base.png"), "-colors", "16", "-type", "palette", "BMP3:" + path("bmp4.bmp"))
add("bmp 4-bit", "bmp4.bmp", magick_reference("bmp4.bmp", (W, H)))
run("convert", path("base.png"), "-colors", "200", "-compress", "RLE", "BMP3:" + path("rle8.bmp"))
add("bmp rle8", "rle8.bmp", magick_reference("rle8.bmp", (W, H)))
run("convert", path("base.png"), "-define", "bmp:subtype=RGB565", path("rgb565.bmp"))
add("bmp 16-bit 565", "rgb565.bmp", magick_reference("rgb565.bmp", (W, H)), 1)
run("convert", path("base.png"), "-define", "bmp:subtype=RGB555", path("rgb555.bmp"))
add("bmp 16-bit 555", "rgb555.bmp", magick_reference("rgb555.bmp", (W, H)), 1)
run("convert", path("base-alpha.png"), "BMP:" + path("bgra32.bmp"))
add("bmp 32-bit alpha (V5 bit fields)", "bgra32.bmp", over_white(rgba), 1)
# 32-bit without bit fields: the fourth byte is unused (here 0) and must not read as alpha.
Image.fromarray(np.dstack([rgb, np.zeros((H, W), np.uint8)]), "RGBA").save(path("bgrx32.bmp"))
add("bmp 32-bit, unused fourth byte", "bgrx32.bmp", rgb)



def rle4_bmp(indexed):
    """A 4-bit bitmap compressed with RLE4 (BI_RLE4), written here as no tool at hand writes it:
    each pair of pixels a run of two, an absolute run for the rest of a row, and the escapes."""
    idx = np.asarray(indexed)
    pal = indexed.getpalette()[:48]
    data = bytearray()
    for y in range(H - 1, -1, -1):  # bottom-up
        row = [int(v) for v in idx[y]]
        x = 0
        # An absolute run of 3 pixels first (escape 0, count 3, padded to 16 bits), then pairs.
        data += bytes([0, 3, row[0] << 4 | row[1], row[2] << 4, 0])[:4]
        x = 3
        while x < W:
            pair = row[x:x + 2]
            data += bytes([len(pair), pair[0] << 4 | (pair[1] if len(pair) > 1 else 0)])
            x += 2
        data += b"\0\0"
    data += b"\0\1"
    palette_bytes = b"".join(bytes([pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 0]) for i in range(16))
    offset = 14 + 40 + len(palette_bytes)
    header = b"BM" + (offset + len(data)).to_bytes(4, "little") + bytes(4) + offset.to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + W.to_bytes(4, "little") + H.to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (4).to_bytes(2, "little") + (2).to_bytes(4, "little") + \
        len(data).to_bytes(4, "little") + bytes(8) + (16).to_bytes(4, "little") + bytes(4)
    colours = np.array(pal, np.uint8).reshape(16, 3)
    return header + info + palette_bytes + bytes(data), colours[idx]


rle4, rle4_rgb = rle4_bmp(palette)
open(path("rle4.bmp"), "wb").write(rle4)
add("bmp rle4", "rle4.bmp", rle4_rgb)

# Rows stored from the top (a negative height), made from the bottom-up file by hand.
bmp = bytearray(open(path("bmp24.bmp"), "rb").read())
offset, stride = int.from_bytes(bmp[10:14], "little"), (W * 3 + 3) // 4 * 4
rows = [bmp[offset + y * stride:offset + (y + 1) * stride] for y in range(H)]
bmp[22:26] = (-H).to_bytes(4, "little", signed=True)
bmp[offset:offset + H * stride] = b"".join(reversed(rows))
open(path("top-down.bmp"), "wb").write(bmp)
add("bmp 24-bit top-down", "top-down.bmp", rgb)
run("convert", path("base.png"), "-colors", "200", "BMP2:" + path("os2.bmp"))
add("bmp OS/2 core header", "os2.bmp", magick_reference("os2.bmp", (W, H)))

# GIF: the first frame; transparent pixels over white.
palette.save(path("plain.gif"))
add("gif", "plain.gif", pillow_reference("plain.gif"))
pal_t.save(path("transparent.gif"), transparency=3)
add("gif transparent index", "transparent.gif", pillow_reference("transparent.gif"))
run("convert", path("plain.gif"), "-interlace", "GIF", path("interlaced.gif"))
add("gif interlaced", "interlaced.gif", pillow_reference("plain.gif"))
palette.save(path("animated.gif"), save_all=True, append_images=[grey.convert("P")], duration=100)
add("gif animated: first frame", "animated.gif", pillow_reference("plain.gif"))

# WebP
run("cwebp", "-quiet", "-q", "90", path("base.png"), "-o", path("lossy.webp"))
add("webp lossy", "lossy.webp", pillow_reference("lossy.webp"), 2)
run("cwebp", "-quiet", "-lossless", path("base.png"), "-o", path("lossless.webp"))
add("webp lossless", "lossless.webp", rgb)
run("cwebp", "-quiet", "-lossless", "-exact", path("base-alpha.png"), "-o", path("alpha.webp"))
add("webp lossless alpha", "alpha.webp", over_white(rgba))
base_rgba.save(path("animated.webp"), save_all=True, append_images=[grey.convert("RGBA")], lossless=True,
               duration=100)
add("webp animated: first frame", "animated.webp", over_white(rgba))

# HEIF and AVIF: libheif's own decoder is the reference (heif-convert).
for name, args in [("heic", ["-q", "90"]), ("heic-alpha", ["-q", "90"]), ("avif", ["-A", "-q", "90"])]:
    src = path("base-alpha.png" if "alpha" in name else "base.png")
    ext = "avif" if name == "avif" else "heic"
    run("heif-enc", *args, src, "-o", path(f"{name}.{ext}"))
    run("heif-convert", path(f"{name}.{ext}"), path(f"{name}-ref.png"))
    add(f"heif {name}", f"{name}.{ext}", pillow_reference(f"{name}-ref.png"), 1)



def add_irot(heif, quarter_turns, item=None):
    """A copy of a HEIF file whose primary picture (or item `item`) carries an 'irot' property
    (ISO/IEC 23008-12, 6.5.10: turns of 90 degrees anticlockwise), which readers must apply."""

    def boxes(data, start, end):
        at = start
        while at + 8 <= end:
            size = int.from_bytes(data[at:at + 4], "big")
            yield data[at + 4:at + 8].decode("latin-1"), at, size
            at += size

    data = bytearray(heif)
    top = {name: (at, size) for name, at, size in boxes(data, 0, len(data))}
    meta_at, meta_size = top["meta"]
    inner = {name: (at, size) for name, at, size in boxes(data, meta_at + 12, meta_at + meta_size)}
    iprp_at, iprp_size = inner["iprp"]
    props = {name: (at, size) for name, at, size in boxes(data, iprp_at + 8, iprp_at + iprp_size)}
    ipco_at, ipco_size = props["ipco"]
    ipma_at, ipma_size = props["ipma"]
    count = len(list(boxes(data, ipco_at + 8, ipco_at + ipco_size)))
    primary = int.from_bytes(data[inner["pitm"][0] + 12:inner["pitm"][0] + 14], "big")
    target = primary if item is None else item
    version, flags = data[ipma_at + 8], int.from_bytes(data[ipma_at + 9:ipma_at + 12], "big")
    assert version == 0 and not flags & 1, "ipma layout of this libheif"
    # Add the association to the item's ipma entry (one byte: essential, index).
    at = ipma_at + 16
    for _ in range(int.from_bytes(data[ipma_at + 12:ipma_at + 16], "big")):
        entry, n = int.from_bytes(data[at:at + 2], "big"), data[at + 2]
        if entry == target:
            data[at + 2] = n + 1
            data[at + 3 + n:at + 3 + n] = bytes([0x80 | (count + 1)])
            break
        at += 3 + n
    else:
        raise AssertionError("no ipma entry for item %d" % target)
    # Append the property to ipco (before ipma, so ipma's positions move by 9).
    data[ipco_at + ipco_size:ipco_at + ipco_size] = (9).to_bytes(4, "big") + b"irot" + bytes([quarter_turns])
    grow = 10
    for box_at in (meta_at, iprp_at, ipco_at):
        size = int.from_bytes(data[box_at:box_at + 4], "big")
        data[box_at:box_at + 4] = (size + (9 if box_at == ipco_at else grow)).to_bytes(4, "big")
    ipma_at += 9
    data[ipma_at:ipma_at + 4] = (ipma_size + 1).to_bytes(4, "big")
    # Item data lies in mdat after meta: its file offsets in iloc move by the growth.
    iloc_at = inner["iloc"][0] + (0 if inner["iloc"][0] < ipco_at else grow)
    version = data[iloc_at + 8]
    sizes = data[iloc_at + 12] << 8 | data[iloc_at + 13]
    offset_size, length_size, base_size, index_size = sizes >> 12, (sizes >> 8) & 15, (sizes >> 4) & 15, sizes & 15
    at = iloc_at + 14
    items = int.from_bytes(data[at:at + 2], "big")
    at += 2
    for _ in range(items):
        # Construction method 1 places data in 'idat', relative to it: nothing moves.
        in_file = not version or (data[at + 3] & 15) == 0
        at += 2 + (2 if version else 0) + 2
        base = int.from_bytes(data[at:at + base_size], "big") if base_size else 0
        if in_file and base_size and base:
            data[at:at + base_size] = (base + grow).to_bytes(base_size, "big")
        at += base_size
        extents = int.from_bytes(data[at:at + 2], "big")
        at += 2
        for _ in range(extents):
            at += index_size if version else 0
            if in_file and not (base_size and base):
                off = int.from_bytes(data[at:at + offset_size], "big")
                data[at:at + offset_size] = (off + grow).to_bytes(offset_size, "big")
            at += offset_size + length_size
    return bytes(data)


heic = open(path("heic.heic"), "rb").read()
open(path("rotated.heic"), "wb").write(add_irot(heic, 1))
add("heif irot applied (a quarter turn anticlockwise)", "rotated.heic",
    np.rot90(pillow_reference("heic-ref.png"), 1), 1)


def thumbnail_item(heif):
    """The item that the file's 'iref' box names a thumbnail ('thmb', version 0 references)."""
    at = heif.index(b"iref") - 4
    end = at + int.from_bytes(heif[at:at + 4], "big")
    at += 12
    while at + 8 <= end:
        if heif[at + 4:at + 8] == b"thmb":
            return int.from_bytes(heif[at + 8:at + 10], "big")
        at += int.from_bytes(heif[at:at + 4], "big")
    raise AssertionError("no thumbnail reference")


# A thumbnail item turned as its primary picture is, as phones write them: both carry the same
# irot.
run("heif-enc", "-q", "90", "-t", "32", path("base.png"), "-o", path("thumbed.heic"))
run("heif-convert", path("thumbed.heic"), path("thumbed-ref.png"))
thumbed = open(path("thumbed.heic"), "rb").read()
open(path("thumbed-rotated.heic"), "wb").write(
    add_irot(add_irot(thumbed, 1), 1, item=thumbnail_item(thumbed)))
add("heif irot applied to a file with a thumbnail item", "thumbed-rotated.heic",
    np.rot90(pillow_reference("thumbed-ref.png"), 1), 1)

# PSD: ImageMagick writes the composite, RLE-compressed unless told otherwise.
for name, args in [("rgb", []), ("rgb-raw", ["-compress", "none"]), ("rgb16", ["-depth", "16"]),
                   ("grey", ["-colorspace", "gray"]), ("cmyk", ["-colorspace", "cmyk"])]:
    run("convert", path("base.png"), *args, path(f"{name}.psd"))
    add(f"psd {name}", f"{name}.psd", magick_reference(f"{name}.psd", (W, H)), 1)

with open(path("manifest.tsv"), "w") as f:
    f.write("\n".join(manifest) + "\n")
