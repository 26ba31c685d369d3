#!/usr/bin/env python3
"""Regenerates the placeholder data files byte for byte (python3 standard library only).

    python3 data/generate.py          write the files beside this script
    python3 data/generate.py --check  compare them instead; exit 1 on any difference

The bytes come from SHA-256 in counter mode keyed by the file name, so they are the same on
every machine and every Python version. The placeholders of the config models carry the config
block marker exactly once, at an offset of their own.
"""
import hashlib
import sys
from pathlib import Path

MARKER = b"<-- hardcoded DCA goes here"

# name: (size in bytes, offset of the marker or None)
FILES = {
    "loaders/KV11.bin": (43040, None),  # KV11, KV2x and ZORAL 315 share this image
    "loaders/KV41.bin": (65568, None),
    "loaders/KV42.bin": (103128, None),
    "loaders/KV43.bin": (369880, 0x1A40),
    "loaders/KV12.bin": (301080, 0x2214),
    "loaders/KV14.bin": (304352, 0x2F88),
    "loaders/KV52.bin": (283860, 0x3C1C),
    "loaders/KV51.bin": (286740, 0x4A00),
    "loaders/KV54.bin": (265536, 0x5B34),
    "loaders/KV53.bin": (284204, 0x6C78),
    "loaders/KV55.bin": (284632, 0x7D0C),
    "second-stage.bin": (86624, None),
    "loader-header.bin": (16, None),
    "loader-key.bin": (16, None),
    "loader-iv.bin": (16, None),
}


def pseudo_random(name: str, size: int) -> bytes:
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"kelvaup placeholder {name} {counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])


def content(name: str) -> bytes:
    size, marker_at = FILES[name]
    data = bytearray(pseudo_random(name, size))
    if marker_at is not None:
        data[marker_at:marker_at + len(MARKER)] = MARKER
    expected = 0 if marker_at is None else 1
    if data.count(MARKER) != expected or len(data) != size:
        sys.exit(f"{name}: the marker occurs {data.count(MARKER)} times, expected {expected}")
    return bytes(data)


def main() -> int:
    here = Path(__file__).resolve().parent
    check = sys.argv[1:] == ["--check"]
    offsets = [at for _, at in FILES.values() if at is not None]
    assert len(set(offsets)) == len(offsets), "every config model needs a marker offset of its own"
    differing = []
    for name in FILES:
        path = here / name
        data = content(name)
        if check:
            if not path.is_file() or path.read_bytes() != data:
                differing.append(name)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    for name in differing:
        print(f"{name} differs from what generate.py makes", file=sys.stderr)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
