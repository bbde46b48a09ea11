"""orvo convert and thumbs against independent peers: the EXIF orientation against Pillow's
ImageOps.exif_transpose, the conversion to sRGB against Pillow's ImageCms (Little CMS with the
same profiles, perceptual intent), the metadata against exiftool, and camera RAW names through
the RAW road. Prints each comparison's figures.

usage: photos_against_peers.py ORVO WORK_FOLDER CORPUS RAW_SAMPLES
"""
import io
import json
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
    # The last one carries the sRGB profile most cameras embed, which leaves its pixels as they are.
    for rel in ("photoprism/fern_green.jpg", "photoprism/ladybug.jpg", "nom-exif/exif.jpg",
                "ExifReader/test-iptc.jpg"):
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


# The tags of a photo's EXIF block that are not carried as they stand: the first directory's tags
# that describe how the source stored its pixels and DNG's tags (from 0xC612), the thumbnail's
# directory, and the values made true for the new picture.
STORAGE_TAGS = {0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109,
                0x010A, 0x0111, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x013D, 0x0140,
                0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x0154, 0x0155, 0x0201,
                0x0202, 0x0211, 0x0212, 0x0213, 0x0214, 0x02BC, 0x83BB, 0x8649, 0x8773, 0xA005}
MADE_TRUE = {"EXIF:IFD0:Orientation", "EXIF:ExifIFD:ExifImageWidth", "EXIF:ExifIFD:ExifImageHeight"}


def exif_block(path):
    """The TIFF block of a JPEG file's first EXIF segment, or None."""
    data = open(path, "rb").read()
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF and data[at + 1] not in (0xD9, 0xDA):
        length = int.from_bytes(data[at + 2:at + 4], "big")
        if data[at + 1] == 0xE1 and data[at + 4:at + 10] == b"Exif\0\0":
            return data[at + 10:at + 2 + length]
        at += 2 + length
    return None


def tag_table(paths):
    out = subprocess.run(["exiftool", "-q", "-q", "-j", "-G0:1", "-D", "-a", "-u", "-n", *paths],
                         capture_output=True, text=True).stdout
    return {os.path.realpath(d["SourceFile"]): d for d in json.loads(out or "[]")}


def carried(key, entry):
    # exiftool's family-0 groups of the block itself; the XMP, IPTC, Photoshop and ICC data that
    # a first directory can hold (0x02BC, 0x83BB, 0x8649, 0x8773) are not carried from there.
    group0, group1 = key.split(":")[:2]
    if group0 not in ("EXIF", "MakerNotes", "PrintIM") or group1 == "IFD1" or key in MADE_TRUE:
        return False
    tag = entry.get("id")
    if group1 == "IFD0" and isinstance(tag, int) and (tag in STORAGE_TAGS or tag >= 0xC612):
        return False
    # Where a preview or other picture starts, as a position in the file.
    return not key.endswith(("ImageStart", "ThumbnailOffset"))


def corpus_metadata():
    # Every JPEG photo of the corpus through thumbs on every core, and again on one. The EXIF
    # block of each thumbnail carries each value of its source's, maker notes included (both
    # blocks read on their own, as .exif files), with the thumbnail's size and orientation, and
    # exiftool finds nothing wrong in it that it does not find in the source's. The XMP and IPTC
    # data made on every core are those made on one.
    made, single = {}, {}
    for folder, _, names in os.walk(CORPUS):
        photos = sorted(os.path.join(folder, n) for n in names
                        if n.lower().endswith((".jpg", ".jpeg")))
        if not photos:
            continue
        rel = os.path.relpath(folder, CORPUS)
        out, one = (os.path.join(WORK, "corpus-thumbs", w, rel) for w in ("all", "one"))
        orvo("thumbs", *photos, "--out", out, "--fit", "256")
        orvo("thumbs", *photos, "--out", one, "--fit", "256", "--jobs", "1")
        for p in photos:
            name = os.path.splitext(os.path.basename(p))[0] + ".jpg"
            made[p], single[p] = os.path.join(out, name), os.path.join(one, name)
    blocks = os.path.join(WORK, "corpus-exif")
    os.makedirs(blocks, exist_ok=True)
    exif_files = {}
    for i, (source, thumb) in enumerate(made.items()):
        pair = []
        for kind, path in (("source", source), ("thumb", thumb)):
            block = exif_block(path) if os.path.exists(path) else None
            name = os.path.join(blocks, "%d-%s.exif" % (i, kind))
            if block is not None:
                open(name, "wb").write(block)
            pair.append(os.path.realpath(name) if block is not None else None)
        exif_files[source] = pair
    exif = tag_table([f for pair in exif_files.values() for f in pair if f])
    xmp = tag_table([os.path.realpath(f) for f in list(made.values()) + list(single.values())
                     if os.path.exists(f)])
    compared = 0
    for source, thumb in made.items():
        rel = os.path.relpath(source, CORPUS)
        if not os.path.exists(thumb):
            check(False, "%s: no thumbnail" % rel)
            continue
        src_file, got_file = exif_files[source]
        src, got = exif.get(src_file, {}), exif.get(got_file, {})
        check((src_file is None) == (got_file is None), "%s: the EXIF block is carried" % rel)
        for key, entry in src.items():
            if not isinstance(entry, dict) or not carried(key, entry):
                continue
            compared += 1
            have = got.get(key, {}).get("val")
            check(have == entry["val"], "%s: %s is %.60r, the source has %.60r" % (
                rel, key, have, entry["val"]))
        if src_file is not None:
            width, height = Image.open(thumb).size
            size = (got.get("EXIF:ExifIFD:ExifImageWidth", {}).get("val"),
                    got.get("EXIF:ExifIFD:ExifImageHeight", {}).get("val"))
            check(size == (width, height), "%s: the pixel dimensions are %s" % (rel, size))
            check(got.get("EXIF:IFD0:Orientation", {}).get("val", 1) == 1,
                  "%s: orientation 1" % rel)
            check(not any(k.startswith("EXIF:IFD1:") for k in got), "%s: no EXIF thumbnail" % rel)
            warning = got.get("ExifTool:ExifTool:Warning", {}).get("val")
            check(warning in (None, src.get("ExifTool:ExifTool:Warning", {}).get("val")),
                  "%s: exiftool warns %r" % (rel, warning))
        many, one = (xmp.get(os.path.realpath(f), {}) for f in (thumb, single[source]))
        for key in set(many) | set(one):
            if key.startswith(("XMP:", "IPTC:")):
                check(many.get(key) == one.get(key), "%s: %s differs on every core (%.40r) and "
                      "on one (%.40r)" % (rel, key, many.get(key), one.get(key)))
    print("corpus thumbnails: %d photos, %d EXIF values compared" % (len(made), compared))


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
corpus_metadata()
raw_names()
print("%d failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)
