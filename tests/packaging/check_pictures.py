#!/usr/bin/env python3
"""Draws the README pictures and the icons with the screenshot tool into a
scratch folder and reads every file back with an independent decoder (Python's
zlib): chunk checksums, the header, the palette, the animation's frame
sequence, and what the pictures must show.

usage: check_pictures.py SCREENSHOT_TOOL SOURCE_DIR
"""

import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

PALETTE = bytes([0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA,
                 0xAA, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA,
                 0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0x55, 0xFF, 0xFF,
                 0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF])
ANIMATION_LIMIT = 2 * 1024 * 1024

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def chunks(path):
    data = path.read_bytes()
    if not check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path.name}: no PNG signature"):
        return []
    out, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        check(crc == zlib.crc32(kind + body), f"{path.name}: bad CRC on {kind.decode()}")
        out.append((kind.decode(), body))
        at += 12 + length
    check(out and out[-1][0] == "IEND", f"{path.name}: does not end in IEND")
    return out


def pixels(raw, width, height, name):
    """Palette indices from 4-bit scanlines with filter byte 0."""
    row_bytes = (width + 1) // 2
    if not check(len(raw) == height * (row_bytes + 1), f"{name}: image data of the wrong size"):
        return []
    out = []
    for y in range(height):
        row = raw[y * (row_bytes + 1):(y + 1) * (row_bytes + 1)]
        check(row[0] == 0, f"{name}: row {y} has filter {row[0]}")
        for x in range(width):
            byte = row[1 + x // 2]
            out.append(byte >> 4 if x % 2 == 0 else byte & 15)
    return out


def read_png(path):
    """(width, height, frames of pixels, frame delays) of a PNG or an animated PNG."""
    parts = chunks(path)
    header = dict(parts).get("IHDR", b"")
    if not check(len(header) == 13, f"{path.name}: no IHDR"):
        return 0, 0, [], []
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", header)
    check((depth, colour, compression, filtering, interlace) == (4, 3, 0, 0, 0),
          f"{path.name}: not a 4-bit palette picture")
    check(dict(parts).get("PLTE") == PALETTE, f"{path.name}: not the 16-colour palette")
    frames, delays, sequence = [], [], 0
    for kind, body in parts:
        if kind == "fcTL":
            number, w, h, x, y, num, den, dispose, blend = struct.unpack(">IIIIIHHBB", body)
            check(number == sequence, f"{path.name}: fcTL out of sequence")
            check((w, h, x, y) == (width, height, 0, 0), f"{path.name}: a frame of another size")
            delays.append(num / den)
            sequence += 1
        elif kind == "IDAT":
            frames.append(pixels(zlib.decompress(body), width, height, path.name))
        elif kind == "fdAT":
            check(struct.unpack(">I", body[:4])[0] == sequence, f"{path.name}: fdAT out of sequence")
            sequence += 1
            frames.append(pixels(zlib.decompress(body[4:]), width, height, path.name))
    animation = dict(parts).get("acTL")
    if animation is not None:
        count, loops = struct.unpack(">II", animation)
        check(count == len(frames) == len(delays), f"{path.name}: acTL says {count} frames")
        check(loops == 0, f"{path.name}: does not loop forever")
    return width, height, frames, delays


def main():
    tool, source = sys.argv[1], pathlib.Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as scratch:
        docs, icons = pathlib.Path(scratch, "docs"), pathlib.Path(scratch, "icons")
        subprocess.run([tool, str(docs), str(icons)], check=True, timeout=120, stdout=subprocess.DEVNULL)

        for name in ("notice.png", "intro.png"):
            width, height, frames, _ = read_png(docs / name)
            check((width, height, len(frames)) == (640, 350, 1), f"{name}: not one 640x350 picture")
        _, _, (notice,), _ = read_png(docs / "notice.png")
        # The six panels: cyan, green, blue, magenta, red and the black one, white text.
        check({1, 2, 3, 4, 5, 15} <= set(notice), "notice.png: a panel's colour is missing")
        _, _, (intro,), _ = read_png(docs / "intro.png")
        check({5, 13, 14} <= set(intro), "intro.png: the magenta frame or its texts are missing")

        width, height, (still,), _ = read_png(docs / "starfield.png")
        check(set(still) <= {0, 7, 8, 15} and {7, 15} <= set(still),
              "starfield.png: not stars on black")

        animation = docs / "starfield-animation.png"
        check(animation.stat().st_size < ANIMATION_LIMIT, "starfield-animation.png: larger than 2 MiB")
        width, height, frames, delays = read_png(animation)
        check(len(frames) >= 30, "starfield-animation.png: shorter than a second")
        check(len({tuple(frame) for frame in frames}) == len(frames), "starfield-animation.png: repeated frames")
        check(all(abs(delay - 1 / 30) < 1e-9 for delay in delays), "starfield-animation.png: not 30 frames a second")

        for size in (256, 128, 64, 48):
            name = f"{size}x{size}/velmorandistrel.png"
            width, height, frames, _ = read_png(icons / name)
            check((width, height, len(frames)) == (size, size, 1), f"icon {name}: not {size}x{size}")
            if frames:
                check(0 in set(frames[0]) and 15 in set(frames[0]), f"icon {name}: no white star on black")

        # Not a failure: the pictures are redrawn by hand with tools/screenshots.sh.
        stale = []
        for drawn in sorted(pathlib.Path(scratch).rglob("*.png")):
            if drawn.is_relative_to(docs):
                committed = source / "docs" / drawn.relative_to(docs)
            else:
                committed = source / "packaging" / "icons" / drawn.relative_to(icons)
            if not committed.exists() or committed.read_bytes() != drawn.read_bytes():
                stale.append(str(committed.relative_to(source)))
        if stale:
            print("note: these committed pictures differ from what the program draws now;",
                  "tools/screenshots.sh redraws them:", ", ".join(stale))

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
