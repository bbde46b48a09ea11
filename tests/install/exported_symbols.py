#!/usr/bin/env python3
"""Checks that the installed shared libraries export their public interface only.

Usage: exported_symbols.py PREFIX

Every dynamic symbol that a library under PREFIX/lib* defines is demangled, and each part of its
qualified name (namespace, class, function) must be a word of the installed headers under
PREFIX/include/orvo: an internal function or class, or a template instance of another library,
fails the check and is printed. Each symbol must carry the version node of the library's
interface, ORVO_<major>.<minor> as its SONAME has it (libOrvoImg.so.0.1: ORVO_0.1)."""
import pathlib
import re
import subprocess
import sys

PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
            "guard variable for ")


def drop_nested(text, opening, closing):
    """The text without anything between (and including) matching brackets."""
    out, depth = [], 0
    for ch in text:
        if ch == opening:
            depth += 1
        elif ch == closing:
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def name_parts(symbol):
    """The parts of a demangled symbol's qualified name: `a::B::f(int) const` gives a, B, f."""
    for prefix in PREFIXES:
        if symbol.startswith(prefix):
            symbol = symbol[len(prefix):]
    symbol = symbol.replace("[abi:cxx11]", "")
    symbol = drop_nested(drop_nested(symbol, "<", ">"), "(", ")")
    symbol = symbol.split(" ")[-2 if symbol.endswith(" const") else -1]  # no return type
    parts = [p.lstrip("~") for p in symbol.split("::")]
    return [p for p in parts if p and not p.startswith("operator")]


def main():
    prefix = pathlib.Path(sys.argv[1])
    headers = " ".join(p.read_text() for p in (prefix / "include" / "orvo").rglob("*.h"))
    words = set(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", headers))
    libraries = sorted(p for p in prefix.glob("lib*/**/lib*.so*") if not p.is_symlink())
    if not libraries:
        sys.exit(f"no shared libraries under {prefix}")
    strays = []
    for library in libraries:
        listing = subprocess.run(["nm", "-D", "--defined-only", "-C", "--format=posix",
                                  str(library)], check=True, capture_output=True, text=True)
        node = "ORVO_" + ".".join(library.name.split(".so.")[1].split(".")[:2])
        for line in listing.stdout.splitlines():
            symbol = line.rsplit(" ", 3)[0] if line.count(" ") >= 3 else line.split(" ")[0]
            if symbol == node:
                continue  # the version node itself
            symbol, _, version = symbol.partition("@@")
            if version != node:
                strays.append(f"{library.name}: {symbol} has version '{version}', not {node}")
            parts = name_parts(symbol)
            if any(part not in words for part in parts):
                strays.append(f"{library.name}: {symbol}")
    for stray in strays:
        print(stray)
    print(f"{len(libraries)} libraries, {len(strays)} symbols beyond the installed headers")
    return 1 if strays else 0


if __name__ == "__main__":
    sys.exit(main())
