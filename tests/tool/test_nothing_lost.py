"""What a photo's metadata keeps on its way through orvo convert, thumbs and tags when it is
large, damaged or unusual: the picture is always written, what is left out is named on standard
error, and the rest is carried as the source has it. Each fixture is made here, in a few lines
that say what it breaks; exiftool reads the outputs. Run by CTest through pytest, with ORVO set
to the tool."""
import io
import os
import struct
import subprocess
from pathlib import Path

import pytest
from PIL import Image, ImageCms

ORVO = os.environ.get("ORVO", "orvo")
XMP_SIGNATURE = b"http://ns.adobe.com/xap/1.0/\0"


def segment(marker: int, payload: bytes) -> bytes:
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg(size: tuple[int, int] = (64, 48), *segments: bytes) -> bytes:
    """A JPEG picture with `segments` after its start-of-image marker."""
    out = io.BytesIO()
    Image.new("RGB", size, (200, 30, 30)).save(out, "JPEG")
    data = out.getvalue()
    return data[:2] + b"".join(segments) + data[2:]


def exif(ifd0: list[bytes], exif_ifd: list[bytes] | None = None, tail: bytes = b"") -> bytes:
    """An EXIF segment (little-endian) of the IFD0 entries given and, when given, an EXIF
    sub-directory right after IFD0; `tail` after both (values that entries point to)."""
    entries = list(ifd0)
    sub = b""
    if exif_ifd is not None:
        at = 8 + 2 + 12 * (len(ifd0) + 1) + 4
        entries.append(struct.pack("<HHII", 0x8769, 4, 1, at))
        sub = struct.pack("<H", len(exif_ifd)) + b"".join(exif_ifd) + b"\0\0\0\0"
    entries.sort(key=lambda e: struct.unpack("<H", e[:2])[0])
    tiff = b"II*\0\x08\0\0\0" + struct.pack("<H", len(entries)) + b"".join(entries)
    return segment(0xE1, b"Exif\0\0" + tiff + b"\0\0\0\0" + sub + tail)


MAKE = struct.pack("<HHII", 0x010F, 2, 4, 0x00434241)  # "ABC"


def short(tag: int, value: int) -> bytes:
    return struct.pack("<HHIHH", tag, 3, 1, value, 0)


def xmp(body: str, padding: int = 0) -> bytes:
    packet = ('<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
              '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
              '<rdf:Description rdf:about="" xmlns:tiff="http://ns.adobe.com/tiff/1.0/" '
              'xmlns:dc="http://purl.org/dc/elements/1.1/">' + body +
              '</rdf:Description></rdf:RDF></x:xmpmeta>' + ' ' * padding + '<?xpacket end="w"?>')
    return segment(0xE1, XMP_SIGNATURE + packet.encode())


def iptc(*records: tuple[int, bytes]) -> bytes:
    """An APP13 segment of IPTC records (dataset of record 2, raw value)."""
    data = b"".join(b"\x1c\x02" + bytes([d]) + struct.pack(">H", len(v)) + v for d, v in records)
    block = b"8BIM\x04\x04\0\0" + struct.pack(">I", len(data)) + data + b"\0" * (len(data) % 2)
    return segment(0xED, b"Photoshop 3.0\0" + block)


def icc(profile: bytes) -> bytes:
    return segment(0xE2, b"ICC_PROFILE\0\x01\x01" + profile)


def orvo(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([ORVO, *args], capture_output=True, text=True, check=False)


def exiftool(*args: str) -> str:
    return subprocess.run(["exiftool", "-s3", "-n", *args], capture_output=True, text=True,
                          check=False).stdout.strip()


@pytest.fixture(name="work")
def fixture_work(tmp_path: Path) -> Path:
    return tmp_path


def write(path: Path, data: bytes) -> str:
    path.write_bytes(data)
    return str(path)


def test_an_xmp_packet_that_fills_its_segment_is_carried_edited(work: Path) -> None:
    # A packet of about 65,300 bytes naming tiff:Orientation: exiv2 rewrote it too large for a
    # segment, and the whole save failed.
    source = write(work / "big.jpg", jpeg((64, 48), exif([short(0x0112, 6)]),
                                          xmp("<tiff:Orientation>6</tiff:Orientation>"
                                              "<dc:format>" + "A" * 65000 + "</dc:format>")))
    run = orvo("convert", source, str(work / "out.jpg"))
    assert run.returncode == 0, run.stderr
    assert exiftool("-XMP-tiff:Orientation", "-ImageSize", str(work / "out.jpg")) == "1\n48 64"


def test_an_xmp_packet_no_segment_holds_is_left_out_and_named(work: Path) -> None:
    source = work / "big.png"
    Image.new("RGB", (40, 30)).save(source)
    with open(work / "x.xmp", "w", encoding="utf-8") as f:
        f.write('<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/'
                '02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/'
                'elements/1.1/"><dc:format>' + "B" * 300000 + "</dc:format></rdf:Description>"
                "</rdf:RDF></x:xmpmeta>")
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-tagsfromfile", str(work / "x.xmp"),
                    "-xmp", "-EXIF:Artist=Orvo", str(source)], check=True)
    run = orvo("convert", str(source), str(work / "out.jpg"))
    assert run.returncode == 0, run.stderr
    assert "warning: the XMP packet (" in run.stderr and "was left out" in run.stderr
    assert exiftool("-Artist", str(work / "out.jpg")) == "Orvo"
    run = orvo("convert", str(source), str(work / "out.png"))
    assert run.returncode == 0 and run.stderr == ""
    assert len(exiftool("-XMP-dc:Format", str(work / "out.png"))) == 300000


def test_a_damaged_profile_is_taken_as_srgb_and_the_rest_is_read(work: Path) -> None:
    whole = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    source = write(work / "badicc.jpg",
                   jpeg((64, 48), exif([MAKE], [short(0xA002, 64), short(0xA003, 48)]),
                        xmp("<dc:format>image/jpeg</dc:format>"), iptc((5, b"My Title")),
                        icc(whole[:500])))
    for options in ([], ["--srgb"], ["--strip"]):
        out = str(work / "out.jpg")
        run = orvo("convert", source, out, "--force", *options)
        assert run.returncode == 0, run.stderr
        assert "colour profile (500 bytes) is damaged" in run.stderr
        assert exiftool("-ICC_Profile:ProfileDescription", out) == ""
    run = orvo("convert", source, str(work / "kept.jpg"))
    assert exiftool("-IPTC:ObjectName", "-Make", "-XMP-dc:Format", str(work / "kept.jpg")) == \
        "My Title\nABC\nimage/jpeg"
    run = orvo("thumbs", source, "--out", str(work / "t"), "--fit", "32")
    assert run.returncode == 0, run.stderr
    run = orvo("tags", source)
    assert run.returncode == 0 and "Image Make 0x010f ABC" in run.stdout


@pytest.mark.parametrize("suffix", [".jpg", ".png", ".tif"])
def test_iptc_values_are_carried_as_they_were(work: Path, suffix: str) -> None:
    # TimeCreated without a zone, as some cameras and editors write it.
    source = write(work / "iptc.jpg",
                   jpeg((64, 48), iptc((5, b"Title"), (60, b"152407"), (55, b"20240102"))))
    out = str(work / ("out" + suffix))
    run = orvo("convert", source, out)
    assert run.returncode == 0, run.stderr
    assert exiftool("-IPTC:ObjectName", "-IPTC:TimeCreated", "-IPTC:DateCreated", out) == \
        "Title\n15:24:07\n2024:01:02"


def test_duplicate_xmp_properties_and_extended_xmp_are_carried(work: Path) -> None:
    # The same property twice (an attribute and an element): exiv2 drops the whole packet.
    source = write(work / "dup.jpg", jpeg(
        (64, 48), exif([short(0x0112, 6)]),
        xmp('<dc:format>a</dc:format><dc:format>b</dc:format><dc:title><rdf:Alt><rdf:li '
            'xml:lang="x-default">Kept</rdf:li></rdf:Alt></dc:title>'
            '<tiff:Orientation>6</tiff:Orientation>')))
    run = orvo("convert", source, str(work / "out.jpg"))
    assert run.returncode == 0, run.stderr
    assert exiftool("-XMP-dc:Title", "-XMP-tiff:Orientation", str(work / "out.jpg")) == "Kept\n1"
    # Extended XMP made by exiftool from a packet too large for one segment.
    source = work / "ext.jpg"
    Image.new("RGB", (64, 48)).save(source)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-XMP-dc:Description=" + "D" * 70000,
                    "-XMP-dc:Title=Ext", str(source)], check=True)
    run = orvo("convert", str(source), str(work / "ext-out.jpg"))
    assert run.returncode == 0, run.stderr
    assert len(exiftool("-XMP-dc:Description", str(work / "ext-out.jpg"))) == 70000


def test_a_full_exif_segment_keeps_its_maker_note(work: Path) -> None:
    # IFD0 with an EXIF sub-directory without pixel sizes and a maker note that fills the segment.
    note_at = 8 + 2 + 2 * 12 + 4 + 2 + 12 + 4
    note = struct.pack("<HHII", 0x927C, 7, 65458, note_at)
    source = write(work / "full.jpg", jpeg((48, 32), exif([MAKE], [note], b"N" * 65458)))
    run = orvo("convert", source, str(work / "out.jpg"))
    assert run.returncode == 0, run.stderr
    assert "warning: the EXIF pixel dimensions were not added" in run.stderr
    assert exiftool("-MakerNoteUnknownText", "-b", str(work / "out.jpg")) == "N" * 65458


@pytest.mark.parametrize("suffix", [".jpg", ".png", ".tif"])
def test_every_entry_count_tiff_allows_is_read(work: Path, suffix: str) -> None:
    # 257 entries in IFD0: exiv2 reads no directory of more than 256.
    private = [short(0xC000 + k, k) for k in range(255)]
    source = write(work / "many.jpg", jpeg((64, 48), exif([MAKE, short(0x0112, 1), *private])))
    run = orvo("tags", source)
    assert run.returncode == 0 and "Image Make 0x010f ABC" in run.stdout
    out = str(work / ("out" + suffix))
    assert orvo("convert", source, out).returncode == 0
    assert exiftool("-Make", out) == "ABC"


@pytest.mark.parametrize("name,segments,size", [
    ("XMP alone", [xmp("<tiff:Orientation>8</tiff:Orientation>")], "48 64"),
    ("two EXIF segments", [exif([short(0x0112, 6)]), exif([short(0x0112, 3)])], "48 64"),
    ("LONG", [exif([struct.pack("<HHII", 0x0112, 4, 1, 6)])], "48 64"),
    ("two SHORTs", [exif([struct.pack("<HHIHH", 0x0112, 3, 2, 6, 3)])], "48 64"),
])
def test_convert_takes_the_orientation_by_the_rule_rotate_takes(work: Path, name: str,
                                                                 segments: list[bytes],
                                                                 size: str) -> None:
    source = write(work / "o.jpg", jpeg((64, 48), *segments))
    run = orvo("convert", source, str(work / "out.jpg"))
    assert run.returncode == 0, (name, run.stderr)
    assert exiftool("-ImageSize", str(work / "out.jpg")) == size, name
    rotated = write(work / "r.jpg", Path(source).read_bytes())
    run = orvo("rotate", "--auto", rotated)
    assert run.returncode == 0 and "made upright" in run.stdout, (name, run.stdout, run.stderr)
    assert exiftool("-ImageSize", rotated) == size, name
    # Every EXIF segment and XMP say 1 (of two SHORTs, readers take the first).
    assert all(line.split()[0] == "1" for line in exiftool("-a", "-Orientation", rotated)
               .splitlines()), name


@pytest.mark.parametrize("name,make,warnings", [
    ("16-bit PNG", lambda p: Image.new("I;16", (40, 30), 40000).save(p + ".png"),
     ["16-bit samples were read as 8-bit"]),
    ("16-bit TIFF", lambda p: subprocess.run(
        ["convert", "-size", "40x30", "gradient:", "-depth", "16", p + ".tif"], check=True),
     ["16-bit samples were read as 8-bit"]),
    ("PNG with alpha", lambda p: Image.new("RGBA", (40, 30), (9, 9, 9, 100)).save(p + ".png"),
     ["transparency was flattened onto white"]),
    ("8-bit RGB PNG", lambda p: Image.new("RGB", (40, 30)).save(p + ".png"), []),
])
def test_what_8_bit_rgb_cannot_hold_is_named(work: Path, name: str, make, warnings: list[str]) -> None:
    make(str(work / "in"))
    source = next(str(p) for p in work.iterdir() if p.name.startswith("in."))
    for command in (["convert", source, str(work / "out.jpg")],
                    ["thumbs", source, "--out", str(work / "t"), "--fit", "16"]):
        run = orvo(*command)
        assert run.returncode == 0, (name, run.stderr)
        lines = [line for line in run.stderr.splitlines() if "warning:" in line]
        assert len(lines) == len(warnings), (name, command[0], run.stderr)
        for line, warning in zip(lines, warnings):
            assert warning in line, (name, line)
