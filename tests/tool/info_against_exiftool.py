"""orvo info --json against exiftool on every photo of the corpus's real/ folder: camera model,
date, exposure, aperture, focal length, ISO, flash and orientation.

Each field is compared with what exiftool reads in the photo's own directories: IFD0 and the EXIF
sub-directory (where a camera put the model or the orientation there), never the thumbnail's
IFD1. Exposure and aperture come from the APEX values where the plain ones are absent, as the
reader's rules say; the exposure is compared in the tool's own display form, texts without the
blanks that pad them. A file listed in KNOWN_EXCEPTIONS differs for the reason given; the test
fails where a field differs beyond the list, and where a listed one no longer differs.

usage: info_against_exiftool.py ORVO CORPUS [--table [--strict]]
--table prints every disagreement, by field, and exits 0; --strict runs orvo info --strict. Exit status 77: no corpus or no
exiftool.
"""
import json
import math
import subprocess
import sys

from corpus_photos import corpus_photos

# {(file, field): reason}, each verified in the file's bytes.
KNOWN_EXCEPTIONS: dict[tuple[str, str], str] = {}

FIELDS = ("camera", "date", "exposure", "aperture", "focal_length", "iso", "flash", "orientation")


def shutter(t: float) -> str:
    """The tool's display of an exposure time: "1/N" up to half a second, else seconds."""
    if t <= 0.5:
        return "1/%d" % math.trunc(1.0 / t + 0.5)
    return "%6.3f s" % t


TAGS = ("Model", "Orientation", "DateTimeOriginal", "ExposureTime", "ShutterSpeedValue",
        "FNumber", "ApertureValue", "FocalLength", "ISO", "Flash")


def first(tags: dict, *names: str) -> object:
    """The value of the first tag named that the photo's directories hold: IFD0's or the EXIF
    sub-directory's, in the order given. An empty value counts as none."""
    for name in names:
        for group in ("IFD0", "ExifIFD") if name in ("Model", "Orientation") else ("ExifIFD",
                                                                                    "IFD0"):
            value = tags.get("%s:%s" % (group, name))
            if value is not None and str(value).strip() != "":
                return value
    return None


def number(value: object) -> float | None:
    """The first number of a value ("200 0" is two ISO values), or None."""
    try:
        return float(str(value).split()[0]) if value is not None else None
    except ValueError:
        return None


def plain_or_apex(tags: dict, plain: str, apex: str) -> float | None:
    """The plain value, or the APEX one when the plain one is absent or 0 (the reader's rule)."""
    value = number(first(tags, plain))
    return value if value else number(first(tags, apex))


def text(value: object) -> str | None:
    return None if value is None else str(value).rstrip(" ")


def expected(tags: dict) -> dict:
    """What exiftool reads, in the form of the tool's JSON fields."""
    exposure = plain_or_apex(tags, "ExposureTime", "ShutterSpeedValue")
    flash = number(first(tags, "Flash"))
    orientation = number(first(tags, "Orientation"))
    return {
        "camera": text(first(tags, "Model")),
        "date": text(first(tags, "DateTimeOriginal")),
        "exposure": shutter(exposure) if exposure is not None and exposure > 0 else None,
        "aperture": plain_or_apex(tags, "FNumber", "ApertureValue"),
        "focal_length": number(first(tags, "FocalLength")),
        "iso": number(first(tags, "ISO")),
        "flash": bool(int(flash) & 1) if flash is not None else False,
        "orientation": int(orientation) if orientation else None,
    }


def same(field: str, ours: object, theirs: object) -> bool:
    if field in ("aperture", "focal_length", "iso"):
        if ours is None or theirs is None:
            return ours is None and not theirs
        return abs(float(ours) - theirs) <= 1e-5 * max(1.0, abs(theirs))
    if field == "camera" and ours is not None and theirs is not None:
        return ours.rstrip(" ") == theirs[:39].rstrip(" ")
    if field == "date" and ours is not None and theirs is not None:
        return ours.rstrip(" ") == theirs
    return ours == theirs


def exiftool(corpus: str, files: list[str]) -> dict:
    run = subprocess.run(["exiftool", "-j", "-G1", "-a", "-n", *["-" + t for t in TAGS], *files],
                         capture_output=True, text=True, cwd=corpus)
    return {row["SourceFile"]: row for row in json.loads(run.stdout)}


def summaries(orvo: str, corpus: str, files: list[str], options: list[str]) -> dict:
    run = subprocess.run([orvo, "info", "--json", *options, *files], capture_output=True,
                         text=True, cwd=corpus)
    result = {}
    for line in run.stdout.splitlines():
        row = json.loads(line)
        result[row["file"]] = row
    return result


def main() -> int:
    orvo, corpus = sys.argv[1], sys.argv[2]
    table = "--table" in sys.argv[3:]
    files = corpus_photos(corpus)
    if files is None:
        return 77
    oracle = exiftool(corpus, files)
    rows = summaries(orvo, corpus, files, ["--strict"] if table and "--strict" in sys.argv else [])
    found = {}
    for file in files:
        row = rows.get(file, {"error": "no output"})
        want = expected(oracle.get(file, {}))
        for field in FIELDS:
            ours = None if "error" in row else row.get(field)
            if not same(field, ours, want[field]):
                found[(file, field)] = (row.get("error") or ours, want[field])
    if table:
        for field in FIELDS:
            keys = [k for k in found if k[1] == field]
            print("%s: %d in %d files" % (field, len(keys), len({k[0] for k in keys})))
            for key in keys:
                print("   %s: orvo %r, exiftool %r" % (key[0], *found[key]))
        print("%d disagreements in %d files of %d"
              % (len(found), len({k[0] for k in found}), len(files)))
        return 0
    faults = ["%s %s: orvo %r, exiftool %r" % (*key, *found[key])
              for key in sorted(found) if key not in KNOWN_EXCEPTIONS]
    faults += ["%s %s: listed as an exception (%s), but orvo agrees with exiftool now"
               % (*key, KNOWN_EXCEPTIONS[key]) for key in sorted(KNOWN_EXCEPTIONS)
               if key not in found]
    print("%d files, %d fields each: %d listed exceptions, %d faults"
          % (len(files), len(FIELDS), len(set(found) & set(KNOWN_EXCEPTIONS)), len(faults)))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
