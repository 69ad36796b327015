#!/usr/bin/env python3
"""The terminal device against a terminal that answers as kitty does, but
late (a slow link, a loaded machine), or that claims absurd sizes in pixels.

usage: slow_terminal_e2e.py BINARY CASE

  late_answers        every answer 0.3 s, 0.6 s, or 6 s late and in pieces: the
                      notice is on the screen within 30 ms of the program's
                      first byte; with no key the notice waits its full 20 s;
                      the star field is kitty pictures; no answer is a key
  screensaver_late    --screensaver with answers 0.3 s late: glyphs first, then
                      kitty pictures once the answers are in; a key ends it
  ended_before_answers  --screensaver ended by a key before the answers (0.2 s
                      late) came: they never reach what reads the terminal next
  absurd_sizes        65535x65535 pixels for 80x25 cells (from the kernel, or
                      answered to CSI 14 t), cells of a million pixels (CSI 16 t):
                      a key ends --screensaver within 0.5 s, memory under 64 MB
"""

import base64
import os
import re
import select
import signal
import struct
import sys
import threading
import time

import fcntl
import termios
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import Failure, Terminal, check, check_given_back, has_braille, wait_for  # noqa: E402
from hardening_e2e import PeakMemory, alive, environment, finish, launch, shows  # noqa: E402
from hardening_e2e import run_named_case, run_together  # noqa: E402

KITTY_IMAGE = b"\x1b_Ga=T,f=100"
PANEL_CORNER = "\u2554"  # the notice's first panel is drawn with double lines
MOST_SECONDS_TO_NOTICE = 0.030
NOTICE_WAIT = 20.0


class KittyTerminal(Terminal):
    """A pseudo-terminal that answers the start-up queries as kitty does, each
    answer `delay` seconds after its query, all at once or in pieces 0.2 s
    apart. sizes: the answers to CSI 16 t and CSI 14 t (None: not answered)."""

    def __init__(self, delay=0.0, pieces=False, cell=(10, 20), area=None, kernel_pixels=(0, 0)):
        self.delay, self.pieces = delay, pieces
        self.replies = [
            (b"\x1b_Gi=31,", b"\x1b_Gi=31;OK\x1b\\"),
            (b"\x1b[?2026$p", b"\x1b[?2026;2$y"),
            (b"\x1b[16t", None if cell is None else b"\x1b[6;%d;%dt" % (cell[1], cell[0])),
            (b"\x1b[14t", None if area is None else b"\x1b[4;%d;%dt" % (area[1], area[0])),
            (b"\x1b[?u", b"\x1b[?0u"),
            (b"\x1b[c", b"\x1b[?62;c"),
        ]
        self.kernel_pixels = kernel_pixels
        self.seen = bytearray()
        self.asked = {query: 0 for query, _ in self.replies}
        self.first_output_at = None
        self.first_panel_at = None
        self.timers = []
        super().__init__(controlling=True, answers=True)

    def resize(self, columns, rows):
        with self.lock:
            self.screen.resize(rows, columns)
        width, height = getattr(self, "kernel_pixels", (0, 0))
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, width, height))

    def _answer(self, data):
        now = time.monotonic()
        if self.first_output_at is None:
            self.first_output_at = now
        self.seen += data
        if self.first_panel_at is None and PANEL_CORNER.encode() in self.seen:
            self.first_panel_at = now
        reply = b""
        for query, answer in self.replies:
            count = self.seen.count(query)
            if count > self.asked[query] and answer is not None:
                reply += answer * (count - self.asked[query])
            self.asked[query] = count
        if reply:
            self._send_later(reply)

    def _send_later(self, reply):
        pieces = [reply[at:at + 5] for at in range(0, len(reply), 5)] if self.pieces else [reply]
        for index, piece in enumerate(pieces):
            timer = threading.Timer(self.delay + 0.2 * index, self._send, (piece,))
            timer.daemon = True
            timer.start()
            self.timers.append(timer)

    def _send(self, piece):
        try:
            os.write(self.master, piece)
        except OSError:
            pass


def kitty_environment():
    return environment(TERM="xterm-kitty")


def check_notice_at_once(terminal, what):
    wait_for(lambda: terminal.first_panel_at is not None, "the notice's first panel" + what, 5)
    took = terminal.first_panel_at - terminal.first_output_at
    check(took <= MOST_SECONDS_TO_NOTICE, "the notice came %.0f ms after the program's first byte, not within %.0f ms%s"
          % (took * 1000, MOST_SECONDS_TO_NOTICE * 1000, what))


def late_answers(delay, pieces):
    def case(binary):
        terminal = KittyTerminal(delay, pieces)
        before = terminal.settings()
        process = launch(binary, terminal, kitty_environment())
        check_notice_at_once(terminal, "")
        wait_for(lambda: "Press any key" in terminal.text(), "the notice's last panel", 8)
        waiting_since = time.monotonic()
        wait_for(lambda: shows(terminal, "intro"), "the intro after the notice's wait", NOTICE_WAIT + 5)
        waited = time.monotonic() - waiting_since
        check(waited >= NOTICE_WAIT - 0.5, "with no key the notice waited %.1f s, not %.0f s" % (waited, NOTICE_WAIT))
        time.sleep(0.5)  # the intro's wait has begun
        intro_ended_at = len(terminal.bytes_written())
        terminal.press(b"b")
        wait_for(lambda: KITTY_IMAGE in terminal.bytes_written()[intro_ended_at:], "kitty pictures in the star field", 5)
        time.sleep(0.5)
        check(not has_braille(terminal.text()), "no braille stars where the terminal shows pixels")
        terminal.press(b"c")
        wait_for(lambda: shows(terminal, "exit_notice"), "the exit notice", 5)
        time.sleep(0.3)
        terminal.press(b"d")
        status, errors, _ = finish(process)
        terminal.settle(quiet=0.1, limit=1.0)
        check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
        check(errors == "", "nothing on standard error: %r" % errors)
        check_given_back(terminal, before, terminal.bytes_written())
    return case


def case_late_answers(binary):
    variants = [("answers 0.3 s late", late_answers(0.3, False)), ("answers 0.6 s late", late_answers(0.6, False)),
                ("answers 6 s late, in pieces", late_answers(6.0, True))]
    failed = run_together(variants, binary)
    check(not failed, "failed: %s" % ", ".join(failed))


def case_screensaver_late(binary):
    terminal = KittyTerminal(0.3)
    before = terminal.settings()
    process = launch(binary, terminal, kitty_environment(), ["--terminal", "--screensaver"])
    wait_for(lambda: has_braille(terminal.text()), "the star field in glyphs before the answers", 3)
    wait_for(lambda: KITTY_IMAGE in terminal.bytes_written(), "kitty pictures once the answers are in", 5)
    time.sleep(0.5)
    check(alive(process), "the answers ended nothing")
    terminal.press(b"q")
    status, errors, _ = finish(process, limit=3)
    terminal.settle(quiet=0.1, limit=1.0)
    check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
    check_given_back(terminal, before, terminal.bytes_written())


def first_picture_size(output):
    """The width and height of the first kitty picture sent (a PNG in base64, in chunks)."""
    start = output.find(KITTY_IMAGE)
    payload = b""
    for match in re.finditer(rb"\x1b_G([^;]*);([^\x1b]*)\x1b\\", output[start:]):
        payload += match.group(2)
        if b"m=0" in match.group(1):
            break
    png = base64.b64decode(payload)
    check(png[12:16] == b"IHDR", "a PNG picture")
    return struct.unpack(">II", png[16:24])


def case_ended_before_answers(binary):
    terminal = KittyTerminal(0.2)
    before = terminal.settings()
    process = launch(binary, terminal, kitty_environment(), ["--terminal", "--screensaver"])
    wait_for(lambda: has_braille(terminal.text()), "the star field", 3)
    terminal.press(b"q")
    status, errors, _ = finish(process, limit=3)
    time.sleep(0.5)  # every answer has been sent
    check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
    check_given_back(terminal, before, terminal.bytes_written())
    # What the next program (the shell, in the foreground again) would read: nothing of the answers.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(terminal.slave, os.getpgrp())
    tty.setraw(terminal.slave)
    left = b""
    while select.select([terminal.slave], [], [], 0.1)[0]:
        left += os.read(terminal.slave, 4096)
    check(left == b"", "answers left for the shell to read: %r" % left)


MOST_SECONDS_TO_END = 0.5
MOST_MEMORY_KIB = 64 * 1024


def absurd(sizes):
    def case(binary):
        terminal = KittyTerminal(**sizes)
        before = terminal.settings()
        process = launch(binary, terminal, kitty_environment(), ["--terminal", "--screensaver"])
        memory = PeakMemory(process)
        wait_for(lambda: KITTY_IMAGE in terminal.bytes_written(), "kitty pictures", 10)
        time.sleep(2.0)
        check(alive(process), "still running")
        pressed = time.monotonic()
        terminal.press(b"q")
        wait_for(lambda: not alive(process), "the end after a key", 10)
        took = time.monotonic() - pressed
        status, errors, _ = finish(process, limit=3)
        memory.join(1)
        terminal.settle(quiet=0.1, limit=2.0)
        check(took <= MOST_SECONDS_TO_END, "a key ended it after %.2f s, not within %.1f s" % (took, MOST_SECONDS_TO_END))
        check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
        check(memory.peak_kib < MOST_MEMORY_KIB, "peak memory %d KiB, not under %d KiB" % (memory.peak_kib,
                                                                                            MOST_MEMORY_KIB))
        width, height = first_picture_size(terminal.bytes_written())
        check(width <= 3840 and height <= 2880, "the picture is at most 3840x2880, not %dx%d" % (width, height))
        check_given_back(terminal, before, terminal.bytes_written())
    return case


def case_absurd_sizes(binary):
    variants = [
        ("65535x65535 pixels from the kernel", absurd({"kernel_pixels": (65535, 65535), "cell": None})),
        ("65535x65535 pixels answered", absurd({"cell": None, "area": (65535, 65535)})),
        ("cells of a million pixels", absurd({"cell": (1000000, 1000000)})),
    ]
    failed = run_together(variants, binary)
    check(not failed, "failed: %s" % ", ".join(failed))


CASES = {
    "late_answers": case_late_answers,
    "screensaver_late": case_screensaver_late,
    "ended_before_answers": case_ended_before_answers,
    "absurd_sizes": case_absurd_sizes,
}


if __name__ == "__main__":
    sys.exit(run_named_case(CASES, __doc__))
