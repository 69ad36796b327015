#!/usr/bin/env python3
"""The program in real terminals under Xvfb: xterm as a VT340 (sixel), kitty
(kitty graphics protocol, software rendering), st (stterm) and rxvt-unicode.

Each case starts its own X server, runs the whole show in the terminal, pressing
keys as a person would, and looks at the screen with xwd: the star field as
pixels of the palette's exact greys, no picture left once the show has ended,
for st nothing on its standard error (st complains there about every sequence
it does not know), for rxvt-unicode the shell's screen as it was before the
run (it shows the text of a query it does not know). Exits 77 (skipped) when a
tool is missing.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

# The star field's greys, as sixel's whole percentages give them back: 33 % and
# 67 % are the nearest to the palette's 85 and 170 (within one level).
GREYS = {(level, level, level) for base in (85, 170, 255) for level in (base - 1, base, base + 1) if level <= 255}
REVEAL = 5.8  # the notice's panels come up over five seconds and ignore keys meanwhile


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def read_xwd(data):
    """The pixels of an xwd dump of a true-colour screen, as rows of (r, g, b)."""
    header = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order = header[0], header[4], header[5], header[7]
    bits_per_pixel, bytes_per_line, colours = header[11], header[12], header[19]
    masks = header[14:17]
    check(bits_per_pixel in (24, 32), "a true-colour screen dump, not %d bits a pixel" % bits_per_pixel)
    size = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    pixels = data[header_size + colours * 12:]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * size]
        row = []
        for x in range(0, width * size, size):
            value = int.from_bytes(line[x:x + size], order)
            row.append(tuple((value & mask) >> shift for mask, shift in zip(masks, shifts)))
        rows.append(row)
    return rows


class Display:
    def __init__(self):
        read_end, write_end = os.pipe()
        # -noreset: the server stays up between clients, so a terminal that
        # connects as a probe of ours (xdotool, xwd) leaves never meets it resetting.
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                        "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            check(chunk, "Xvfb started")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def environment(self, **extra):
        environment = dict(os.environ, DISPLAY=self.name, LC_ALL="C.UTF-8", **extra)
        for name in ("TMUX", "STY", "KITTY_WINDOW_ID", "VTE_VERSION", "COLORTERM", "TERM_PROGRAM"):
            environment.pop(name, None)
        return environment

    def screen(self):
        dump = subprocess.run(["xwd", "-root", "-silent", "-display", self.name], capture_output=True, check=True)
        return read_xwd(dump.stdout)

    def window(self, window_class):
        return subprocess.run(["xdotool", "search", "--class", window_class], capture_output=True, text=True,
                              env=self.environment()).stdout.split()

    def wait_for_window(self, window_class, terminal=None, errors_path=None, limit=30):
        """Waits for the terminal's window; a loaded machine can take many seconds to start one.

        The window must be there on two looks in a row: while a terminal
        starts, a window found at one look can be gone at the next (kitty's
        once was, under load), and the show must run in the one that stays."""
        end = time.monotonic() + limit
        seen = 0
        while seen < 2 and time.monotonic() < end:
            if terminal is not None and terminal.poll() is not None:
                break
            seen = seen + 1 if self.window(window_class) else 0
            if seen < 2:
                time.sleep(0.1)
        if seen < 2 and not self.window(window_class):
            said = ""
            if errors_path is not None and os.path.exists(errors_path):
                with open(errors_path) as errors:
                    said = errors.read()[-500:].strip()
            ended = terminal is not None and terminal.poll() is not None
            raise Failure("a %s window (%s%s)" % (window_class, "the terminal ended" if ended else "none came",
                                                  ": " + said if said else ""))

    def press(self, window_class, key):
        subprocess.run(["xdotool", "key", "--window", self.window(window_class)[0], key], env=self.environment(),
                       stderr=subprocess.DEVNULL)

    def close(self):
        self.server.terminate()
        self.server.wait()


def star_pixels(rows):
    return sum(1 for row in rows for pixel in row if pixel in GREYS)


def lit_places(rows):
    return {(x, y) for y, row in enumerate(rows) for x, pixel in enumerate(row) if pixel != (0, 0, 0)}


def check_nothing_left(field, after):
    """The pixels lit in the star field are dark again (the shell's cursor may light a few others)."""
    stars = lit_places(field)
    left = stars & lit_places(after)
    check(len(left) < max(5, len(stars) // 10), "no picture left after the show: %d of %d star pixels still lit"
          % (len(left), len(stars)))


def other_colours(rows):
    return {pixel for row in rows for pixel in row if pixel not in GREYS and pixel != (0, 0, 0)}


def run_show(display, command, window_class, folder, extra_environment=None):
    """Runs the show in the terminal; returns (star field screen, screen after the end, status, errors)."""
    status_file = os.path.join(folder, "status")
    errors_file = os.path.join(folder, "errors")
    script = '"$@" 2>%s; echo $? >%s; sleep 30' % (errors_file, status_file)
    terminal_errors = os.path.join(folder, "terminal")
    terminal = subprocess.Popen(command + ["sh", "-c", script, "sh", BINARY, "--terminal"] + EXTRA_ARGUMENTS,
                                env=display.environment(**(extra_environment or {})),
                                stdout=subprocess.DEVNULL, stderr=open(terminal_errors, "w"))
    try:
        display.wait_for_window(window_class, terminal, terminal_errors)
        time.sleep(REVEAL + 0.5)  # and the program's start
        display.press(window_class, "a")
        time.sleep(1.5)  # the intro's wait has begun
        display.press(window_class, "b")
        time.sleep(2.5)
        field = display.screen()
        display.press(window_class, "c")
        time.sleep(1.5)
        display.press(window_class, "d")
        end = time.monotonic() + 5
        while not os.path.exists(status_file) and time.monotonic() < end:
            time.sleep(0.1)
        if not os.path.exists(status_file):
            with open(os.path.join(folder, "terminal")) as terminal_errors:
                raise Failure("the program did not end: %s" % terminal_errors.read()[-500:])
        time.sleep(1.0)
        after = display.screen()
        with open(status_file) as status, open(errors_file) as errors:
            return field, after, int(status.read()), errors.read()
    finally:
        terminal.kill()
        terminal.wait()


def case_xterm_sixel(display, folder):
    command = ["xterm", "-xrm", "XTerm*allowSendEvents: true", "-ti", "vt340", "-geometry", "100x32",
               "-bg", "black", "-fg", "grey", "-e"]
    field, after, status, errors = run_show(display, command, "xterm", folder)
    check(status == 0, "exit status 0, not %d (%s)" % (status, errors.strip()))
    lit = star_pixels(field)
    check(lit > 60, "the star field as pixels of the palette's greys: %d such pixels" % lit)
    check(not other_colours(field), "no other colours: %r" % sorted(other_colours(field))[:8])
    check_nothing_left(field, after)


def case_kitty_graphics(display, folder):
    command = ["kitty", "-o", "initial_window_width=800", "-o", "initial_window_height=560",
               "-o", "remember_window_size=no", "-o", "background=#000000"]
    field, after, status, errors = run_show(display, command, "kitty", folder, {"LIBGL_ALWAYS_SOFTWARE": "1"})
    check(status == 0, "exit status 0, not %d (%s)" % (status, errors.strip()))
    lit = sum(1 for row in field for pixel in row if pixel != (0, 0, 0))
    check(lit > 60, "the star field shown: %d lit pixels" % lit)
    check_nothing_left(field, after)


def case_st_quiet(display, folder):
    command = ["stterm", "-g", "100x32", "-e"]
    _, _, status, errors = run_show(display, command, "st", folder)
    check(status == 0, "exit status 0, not %d (%s)" % (status, errors.strip()))
    with open(os.path.join(folder, "terminal")) as complaints:
        text = complaints.read()
    check("erresc" not in text and "unknown" not in text, "st complained: %r" % text[:300])


def case_rxvt_screen_kept(display, folder):
    # The shell has written a line; the program runs (a screensaver, ended by a
    # key); afterwards the shell's screen must be exactly as before.
    go, status_file = os.path.join(folder, "go"), os.path.join(folder, "status")
    script = ('printf "the shell was here\\n"; while [ ! -e %s ]; do sleep 0.05; done; '
              '"$@" 2>/dev/null; echo $? >%s; sleep 30' % (go, status_file))
    terminal_errors = os.path.join(folder, "terminal")
    terminal = subprocess.Popen(["urxvt", "-geometry", "100x32", "-bg", "black", "-fg", "grey", "+sb", "-e",
                                 "sh", "-c", script, "sh", BINARY, "--terminal", "--screensaver"],
                                env=display.environment(), stdout=subprocess.DEVNULL,
                                stderr=open(terminal_errors, "w"))
    try:
        display.wait_for_window("URxvt", terminal, terminal_errors)
        time.sleep(1.5)  # the shell's line is drawn
        before = display.screen()
        check(lit_places(before), "the shell's line is on the screen")
        open(go, "w").close()
        time.sleep(2.5)  # the program asks, the star field runs
        check(display.screen() != before, "the program showed something")
        display.press("URxvt", "q")
        end = time.monotonic() + 5
        while not os.path.exists(status_file) and time.monotonic() < end:
            time.sleep(0.1)
        check(os.path.exists(status_file), "the program ended on a key")
        time.sleep(1.0)
        after = display.screen()
        with open(status_file) as status:
            check(status.read().strip() == "0", "exit status 0")
        changed = lit_places(before) ^ lit_places(after)
        check(not changed, "the shell's screen is as before the run: %d pixels differ" % len(changed))
    finally:
        terminal.kill()
        terminal.wait()


CASES = {
    "xterm_sixel": (case_xterm_sixel, "xterm", ["--graphics=sixel"]),
    "xterm_automatic": (case_xterm_sixel, "xterm", []),
    "kitty_graphics": (case_kitty_graphics, "kitty", ["--graphics=kitty"]),
    "st_quiet": (case_st_quiet, "stterm", []),
    "rxvt_screen_kept": (case_rxvt_screen_kept, "urxvt", []),
}
BINARY = ""
EXTRA_ARGUMENTS = []


def main():
    global BINARY, EXTRA_ARGUMENTS
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print("usage: real_terminals_e2e.py BINARY {%s}" % ",".join(CASES), file=sys.stderr)
        return 2
    BINARY = os.path.abspath(sys.argv[1])
    case, terminal, EXTRA_ARGUMENTS = CASES[sys.argv[2]]
    for tool in ("Xvfb", "xwd", "xdotool", terminal):
        if shutil.which(tool) is None:
            print("%s is not installed: skipped" % tool)
            return 77
    display = Display()
    try:
        with tempfile.TemporaryDirectory() as folder:
            case(display, folder)
    except Failure as failure:
        print("FAILED: %s: %s" % (sys.argv[2], failure))
        return 1
    finally:
        display.close()
    print("%s: passed" % sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
