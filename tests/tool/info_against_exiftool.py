"""orvo info --json against exiftool (the corpus's oracle.json, exiftool 12.57) on every photo of
the corpus: camera model, date, exposure, aperture, focal length, ISO, flash and orientation.

Each field is compared where exiftool reads it: the model and the orientation in IFD0, the shot's
values in the EXIF sub-directory (the model in the sub-directory too, where a camera put it
there). Exposure and aperture come from the APEX values where the plain ones are absent, as the
reader's rules say; the exposure is compared in the tool's own display form. A file listed in
KNOWN_EXCEPTIONS differs for the reason given; the test fails where a field differs beyond the
list, and where a listed one no longer differs.

usage: info_against_exiftool.py ORVO CORPUS [--table]
--table prints every disagreement, by field, and exits 0.
"""
import json
import math
import os
import subprocess
import sys

# {(file, field): reason}, each verified in the file's bytes.
KNOWN_EXCEPTIONS = {}

FIELDS = ("camera", "date", "exposure", "aperture", "focal_length", "iso", "flash", "orientation")


def shutter(t):
    """The tool's display of an exposure time: "1/N" up to half a second, else seconds."""
    if t <= 0.5:
        return "1/%d" % math.trunc(1.0 / t + 0.5)
    return "%6.3f s" % t


def first(oracle, *keys):
    for key in keys:
        if key in oracle:
            return oracle[key]
    return None


def text(value):
    return None if value is None else str(value)


def expected(oracle):
    """What exiftool reads, in the form of the tool's JSON fields."""
    exposure = first(oracle, "ExifIFD:ExposureTime", "ExifIFD:ShutterSpeedValue")
    flash = first(oracle, "ExifIFD:Flash")
    orientation = first(oracle, "IFD0:Orientation")
    return {
        "camera": text(first(oracle, "IFD0:Model", "ExifIFD:Model")),
        "date": text(first(oracle, "ExifIFD:DateTimeOriginal")),
        "exposure": shutter(exposure) if isinstance(exposure, (int, float)) and exposure > 0
        else None,
        "aperture": first(oracle, "ExifIFD:FNumber", "ExifIFD:ApertureValue"),
        "focal_length": first(oracle, "ExifIFD:FocalLength"),
        "iso": first(oracle, "ExifIFD:ISO"),
        "flash": bool(flash & 1) if isinstance(flash, int) else False,
        "orientation": orientation if orientation != 0 else None,
    }


def same(field, ours, theirs):
    if field in ("aperture", "focal_length", "iso"):
        if ours is None or theirs is None or not isinstance(theirs, (int, float)):
            return ours is None and (theirs is None or theirs == 0)
        mine = float(ours)
        return abs(mine - theirs) <= 1e-5 * max(1.0, abs(theirs))
    if field == "camera" and ours is not None and theirs is not None:
        return ours == theirs[:39]
    return ours == theirs


def summaries(orvo, corpus, files):
    run = subprocess.run([orvo, "info", "--json", *files], capture_output=True, text=True,
                         cwd=corpus)
    result = {}
    for line in run.stdout.splitlines():
        row = json.loads(line)
        result[row["file"]] = row
    return result


def main():
    orvo, corpus = sys.argv[1], sys.argv[2]
    table = "--table" in sys.argv[3:]
    if not os.path.isfile(os.path.join(corpus, "oracle.json")):
        print("skipped: no corpus at", corpus)
        return 77
    with open(os.path.join(corpus, "oracle.json"), encoding="utf-8") as f:
        oracle = {e["SourceFile"]: e for e in json.load(f)}
    files = sorted(oracle)
    rows = summaries(orvo, corpus, files)
    found = {}
    for file in files:
        row = rows.get(file, {"error": "no output"})
        want = expected(oracle[file])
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
