"""orvo convert and thumbs against independent peers: the EXIF orientation against Pillow's
ImageOps.exif_transpose, the conversion to sRGB against Pillow's ImageCms (Little CMS with the
same profiles, perceptual intent), the metadata against exiftool, and camera RAW names through
the RAW road. Prints each comparison's figures.

usage: photos_against_peers.py ORVO WORK_FOLDER CORPUS RAW_SAMPLES
"""
import io
import os
import shutil
import subprocess
import sys

import numpy
from PIL import Image, ImageCms, ImageOps

ORVO, WORK, CORPUS, RAW = sys.argv[1:5]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def orvo(*args):
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(WORK, "cache"),
               XDG_CONFIG_HOME=os.path.join(WORK, "config"))
    run = subprocess.run([ORVO, *args, "--force"], capture_output=True, text=True, env=env)
    check(run.returncode == 0, "orvo %s: %s" % (" ".join(args), run.stderr.strip()))


def pixels(path):
    return numpy.asarray(Image.open(path).convert("RGB")).astype(int)


def difference(a, b):
    if a.shape != b.shape:
        return None
    d = numpy.abs(a - b)
    return d.max(), d.mean()


def exiftool(path, *tags):
    # -f: a tag the file lacks prints as "-", so that every tag has its line.
    out = subprocess.run(["exiftool", "-f", "-s", "-s", "-s", "-n", *["-" + t for t in tags], path],
                         capture_output=True, text=True).stdout
    return out.split("\n")[: len(tags)]


def orientations():
    # Fixtures of all eight codes: one photo's pixels stored as each code asks a viewer to turn
    # them back, written losslessly (PNG) with its EXIF block, and the corpus's own photos.
    source = Image.open(os.path.join(CORPUS, "exif-samples", "landscape_2.jpg"))
    upright = ImageOps.exif_transpose(source).convert("RGB")
    stored = {1: None, 2: Image.FLIP_LEFT_RIGHT, 3: Image.ROTATE_180, 4: Image.FLIP_TOP_BOTTOM,
              5: Image.TRANSPOSE, 6: Image.ROTATE_90, 7: Image.TRANSVERSE, 8: Image.ROTATE_270}
    print("orientation | stored | output | max difference | mean (against exif_transpose)")
    for code, op in stored.items():
        picture = upright if op is None else upright.transpose(op)
        exif = Image.Exif()
        exif[0x0112] = code
        name = os.path.join(WORK, "o%d.png" % code)
        picture.save(name, exif=exif.tobytes())
        out = os.path.join(WORK, "o%d-out.png" % code)
        orvo("convert", name, out)
        expected = numpy.asarray(ImageOps.exif_transpose(Image.open(name)).convert("RGB")).astype(int)
        got = pixels(out)
        d = difference(expected, got)
        tag = exiftool(out, "Orientation")[0]
        print("%d | %dx%d | %dx%d | %s | orientation tag %s" % (
            code, picture.width, picture.height, got.shape[1], got.shape[0],
            "%d, %.4f" % d if d else "sizes differ", tag))
        check(d is not None and d[0] == 0, "orientation %d: pixels as exif_transpose" % code)
        check(tag == "1", "orientation %d: the output's tag is 1" % code)
        kept = os.path.join(WORK, "o%d-kept.png" % code)
        orvo("convert", name, kept, "--keep-orientation")
        check(difference(pixels(kept), numpy.asarray(picture).astype(int)) == (0, 0.0)
              and exiftool(kept, "Orientation")[0] == str(code),
              "orientation %d: --keep-orientation keeps pixels and tag" % code)
    # The corpus's JPEG photos of each code through thumbs: the resampler's tolerance.
    folder = os.path.join(CORPUS, "exif-samples")
    names = sorted(n for n in os.listdir(folder) if n.startswith("landscape_"))
    thumbs = os.path.join(WORK, "thumbs")
    # Their profile is kept, so that the pixels show the turn alone.
    orvo("thumbs", *[os.path.join(folder, n) for n in names], "--out", thumbs, "--fit", "256",
         "--format", "png", "--keep-profile")
    for n in names:
        ref = ImageOps.exif_transpose(Image.open(os.path.join(folder, n))).convert("RGB")
        ref.thumbnail((256, 256), Image.LANCZOS)
        got = pixels(os.path.join(thumbs, n.replace(".jpg", ".png")))
        d = difference(numpy.asarray(ref).astype(int), got)
        print("thumbs %s: %dx%d, against exif_transpose + LANCZOS: max %s, mean %s" % (
            n, got.shape[1], got.shape[0], d and d[0], d and "%.3f" % d[1]))
        check(d is not None and d[1] < 2.0, "thumbs %s upright within the resampler's tolerance" % n)


def colours():
    srgb = ImageCms.createProfile("sRGB")
    print("profile | photo | embedded in output | max difference | mean (against ImageCms)")
    for rel in ("photoprism/fern_green.jpg", "photoprism/ladybug.jpg", "nom-exif/exif.jpg"):
        path = os.path.join(CORPUS, rel)
        source = Image.open(path)
        profile = ImageCms.ImageCmsProfile(io.BytesIO(source.info["icc_profile"]))
        name = ImageCms.getProfileDescription(profile).strip()
        expected = numpy.asarray(ImageCms.profileToProfile(
            source.convert("RGB"), profile, srgb,
            renderingIntent=ImageCms.Intent.PERCEPTUAL)).astype(int)
        out = os.path.join(WORK, os.path.basename(rel) + "-srgb.png")
        orvo("convert", path, out, "--srgb")
        d = difference(expected, pixels(out))
        written = exiftool(out, "ProfileDescription")[0]
        print("%s | %s | %s | %s" % (name, rel, written, "%d, %.4f" % d if d else "sizes differ"))
        check(d is not None and d[0] <= 1, "%s: sRGB as ImageCms gives it" % rel)
        check("sRGB" in written, "%s: the output carries sRGB's profile" % rel)
        for ext in ("jpg", "png", "tif"):
            kept = os.path.join(WORK, os.path.basename(rel) + "-kept." + ext)
            orvo("convert", path, kept)
            # Whole, or as long as its header says (exiv2 drops the padding some writers add).
            icc = source.info["icc_profile"]
            check(Image.open(kept).info.get("icc_profile")
                  in (icc, icc[: int.from_bytes(icc[:4], "big")]),
                  "%s: the .%s output keeps the source's profile byte for byte" % (rel, ext))


def metadata():
    # A camera photo with every kind of metadata: EXIF (camera, date, GPS, copyright), XMP and
    # IPTC, and an EXIF thumbnail.
    photo = os.path.join(WORK, "camera.jpg")
    shutil.copy(os.path.join(CORPUS, "exif-samples", "Canon_40D.jpg"), photo)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-Copyright=Orvo Tester",
                    "-GPSLatitude=48.8584", "-GPSLatitudeRef=N", "-GPSLongitude=2.2945",
                    "-GPSLongitudeRef=E", "-XMP-dc:Creator=Orvo Tester",
                    "-IPTC:Keywords=tower", "-Orientation=6", "-n", photo], check=True)
    tags = ("Make", "Model", "DateTimeOriginal", "GPSLatitude", "Copyright", "XMP:Creator",
            "IPTC:Keywords")
    source = exiftool(photo, *tags)
    print("output | " + " | ".join(tags) + " | orientation | size | thumbnail")
    outputs = [os.path.join(WORK, "camera-out." + ext) for ext in ("jpg", "png", "tif")]
    for out in outputs:
        orvo("convert", photo, out, "--fit", "300")
    orvo("thumbs", photo, "--out", os.path.join(WORK, "camera-thumbs"), "--fit", "128")
    outputs.append(os.path.join(WORK, "camera-thumbs", "camera.jpg"))
    for out in outputs:
        got = exiftool(out, *tags, "Orientation", "ImageSize", "ThumbnailLength")
        print(os.path.basename(out), "|", " | ".join(got))
        for tag, want, have in zip(tags, source, got):
            check(have == want, "%s: %s is %r, the source has %r" % (out, tag, have, want))
        width, height = Image.open(out).size
        check(got[len(tags)] == "1", "%s: orientation 1 after the turn" % out)
        check(got[len(tags) + 1] in ("%d %d" % (width, height), "%dx%d" % (width, height)),
              "%s: the size tags are the picture's" % out)
        check(got[len(tags) + 2] == "-", "%s: no stale EXIF thumbnail" % out)
        check(exiftool(out, "ExifImageWidth")[0] == str(width), "%s: pixel dimensions" % out)
    stripped = os.path.join(WORK, "camera-stripped.jpg")
    orvo("convert", photo, stripped, "--strip")
    check(exiftool(stripped, "Make", "XMP:Creator", "IPTC:Keywords", "ICC_Profile") == ["-"] * 4,
          "--strip writes no metadata")


def raw_names():
    # The project's synthetic DNG mosaic (160 x 112) named .dng takes the RAW road.
    synthetic = os.path.join(WORK, "synthetic.dng")
    shutil.copy(os.path.join(os.path.dirname(__file__), "..", "..", "samples", "synthetic_raw.tif"),
                synthetic)
    out = os.path.join(WORK, "synthetic.png")
    orvo("convert", synthetic, out, "--set", "RAWConvertSmall=false", "--set", "EnableRAWCache=false")
    print("synthetic.dng:", Image.open(out).size)
    check(Image.open(out).size == (160, 112), "the synthetic DNG decodes at its true size")
    # A camera's DNG, named .dng, decodes at its true size.
    sample = os.path.join(RAW, "dng", "blackmagic_pocket4k.dng")
    if not os.path.exists(sample):
        print("RAW samples absent: the DNG check is skipped")
        return
    out = os.path.join(WORK, "blackmagic.png")
    orvo("convert", sample, out, "--set", "RAWConvertSmall=false", "--set", "EnableRAWCache=false")
    size = Image.open(out).size
    print("blackmagic_pocket4k.dng:", size)
    check(size == (4128, 2176), "the Blackmagic DNG decodes at its true size")
    kodak = os.path.join(RAW, "other", "kodak_dc50.kdc")
    out = os.path.join(WORK, "kodak.jpg")
    orvo("convert", kodak, out, "--set", "EnableRAWCache=false")
    check(exiftool(out, "Model")[0] == exiftool(kodak, "Model")[0],
          "a RAW file's camera EXIF goes into the output")


# The real photos live beside the project; a checkout without them skips (CTest's skip code).
if not (os.path.isdir(CORPUS) and os.path.isdir(RAW)):
    print("SKIPPED: no shared photos at %s and %s" % (CORPUS, RAW))
    sys.exit(77)
os.makedirs(WORK, exist_ok=True)
orientations()
colours()
metadata()
raw_names()
print("%d failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)
