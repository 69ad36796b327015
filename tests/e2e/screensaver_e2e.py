#!/usr/bin/env python3
"""--screensaver in a pseudo-terminal: the star field from the first frame, ended by any key.

usage: screensaver_e2e.py BINARY CASE

  first_frame  the first screen the program shows is already the star field (no
               notice, no intro); a key ends it with status 0 within 0.2 s,
               nothing on standard error, the terminal given back
  any_key      letters, Escape, an arrow, a function key and Ctrl+C each end it
               with status 0
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import (  # noqa: E402
    Terminal, check, check_given_back, finish, has_braille, run_case_from_command_line, run_in_own_session, start,
    wait_for)

MOST_SECONDS_TO_END = 0.2
NOTICE_WORDS = ("Velmorandistrel", "Press any key", "Version")


def ended_within(process, limit):
    """Seconds until the process ended, or None when it still runs after limit."""
    begun = time.monotonic()
    while time.monotonic() - begun < limit:
        if process.poll() is not None:
            return time.monotonic() - begun
        time.sleep(0.002)
    return None


def case_first_frame(binary):
    terminal = Terminal(controlling=True)
    before = terminal.settings()
    process = start(binary, terminal, ["--terminal", "--screensaver"])
    # Every screen pyte shows from the start, until stars are there.
    seen_text = []
    end = time.monotonic() + 3
    while time.monotonic() < end and not has_braille(terminal.text()):
        seen_text.append(terminal.text())
        time.sleep(0.005)
    check(has_braille(terminal.text()), "the star field came up")
    for screen in seen_text:
        check(screen.strip() == "", "nothing but the star field was ever shown: %r" % screen.strip()[:80])
    time.sleep(1.0)
    check(process.poll() is None, "the star field keeps running without a key")
    check(has_braille(terminal.text()), "the stars are still there")
    terminal.press(b"q")
    took = ended_within(process, 5)
    check(took is not None, "a key ended the screensaver")
    check(took <= MOST_SECONDS_TO_END, "the key ended it within %.1f s, not %.3f s" % (MOST_SECONDS_TO_END, took))
    status, errors = finish(process)
    terminal.settle(quiet=0.1, limit=1.0)
    check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
    check(errors == "", "nothing on standard error: %r" % errors)
    output = terminal.bytes_written()
    for word in NOTICE_WORDS:
        check(word.encode() not in output, "no notice or intro text was written (%s)" % word)
    check_given_back(terminal, before, output)


def case_any_key(binary):
    keys = {"letter": b"x", "Escape": b"\x1b", "Up": b"\x1b[A", "F1": b"\x1bOP", "Ctrl+C": b"\x03", "Enter": b"\r"}

    def ended_by(key):
        def case(binary):
            terminal = Terminal(controlling=True)
            before = terminal.settings()
            process = start(binary, terminal, ["--screensaver", "--terminal"])
            wait_for(lambda: has_braille(terminal.text()), "the star field", 3)
            time.sleep(0.3)
            terminal.press(key)
            status, errors = finish(process, limit=3)
            terminal.settle(quiet=0.1, limit=1.0)
            check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
            check_given_back(terminal, before, terminal.bytes_written())
        return case

    for name, key in keys.items():
        check(run_in_own_session(ended_by(key), binary) == 0, "%s ended the screensaver" % name)


CASES = {"first_frame": case_first_frame, "any_key": case_any_key}


if __name__ == "__main__":
    sys.exit(run_case_from_command_line(CASES, "screensaver_e2e.py"))
