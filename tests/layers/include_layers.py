#!/usr/bin/env python3
"""Checks that the libraries' code includes only the folders below it, as the layout says:
the image object stands on the platform's stand-ins; the kit and the RAW decoder share nothing
but the source hooks and the Windows stand-in; the EXIF reader and the image object never
include each other. Prints each include that crosses a layer, with its file and line, and
fails when there is one. Argument: the source tree."""
import re
import sys
from pathlib import Path

# The folders each library folder may include beside itself and orvo_export.h.
ALLOWED = {
    "platform/win32": [],
    "platform/source_hooks": [],
    "platform/settings_store": ["platform/win32"],
    "platform/imaging_kit": ["platform/win32", "platform/source_hooks"],
    "platform/raw_decoder": ["platform/win32", "platform/source_hooks"],
    "exif_reader": ["platform/win32"],
    "image_object": ["platform/win32", "platform/source_hooks", "platform/imaging_kit",
                     "platform/raw_decoder", "platform/settings_store"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def owner(path):
    """The library folder that holds `path` (a path from the tree's root), or None."""
    return next((f for f in ALLOWED if path == f or path.startswith(f + "/")), None)


def crossings(root):
    for folder, allowed in ALLOWED.items():
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                # The installed headers include each other relative to themselves.
                relative = (source.parent / target).resolve()
                if relative.is_file() and relative.is_relative_to(root.resolve()):
                    target = relative.relative_to(root.resolve()).as_posix()
                if target == "orvo_export.h" or "/" not in target:
                    continue  # the export mark, or a file beside the includer
                into = owner(target)
                if into != folder and into not in allowed:
                    yield f"{source.relative_to(root)}:{number}: {folder} includes {target}"


def main():
    found = list(crossings(Path(sys.argv[1])))
    for line in found:
        print(line)
    print(f"include_layers: {len(found)} includes across layers")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
