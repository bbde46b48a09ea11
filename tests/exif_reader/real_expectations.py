#!/usr/bin/python3
"""Writes the summary fields that the reader's rules give for each photo of the shared corpus.

The values come from an independent byte-level walk of each file (structure-real.jsonl), whose
readings of the numbers the second form below checks against exiftool's (oracle.json). The
reader's own rules are applied here: a tag met later in the walk replaces an earlier value,
sub-directories are entered at the entry that links to them, the next directory (IFD1, the
thumbnail's) stores nothing of the photo, APEX values count only when no plain
value came first, small ISO values are multiplied by 200, texts are cut at the record's field
sizes, and an EXIF block empties a comment read before it.

Usage: real_expectations.py CORPUS_DIR REAL.tsv MALFORMED.tsv
       real_expectations.py --against-exiftool CORPUS_DIR
The second form is a test: it fails where the walk reads a value otherwise than exiftool.
For the broken files, only whether the scan reaches the start of scan: "1", "0" or "?".
For the real ones, one line per file: path, the scan's result, then the nine fields in the order
of ExifInfo. Texts are UTF-8 with backslash escapes for \\, tab, CR and LF; a field the walk
cannot predict (a value of no components) is "\\?".
"""
import json
import math
import re
import struct
import sys

LN2 = struct.unpack("f", struct.pack("f", math.log(2)))[0]
UNKNOWN = "\\?"


def f32(x):
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def to_int32(x):
    if math.isnan(x):
        return 0
    return max(-(2**31), min(2**31 - 1, math.trunc(x) if math.isfinite(x) else int(math.copysign(2**31, x))))


def signed32(v):
    return v - 2**32 if v >= 2**31 else v


def number(entry):
    """ConvertAnyFormat of the first component, or None when the value has no components."""
    v = entry["v"]
    if entry["type"] in (2, 7) or v == "OUT-OF-RANGE":
        return 0.0
    if not v:
        return None
    first = v[0]
    if entry["type"] in (5, 10):
        num, den = first[0] % 2**32, first[1] % 2**32
        if entry["type"] == 10:
            num, den = signed32(num), signed32(den)
        return 0.0 if den == 0 else num / den
    return float(first)


def cp1252(byte):
    if 0x80 <= byte < 0xA0:
        try:
            return bytes([byte]).decode("cp1252")
        except UnicodeDecodeError:
            return chr(byte)
    return chr(byte)


def ansi_to_wide(raw):
    """UTF-8, with each byte outside a valid sequence taken as its Windows-1252 character."""
    out, i = [], 0
    while i < len(raw):
        for n in (1, 2, 3, 4):
            try:
                ch = raw[i : i + n].decode("utf-8")
            except UnicodeDecodeError:
                continue
            if len(ch) == 1:
                out.append(ch)
                i += n
                break
        else:
            out.append(cp1252(raw[i]))
            i += 1
    return "".join(out)


def text(entry, limit):
    raw = entry["v"].encode("latin-1") if isinstance(entry["v"], str) else b""
    raw = raw[: min(limit, entry["count"])]
    return ansi_to_wide(raw.split(b"\0")[0])


def comment_section(raw_text):
    """The comment section's payload as the record keeps it."""
    data = raw_text.encode("latin-1")
    length = len(data) + 2
    end = min(length, 1000) - 2
    out = bytearray()
    for a in range(end):
        ch = data[a]
        if ch == 13 and a + 1 < len(data) and data[a + 1] == 10:
            continue
        out.append(ch if ch >= 32 or ch in (9, 10) else ord("?"))
    return ansi_to_wide(bytes(out))


def segments(layout):
    """The layout's sections as (marker, label): labels of unknown APPn are Python byte
    literals that may hold spaces."""
    pattern = r"""([0-9A-F]{2})(?::(b'(?:[^'\\]|\\.)*'|b"(?:[^"\\]|\\.)*"|\S+))?"""
    return [(m.group(1), m.group(2) or "") for m in re.finditer(pattern, layout)]


def base_name(key):
    return key.split(":")[-1].split("@")[0]


def walk_order(tags):
    """The tag entries in the reader's order: a directory's entries in turn, a sub-directory
    entered at its link, the next directory after the current one and its sub-directories."""
    runs = []
    for key, entry in tags.items():
        if runs and runs[-1]["ifd"] == entry["ifd"]:
            runs[-1]["keys"].append((key, entry))
        else:
            runs.append({"ifd": entry["ifd"], "keys": [(key, entry)], "done": False})
    order = []

    # A value that lies past the block ends its directory; in IFD0 it ends the block.
    def visit(i):
        runs[i]["done"] = True
        for key, entry in runs[i]["keys"]:
            if entry["v"] == "OUT-OF-RANGE":
                return False
            order.append((key, entry))
            target = {"ExifIFD": "ExifIFD", "InteropIFD": "Interop"}.get(base_name(key))
            if target:
                for j in range(i + 1, len(runs)):
                    if not runs[j]["done"] and runs[j]["ifd"] == target:
                        visit(j)
                        break
        return True

    for i in range(len(runs)):
        if not runs[i]["done"] and not visit(i) and runs[i]["ifd"] == "IFD0":
            break
    return order


def shutter(t):
    if not t > 0.5:
        return "1/%d" % to_int32(1.0 / t + 0.5)
    return "%6.3f s" % t


def as_text(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "Infinity" if x > 0 else "-Infinity"
    return "%.7G" % x


def expected(row):
    rec = {"Model": "", "Date": "", "Comment": "", "ExposureTime": 0.0, "FNumber": 0.0,
           "FocalLength": 0.0, "ISO": 0, "Flash": 0, "Orientation": 0}
    unknown = set()
    ifds = row.get("ifds") or []
    block_read = bool(ifds) and 8 <= ifds[0]["off"] <= 16
    comment_seen = False
    for marker, label in segments(row["layout"]):
        if marker == "FE" and not comment_seen:
            comment_seen = True
            rec["Comment"] = comment_section(row["com_first"] or "")
        elif marker == "E1" and label == "Exif":
            rec["Comment"] = ""
            rec["Flash"] = 0
            if not block_read:
                continue
            for key, entry in walk_order(row.get("tags") or {}):
                if entry["ifd"] == "IFD1":
                    continue
                name = base_name(key)
                n = number(entry)
                numeric = name in ("ExposureTime", "ShutterSpeedValue", "FNumber",
                                   "ApertureValue", "FocalLength", "ISO", "Flash", "Orientation")
                if numeric and n is None:
                    unknown.add({"ShutterSpeedValue": "ExposureTime",
                                 "ApertureValue": "FNumber"}.get(name, name))
                    continue
                if name == "Model":
                    rec["Model"] = text(entry, 39)
                elif name == "DateTimeOriginal":
                    rec["Date"] = text(entry, 19)
                elif name == "ImageDescription":
                    rec["Comment"] = text(entry, 500)
                elif name == "ExposureTime":
                    rec["ExposureTime"] = f32(n)
                elif name == "ShutterSpeedValue" and rec["ExposureTime"] == 0:
                    rec["ExposureTime"] = f32(1.0 / math.exp(n * LN2))
                elif name == "FNumber":
                    rec["FNumber"] = f32(n)
                elif name == "ApertureValue" and rec["FNumber"] == 0:
                    rec["FNumber"] = f32(math.exp(n * LN2 * 0.5))
                elif name == "FocalLength":
                    rec["FocalLength"] = f32(n)
                elif name == "ISO":
                    iso = to_int32(n)
                    rec["ISO"] = max(-(2**31), min(2**31 - 1, iso * 200 if iso < 50 else iso))
                elif name == "Flash":
                    rec["Flash"] = 1 if to_int32(n) & 7 else 0
                elif name == "Orientation":
                    o = to_int32(n)
                    rec["Orientation"] = o if 1 <= o <= 8 else 0
        elif marker == "DA":
            break

    fields = {
        "m_Arpature": as_text(rec["FNumber"]) if rec["FNumber"] != 0 else "",
        "m_ShutterSpeed": shutter(rec["ExposureTime"]) if rec["ExposureTime"] != 0 else "",
        "m_Camera": rec["Model"],
        "m_flash": "Yes" if rec["Flash"] else "No",
        "m_FocalLength": as_text(rec["FocalLength"]) if rec["FocalLength"] != 0 else "",
        "m_IsoSpeed": str(rec["ISO"]) if rec["ISO"] != 0 else "",
        "m_Orientation": str(rec["Orientation"]),
        "m_date": rec["Date"],
        "m_Comments": rec["Comment"],
    }
    source = {"m_Arpature": "FNumber", "m_ShutterSpeed": "ExposureTime", "m_IsoSpeed": "ISO",
              "m_flash": "Flash", "m_Orientation": "Orientation", "m_FocalLength": "FocalLength"}
    for field, tag in source.items():
        if tag in unknown:
            fields[field] = UNKNOWN
    return fields


# Values where the walk and exiftool are known to differ, each with the reason, verified in
# the file's bytes: {(file, tag key of the walk): reason}. A listed value that agrees again
# fails as well, so that the list stays true.
KNOWN_DISAGREEMENTS = {}


def disagreements(row, oracle):
    """The values used here on which the structure walk and exiftool disagree, as
    (file, tag key, walk's value, exiftool's value)."""
    found = []
    for key, entry in (row.get("tags") or {}).items():
        name = base_name(key)
        if name not in ("ExposureTime", "FNumber", "FocalLength", "ISO", "Flash", "Orientation"):
            continue
        ox = oracle.get("%s:%s" % (entry["ifd"], name))
        n = number(entry)
        if "@" in key or ":" in key or ox is None or n is None or not isinstance(ox, (int, float)):
            continue
        if abs(ox - n) > 1e-6 * max(1.0, abs(ox)):
            found.append((row["file"], key, n, ox))
    return found


def check_against_exiftool(corpus):
    """Exit status 1, with a line per value, where the walk and exiftool disagree beyond the
    known disagreements, or where a known one no longer occurs."""
    with open(corpus + "/oracle.json", encoding="utf-8") as f:
        oracle = {e["SourceFile"]: e for e in json.load(f)}
    seen, faults, compared = set(), [], 0
    with open(corpus + "/structure-real.jsonl", encoding="utf-8") as f:
        for line in f:
            row = json.loads(line)
            compared += 1
            for file, key, walk, tool in disagreements(row, oracle.get(row["file"], {})):
                seen.add((file, key))
                if (file, key) not in KNOWN_DISAGREEMENTS:
                    faults.append("%s %s: walk %r, exiftool %r" % (file, key, walk, tool))
    faults += ["%s %s: listed as a known disagreement, but the two agree" % k
               for k in sorted(set(KNOWN_DISAGREEMENTS) - seen)]
    print("%d files, %d known disagreements, %d faults"
          % (compared, len(seen & set(KNOWN_DISAGREEMENTS)), len(faults)))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def escape(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def scan_result(row):
    """Whether the section scan reaches the start of scan: "1", "0", or "?" when the walk met
    bytes that are no marker (the scanner takes such a byte as a marker code of its own)."""
    if not row["soi"] or row["walk"] in ("segment-past-eof", "EOI-before-SOS", "eof-in-length"):
        return "0"
    if row["walk"] != "ok":
        return "?"
    retained, comment = 0, False
    for marker, label in segments(row["layout"]):
        if retained >= 20:
            return "0"
        if marker == "DA":
            return "1"
        discarded = marker == "E0" or (marker == "E1" and label != "Exif")
        discarded = discarded or (marker == "FE" and comment)
        comment = comment or marker == "FE"
        retained += 0 if discarded else 1
    return "?"  # the layout was cut before its start of scan


def main():
    if sys.argv[1] == "--against-exiftool":
        sys.exit(check_against_exiftool(sys.argv[2]))
    corpus, output, malformed_output = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(corpus + "/structure-malformed.jsonl", encoding="utf-8") as f:
        rows = [json.loads(line) for line in f]
    with open(malformed_output, "w", encoding="utf-8") as f:
        f.write("".join(sorted("%s\t%s\n" % (r["file"], scan_result(r)) for r in rows)))
    lines = []
    with open(corpus + "/structure-real.jsonl", encoding="utf-8") as f:
        for line in f:
            row = json.loads(line)
            fields = expected(row)
            lines.append("\t".join([row["file"], scan_result(row)] +
                                   [escape(v) for v in fields.values()]))
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(sorted(lines)) + "\n")


if __name__ == "__main__":
    main()
