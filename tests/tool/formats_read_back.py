"""The formats orvo convert and orvo thumbs write, read back by other programs: WebP by Pillow and
dwebp, HEIC and AVIF by heif-convert, the metadata and profile of each by exiftool and Pillow;
JPEG's chroma sampling by Pillow, and the same run twice giving the same bytes. Prints each
output's figures.

usage: formats_read_back.py ORVO WORK_FOLDER
"""
import os
import shutil
import subprocess
import sys
import time

import numpy
from PIL import Image, ImageCms, JpegImagePlugin

ORVO, WORK = sys.argv[1:3]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def orvo(*args, env=None):
    run = subprocess.run([ORVO, *args], capture_output=True, text=True,
                         env=dict(os.environ, XDG_CACHE_HOME=os.path.join(WORK, "cache"),
                                  XDG_CONFIG_HOME=os.path.join(WORK, "config"), **(env or {})))
    return run


def made(*args):
    run = orvo(*args, "--force")
    check(run.returncode == 0, "orvo %s: %s" % (" ".join(args), run.stderr.strip()))


def exiftool(path, *tags):
    # -f: a tag the file lacks prints as "-", so that every tag has its line.
    out = subprocess.run(["exiftool", "-f", "-s", "-s", "-s", "-n", *["-" + t for t in tags], path],
                         capture_output=True, text=True).stdout
    return out.split("\n")[: len(tags)]


def decoded(path):
    """The pixels as the format's own tools decode them, as a PNG file beside the output."""
    png = path + ".png"
    if path.endswith(".webp"):
        tool = ["dwebp", "-quiet", path, "-o", png]
    elif path.endswith((".heic", ".avif")):
        tool = ["heif-convert", path, png]
    else:
        return numpy.asarray(Image.open(path).convert("RGB")).astype(float)
    run = subprocess.run(tool, capture_output=True, text=True)
    check(run.returncode == 0, "%s decodes: %s" % (" ".join(tool), run.stderr.strip()))
    return numpy.asarray(Image.open(png).convert("RGB")).astype(float)


def psnr(a, b):
    if a.shape != b.shape:
        return 0.0
    mse = ((a - b) ** 2).mean()
    return 99.0 if mse == 0 else 10 * numpy.log10(255 ** 2 / mse)


def photo():
    """A camera photo stored turned (orientation 6), with EXIF, XMP, IPTC and a profile of its own
    that is not the kit's sRGB profile (Pillow's, another date), so that a carried profile shows."""
    x, y = numpy.meshgrid(numpy.arange(480), numpy.arange(320))
    rgb = numpy.stack([x * 255 // 479, y * 255 // 319, (x + y) % 256], axis=2).astype(numpy.uint8)
    rgb[100:140, 200:300] = (250, 30, 20)
    path = os.path.join(WORK, "camera.jpg")
    profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    Image.fromarray(rgb).save(path, quality=95, icc_profile=profile)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-Make=Orvo", "-Model=Test Camera",
                    "-DateTimeOriginal=2024:05:01 12:30:00", "-GPSLatitude=48.8584",
                    "-GPSLatitudeRef=N", "-XMP-dc:Creator=Orvo Tester", "-IPTC:Keywords=tower",
                    "-Orientation=6", "-n", path], check=True)
    return path, profile


TAGS = ("Make", "Model", "DateTimeOriginal", "GPSLatitude", "XMP:Creator")


def read_back():
    source, profile = photo()
    upright = os.path.join(WORK, "upright.png")
    made("convert", source, upright)
    reference = decoded(upright)
    want = exiftool(source, *TAGS)
    print("output | size | PSNR against the PNG output | " + " | ".join(TAGS) +
          " | IPTC keywords | orientation | profile")
    for ext in ("webp", "heic", "avif", "jpg"):
        out = os.path.join(WORK, "camera." + ext)
        made("convert", source, out)
        pixels = decoded(out)
        # IPTC's keywords are IPTC's in a JPEG file, XMP's dc:subject in the others.
        got = exiftool(out, *TAGS, "Keywords" if ext == "jpg" else "XMP:Subject", "Orientation",
                       "ExifImageWidth")
        icc = Image.open(out).info.get("icc_profile") if ext in ("webp", "jpg") else None
        print("%s | %dx%d | %.1f dB | %s | %s" % (
            ext, pixels.shape[1], pixels.shape[0], psnr(pixels, reference), " | ".join(got),
            "the source's" if icc == profile else exiftool(out, "ProfileDescription")[0]))
        check(pixels.shape == reference.shape, "%s: upright, 320 x 480" % out)
        check(psnr(pixels, reference) > 35, "%s: the picture at quality 90" % out)
        check(got[: len(TAGS)] == want, "%s: EXIF and XMP %r, the source's %r" % (out, got, want))
        check(got[len(TAGS)] == "tower", "%s: the IPTC keywords kept" % out)
        check(got[len(TAGS) + 1] == "1", "%s: orientation 1" % out)
        check(got[len(TAGS) + 2] == "320", "%s: the pixel dimensions are the picture's" % out)
        if icc is not None:
            check(icc == profile, "%s: the source's profile byte for byte" % out)
        else:
            check(exiftool(out, "ProfileDescription")[0] == "sRGB built-in",
                  "%s: the source's profile" % out)
    # The stored pixels and the orientation as they are: a HEIF file turns them by its own boxes,
    # which every HEIF reader applies, and says 1 in its EXIF block.
    kept = os.path.join(WORK, "kept.heic")
    made("convert", source, kept, "--keep-orientation")
    check(psnr(decoded(kept), reference) > 35, "%s: turned by its irot box" % kept)
    check(exiftool(kept, "Orientation")[0] == "1", "%s: EXIF orientation 1" % kept)
    # Thumbnails in each format: named for it, in sRGB, with the metadata.
    thumbs = os.path.join(WORK, "thumbs")
    for fmt in ("webp", "heic", "avif"):
        made("thumbs", source, "--out", thumbs, "--fit", "96", "--format", fmt, "--quality", "80")
        out = os.path.join(thumbs, "camera." + fmt)
        pixels = decoded(out)
        check(pixels.shape == (96, 64, 3), "%s: 64 x 96" % out)
        got = exiftool(out, "Model", "ProfileDescription", "ProfileDateTime")
        check(got == ["Test Camera", "sRGB built-in", "1999:10:18 00:00:00"],
              "%s: the camera and the kit's sRGB profile, got %r" % (out, got))


def jpeg_output():
    source, _ = photo()
    print("JPEG | quality | chroma sampling (Pillow: 0 is 4:4:4, 2 is 4:2:0)")
    for quality, extra, sampling in (("90", [], 0), ("89", [], 2), ("100", ["--subsampling", "420"], 2),
                                     ("50", ["--subsampling", "444"], 0)):
        out = os.path.join(WORK, "q%s%s.jpg" % (quality, "".join(extra)))
        made("convert", source, out, "--quality", quality, *extra)
        got = JpegImagePlugin.get_sampling(Image.open(out))
        print("%s | %s %s | %d" % (os.path.basename(out), quality, " ".join(extra), got))
        check(got == sampling, "%s: sampling %d, expected %d" % (out, got, sampling))
    # Thumbnails are converted to sRGB, whose profile the kit makes: the same run twice, a
    # second apart, gives the same bytes.
    runs = []
    for run in ("a", "b"):
        folder = os.path.join(WORK, "same-" + run)
        made("thumbs", source, "--out", folder, "--fit", "64")
        runs.append(open(os.path.join(folder, "camera.jpg"), "rb").read())
        time.sleep(1.1)
    check(runs[0] == runs[1], "two runs of thumbs give the same bytes")


def missing_encoder():
    # A machine whose libheif cannot be loaded: a library of that name without libheif's
    # functions stands in front of it.
    fake = os.path.join(WORK, "no-libheif")
    os.makedirs(fake, exist_ok=True)
    link = os.path.join(fake, "libheif.so.1")
    if not os.path.lexists(link):
        os.symlink("/usr/lib/x86_64-linux-gnu/libz.so.1", link)
    source, _ = photo()
    env = {"LD_LIBRARY_PATH": fake}
    for args in (("convert", source, os.path.join(WORK, "none.heic")),
                 ("thumbs", source, "--out", os.path.join(WORK, "none"), "--fit", "64",
                  "--format", "avif")):
        run = orvo(*args, env=env)
        print(" ".join(args[:1]), "without libheif:", run.returncode, run.stderr.strip().split("\n")[0])
        check(run.returncode == 2, "%s without libheif: status 2, got %d" % (args[0], run.returncode))
        check("needs an encoder this machine lacks" in run.stderr
              and "libheif 1 (libheif1) is not installed" in run.stderr,
              "%s without libheif: the reason, got %r" % (args[0], run.stderr))
    check(not os.path.exists(os.path.join(WORK, "none.heic")), "nothing written without libheif")
    run = orvo("convert", source, os.path.join(WORK, "still.webp"), "--force", env=env)
    check(run.returncode == 0, "WebP needs no libheif: %s" % run.stderr.strip())


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
read_back()
jpeg_output()
if os.path.exists("/usr/lib/x86_64-linux-gnu/libz.so.1"):
    missing_encoder()
print("%d failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)
