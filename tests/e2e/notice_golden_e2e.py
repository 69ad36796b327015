#!/usr/bin/env python3
"""The notice screen as a real terminal shows it, cell by cell against its golden dump.

usage: notice_golden_e2e.py BINARY GOLDEN_FILE

Runs the program in an 80x25 pseudo-terminal declaring 24-bit colour, waits for
the notice's five-second reveal to finish, and compares every cell's glyph,
foreground (where a glyph shows it) and background with tests/golden/notice.txt (the same dump the unit
tests compare the adapter with). A difference prints both screens.
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import Failure, Terminal, finish, run_in_own_session, wait_for  # noqa: E402

PALETTE = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
           "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"]


def read_golden(path):
    with open(path, encoding="utf-8") as golden:
        lines = golden.read().split("\n")
    return lines[0:25], lines[26:51], lines[52:77]


def shown_screen(terminal):
    """Glyph, foreground and background lines of what the terminal shows, as in the dump."""
    with terminal.lock:
        buffer = terminal.screen.buffer
        glyphs, foregrounds, backgrounds = [], [], []
        for row in range(25):
            cells = [buffer[row][column] for column in range(80)]
            glyphs.append("".join(cell.data or " " for cell in cells))
            foregrounds.append("".join(colour_digit(cell.fg) for cell in cells))
            # The screen is cleared on black, so a cell the program never had to
            # paint again holds the terminal's erased background.
            backgrounds.append("".join("0" if cell.bg == "default" else colour_digit(cell.bg) for cell in cells))
    return glyphs, foregrounds, backgrounds


def colour_digit(colour):
    colour = colour.lower()
    return "%X" % PALETTE.index(colour) if colour in PALETTE else "?"


def case_notice_matches_golden(binary, golden_path):
    expected = read_golden(golden_path)
    terminal = Terminal(columns=80, rows=25, controlling=True)
    environment = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor", LC_ALL="C.UTF-8")
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    process = subprocess.Popen([binary, "--terminal"], stdin=terminal.slave, stdout=terminal.slave,
                               stderr=subprocess.PIPE, env=environment)
    try:
        wait_for(lambda: "Press any key..." in terminal.text(), "the complete notice screen", 10)
        time.sleep(0.3)
        shown = list(shown_screen(terminal))
        # A terminal cannot show a blank's foreground: compare it where there is a glyph.
        shown[1] = ["".join(want if glyph == " " else got for glyph, want, got in zip(glyphs, wants, gots))
                    for glyphs, wants, gots in zip(shown[0], expected[1], shown[1])]
        for name, want, got in zip(("glyphs", "foregrounds", "backgrounds"), expected, shown):
            if want != got:
                raise Failure("the notice's %s differ from the golden screen\n--- expected\n%s\n--- shown\n%s"
                              % (name, "\n".join(want), "\n".join(got)))
    finally:
        process.send_signal(signal.SIGTERM)
        finish(process)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, golden = sys.argv[1], sys.argv[2]
    status = run_in_own_session(lambda b: case_notice_matches_golden(b, golden), binary)
    if status == 0:
        print("notice_matches_golden: passed")
    return status


if __name__ == "__main__":
    sys.exit(main())
