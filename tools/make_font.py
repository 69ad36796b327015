#!/usr/bin/env python3
"""Builds the console's 8x14 code-page-437 font table from two PCF bitmap fonts.

Rerun from the top of the source tree after changing this script:

    python3 tools/make_font.py > console/font_8x14.cpp
or
    python3 tools/make_font.py console/font_8x14.cpp

The source fonts are the 14-pixel bold and normal faces of Terminus Font as
Debian's xfonts-terminus package installs them (ter-u14b_unicode.pcf.gz and
ter-u14n_unicode.pcf.gz); --font-dir DIR reads them from elsewhere. Letters
and symbols come from the bold face; the line-drawing glyphs (box drawing,
block elements, shades) and the small dots come from the normal face, whose
single-pixel strokes keep the frames and dots thin.

Every code-page-437 code is mapped to Unicode: 128-254 through Python's cp437
codec, 1-31 and 127 to the glyphs a PC screen shows for them, 0 and 255 blank.
A code whose character neither face has is named on stderr and left blank.
The output depends only on the two fonts and this script.
"""

import argparse
import gzip
import os
import struct
import sys

DEFAULT_FONT_DIR = "/usr/share/fonts/X11/misc"
BOLD_FONT = "ter-u14b_unicode.pcf.gz"
NORMAL_FONT = "ter-u14n_unicode.pcf.gz"

CELL_WIDTH = 8
CELL_HEIGHT = 14

# The credit and licence the generated table carries (from the font's licence).
SOURCE_FONT_NAME = "Terminus Font"
SOURCE_FONT_COPYRIGHT = ("Copyright (c) 2010-2014 Dimitar Toshkov Zhekov,\n"
                         'with Reserved Font Name "Terminus Font".')

# What a PC screen shows for the control codes 1-31 and for 127.
CONTROL_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
DELETE_GLYPH = "⌂"

# PCF table types and format bits (X11 PCF font format).
PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8

PCF_GLYPH_PAD_MASK = 3
PCF_BYTE_MASK = 1 << 2  # set: integers (and bitmap scan units) most significant byte first
PCF_BIT_MASK = 1 << 3  # set: bitmap bytes most significant bit first
PCF_SCAN_UNIT_MASK = 3 << 4
PCF_COMPRESSED_METRICS = 0x100

NO_GLYPH = 0xFFFF


class PcfError(Exception):
    pass


class Table:
    """One PCF table: its format word and a reader for the integers after it."""

    def __init__(self, data, offset, size):
        self.data = data
        self.end = offset + size
        (self.format,) = struct.unpack_from("<I", data, offset)
        self.big_endian = bool(self.format & PCF_BYTE_MASK)
        self.position = offset + 4

    def read(self, code):
        fmt = (">" if self.big_endian else "<") + code
        values = struct.unpack_from(fmt, self.data, self.position)
        self.position += struct.calcsize(fmt)
        if self.position > self.end:
            raise PcfError("table runs past its end")
        return values if len(values) > 1 else values[0]


class Metrics:
    def __init__(self, left, right, width, ascent, descent):
        self.left = left  # left side bearing: first ink column from the origin
        self.right = right  # right side bearing: one past the last ink column
        self.width = width  # advance
        self.ascent = ascent  # rows above the baseline
        self.descent = descent  # rows below the baseline


class PcfFont:
    """The parts of a PCF font needed to draw glyphs by Unicode code point."""

    def __init__(self, path):
        with gzip.open(path, "rb") if path.endswith(".gz") else open(path, "rb") as file:
            data = file.read()
        if data[:4] != b"\x01fcp":
            raise PcfError(f"{os.path.basename(path)}: not a PCF font")
        (count,) = struct.unpack_from("<I", data, 4)
        tables = {}
        for index in range(count):
            kind, _format, size, offset = struct.unpack_from("<IIII", data, 8 + 16 * index)
            tables[kind] = (offset, size)
        for needed in (PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS):
            if needed not in tables:
                raise PcfError(f"{os.path.basename(path)}: table {needed:#x} missing")
        self.data = data
        self.ascent, self.descent = self._read_font_extent(tables)
        self.metrics = self._read_metrics(Table(data, *tables[PCF_METRICS]))
        self.bitmaps = self._read_bitmaps(Table(data, *tables[PCF_BITMAPS]))
        self.encoding = self._read_encodings(Table(data, *tables[PCF_BDF_ENCODINGS]))
        if len(self.bitmaps) != len(self.metrics):
            raise PcfError("metrics and bitmaps disagree on the glyph count")

    def _read_font_extent(self, tables):
        for kind in (PCF_BDF_ACCELERATORS, PCF_ACCELERATORS):
            if kind in tables:
                table = Table(self.data, *tables[kind])
                table.read("8B")  # overlap, constant-metrics and direction flags, padding
                ascent, descent = table.read("ii")
                return ascent, descent
        if PCF_PROPERTIES in tables:
            properties = self._read_properties(Table(self.data, *tables[PCF_PROPERTIES]))
            if "FONT_ASCENT" in properties and "FONT_DESCENT" in properties:
                return properties["FONT_ASCENT"], properties["FONT_DESCENT"]
        raise PcfError("font ascent and descent not found")

    @staticmethod
    def _read_properties(table):
        count = table.read("i")
        entries = [table.read("iBi") for _ in range(count)]
        if count & 3:
            table.position += 4 - (count & 3)
        table.read("i")  # size of the string pool
        strings = table.position

        def string_at(offset):
            start = strings + offset
            return table.data[start:table.data.index(b"\0", start)].decode("latin-1")

        return {string_at(name): (string_at(value) if is_string else value)
                for name, is_string, value in entries}

    @staticmethod
    def _read_metrics(table):
        metrics = []
        if table.format & PCF_COMPRESSED_METRICS:
            for _ in range(table.read("h")):
                values = [byte - 0x80 for byte in table.read("5B")]
                metrics.append(Metrics(*values))
        else:
            for _ in range(table.read("i")):
                left, right, width, ascent, descent, _attributes = table.read("hhhhhH")
                metrics.append(Metrics(left, right, width, ascent, descent))
        return metrics

    def _read_bitmaps(self, table):
        count = table.read("i")
        offsets = [table.read("i") for _ in range(count)]
        sizes = [table.read("i") for _ in range(4)]
        pad = 1 << (table.format & PCF_GLYPH_PAD_MASK)
        scan_unit = 1 << ((table.format & PCF_SCAN_UNIT_MASK) >> 4)
        start = table.position
        raw = bytearray(self.data[start:start + sizes[table.format & PCF_GLYPH_PAD_MASK]])
        # Bring the bitmap to most significant bit first, bytes in reading order.
        if not table.format & PCF_BIT_MASK:
            raw = bytearray(int(f"{byte:08b}"[::-1], 2) for byte in raw)
        if bool(table.format & PCF_BYTE_MASK) != bool(table.format & PCF_BIT_MASK) and scan_unit > 1:
            for unit in range(0, len(raw) - scan_unit + 1, scan_unit):
                raw[unit:unit + scan_unit] = raw[unit:unit + scan_unit][::-1]
        self.row_padding = pad
        return [(offset, raw) for offset in offsets]

    @staticmethod
    def _read_encodings(table):
        first_byte2, last_byte2, first_byte1, last_byte1, _default = table.read("5h")
        encoding = {}
        for byte1 in range(first_byte1, last_byte1 + 1):
            for byte2 in range(first_byte2, last_byte2 + 1):
                index = table.read("H")
                if index != NO_GLYPH:
                    encoding[byte1 << 8 | byte2] = index
        return encoding

    def has(self, code_point):
        return code_point in self.encoding

    def glyph_pixels(self, code_point):
        """The glyph's ink as (column, row) pairs relative to its origin on the baseline,
        rows counting down from the top of its ink box."""
        index = self.encoding[code_point]
        metric = self.metrics[index]
        offset, raw = self.bitmaps[index]
        width = metric.right - metric.left
        height = metric.ascent + metric.descent
        stride = (width + 7) // 8
        stride = (stride + self.row_padding - 1) // self.row_padding * self.row_padding
        pixels = []
        for row in range(height):
            for column in range(width):
                byte = raw[offset + row * stride + column // 8]
                if byte & (0x80 >> (column % 8)):
                    pixels.append((column, row))
        return metric, pixels


def cp437_to_unicode(code):
    """The character a PC screen shows for a code-page-437 code; None for a blank cell."""
    if code in (0, 255):
        return None
    if code < 32:
        return CONTROL_GLYPHS[code - 1]
    if code == 127:
        return DELETE_GLYPH
    return bytes([code]).decode("cp437")


def takes_normal_face(character):
    """Line-drawing glyphs and the small dots keep the normal face's one-pixel strokes."""
    code_point = ord(character)
    return 0x2500 <= code_point <= 0x259F or code_point in (0x2219, 0x00B7, 0x2022)


def render_cell(font, character, problems):
    """The glyph drawn into an 8x14 cell: the font's ascent line at the top row,
    the glyph's origin at the cell's left edge."""
    rows = [0] * CELL_HEIGHT
    metric, pixels = font.glyph_pixels(ord(character))
    top = font.ascent - metric.ascent
    clipped = False
    for column, row in pixels:
        x = metric.left + column
        y = top + row
        if 0 <= x < CELL_WIDTH and 0 <= y < CELL_HEIGHT:
            rows[y] |= 0x80 >> x
        else:
            clipped = True
    if clipped:
        problems.append(f"U+{ord(character):04X} reaches outside the {CELL_WIDTH}x{CELL_HEIGHT} cell; clipped")
    return rows


def build_table(bold, normal):
    table = []
    problems = []
    for code in range(256):
        character = cp437_to_unicode(code)
        if character is None:
            table.append([0] * CELL_HEIGHT)
            continue
        preferred, fallback = (normal, bold) if takes_normal_face(character) else (bold, normal)
        font = preferred if preferred.has(ord(character)) else fallback
        if not font.has(ord(character)):
            problems.append(f"code {code} (U+{ord(character):04X} {character}) is in neither face; left blank")
            table.append([0] * CELL_HEIGHT)
            continue
        table.append(render_cell(font, character, problems))
    return table, problems


def describe(code):
    character = cp437_to_unicode(code)
    if character is None:
        return "blank"
    if code < 32 or code == 127:
        return f"U+{ord(character):04X}"
    if code < 128:
        return f"'{character}'"
    return f"U+{ord(character):04X}"


def format_source(table):
    licence_lines = SOURCE_FONT_COPYRIGHT.splitlines()
    lines = [
        "// The console's 8x14 font: a glyph for each of the 256 code-page-437 codes.",
        "//",
        "// Generated by tools/make_font.py; do not edit by hand, rerun the script instead.",
        f"// Derived from {SOURCE_FONT_NAME} ({BOLD_FONT} for letters and symbols,",
        f"// {NORMAL_FONT} for line drawing and the small dots):",
    ]
    lines += [f"//   {line}" for line in licence_lines]
    lines += [
        "// This table is a modified version of that font and is licensed under the",
        "// SIL Open Font License, Version 1.1 (console/FONT-LICENSE.txt).",
        "",
        '#include "console/font.h"',
        "",
        "namespace console {",
        "",
        "// Each glyph is 14 rows from the top; the leftmost pixel is the row's top bit.",
        "const std::array<Glyph, 256> kPcFont8x14{{",
    ]
    for code, rows in enumerate(table):
        bytes_text = ", ".join(f"0x{row:02x}" for row in rows)
        lines.append(f"    {{{bytes_text}}},  // {code:3d} {describe(code)}")
    lines += [
        "}};",
        "",
        "}  // namespace console",
        "",
    ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", help="file to write (default: standard output)")
    parser.add_argument("--font-dir", default=DEFAULT_FONT_DIR,
                        help=f"folder holding {BOLD_FONT} and {NORMAL_FONT}")
    arguments = parser.parse_args()

    try:
        bold = PcfFont(os.path.join(arguments.font_dir, BOLD_FONT))
        normal = PcfFont(os.path.join(arguments.font_dir, NORMAL_FONT))
    except (OSError, PcfError, struct.error) as error:
        print(f"make_font: {error}", file=sys.stderr)
        return 1
    for name, font in ((BOLD_FONT, bold), (NORMAL_FONT, normal)):
        if font.ascent + font.descent != CELL_HEIGHT:
            print(f"make_font: {name} is {font.ascent + font.descent} pixels high, "
                  f"not {CELL_HEIGHT}", file=sys.stderr)
            return 1

    table, problems = build_table(bold, normal)
    for problem in problems:
        print(f"make_font: {problem}", file=sys.stderr)

    source = format_source(table)
    if arguments.output:
        with open(arguments.output, "w", encoding="ascii", newline="\n") as file:
            file.write(source)
    else:
        sys.stdout.write(source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
