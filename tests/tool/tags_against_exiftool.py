"""orvo tags --json against exiftool on every photo of the corpus's real/ folder: the GPS
positions and times as exiftool prints them, and each maker note as its length and hex head.

usage: tags_against_exiftool.py ORVO CORPUS
Exit status 77: no corpus or no exiftool.
"""
import json
import re
import subprocess
import sys

from corpus_photos import corpus_photos

GPS = {"GPSLatitude", "GPSLongitude", "GPSDestLatitude", "GPSDestLongitude", "GPSTimeStamp"}
MAKER_NOTE = re.compile(r"^(\d+) bytes:( [0-9a-f]{2}){1,16}( \.\.\.)?$")


def main() -> int:
    orvo, corpus = sys.argv[1], sys.argv[2]
    files = corpus_photos(corpus)
    if files is None:
        return 77
    run = subprocess.run(["exiftool", "-j", "-G1", *["-GPS:" + t for t in sorted(GPS)], *files],
                         capture_output=True, text=True, cwd=corpus)
    theirs = {row["SourceFile"]: row for row in json.loads(run.stdout)}
    run = subprocess.run([orvo, "tags", "--json", *files], capture_output=True, text=True,
                         cwd=corpus)
    faults, compared, notes = [], 0, 0
    for line in run.stdout.splitlines():
        row = json.loads(line)
        for tag in row.get("tags", []):
            if tag["group"] == "GPSInfo" and tag["name"] in GPS:
                compared += 1
                want = theirs.get(row["file"], {}).get("GPS:" + tag["name"])
                if str(want) != tag["value"]:
                    faults.append("%s %s: orvo %r, exiftool %r"
                                  % (row["file"], tag["name"], tag["value"], want))
            elif tag["group"] == "Photo" and tag["name"] == "MakerNote":
                notes += 1
                if not MAKER_NOTE.match(tag["value"]):
                    faults.append("%s MakerNote: %r" % (row["file"], tag["value"]))
    print("%d GPS values and %d maker notes in %d files: %d faults"
          % (compared, notes, len(files), len(faults)))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
