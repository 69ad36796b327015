#!/usr/bin/env python3
"""Endings and signals where the terminal is not the usual controlling one.

usage: terminal_endings_e2e.py BINARY CASE

  not_controlling  a pseudo-terminal handed to the program under setsid (as a
                   supervisor does): after SIGTERM, SIGINT and SIGHUP alike its
                   settings are as before, the alternate screen is left and the
                   cursor shown
  sigcont_storm    500 SIGCONT a second during the star field, with no stop:
                   the program writes about what it writes without them, not a
                   full redraw a frame
"""

import os
import signal
import subprocess
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import check, check_given_back, has_braille, wait_for  # noqa: E402
from hardening_e2e import TimedTerminal, environment, finish, launch, reach, shows  # noqa: E402
from hardening_e2e import run_named_case, run_together  # noqa: E402


def handed_over(ending):
    def case(binary):
        terminal = TimedTerminal(controlling=False)  # no process has it as its controlling terminal
        before = terminal.settings()
        process = subprocess.Popen([binary, "--terminal"], stdin=terminal.slave, stdout=terminal.slave,
                                   stderr=subprocess.PIPE, env=environment(), start_new_session=True)
        reach(terminal, "notice_wait")
        check(not (terminal.settings()[3] & termios.ICANON), "the program set the terminal up raw")
        process.send_signal(ending)
        status, _, _ = finish(process)
        terminal.settle(quiet=0.1, limit=1.0)
        check(status == -ending, "the program died of %s, not %s" % (ending.name, status))
        check_given_back(terminal, before, terminal.bytes_written())
    return case


def case_not_controlling(binary):
    endings = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
    failed = run_together([(ending.name, handed_over(ending)) for ending in endings], binary)
    check(not failed, "the terminal was not given back after %s" % ", ".join(failed))


STORM_SECONDS = 4.0
SIGNALS_A_SECOND = 500
MOST_TIMES_AS_MUCH = 3.0


class Storm(threading.Thread):
    """Sends SIGCONT to the process at the given rate until told to stop."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.sent = pid, 0
        self.stop = threading.Event()

    def run(self):
        began = time.monotonic()
        while not self.stop.is_set():
            try:
                os.kill(self.pid, signal.SIGCONT)
            except OSError:
                return
            self.sent += 1
            pause = began + self.sent / SIGNALS_A_SECOND - time.monotonic()
            if pause > 0:
                time.sleep(pause)


def star_field_bytes(binary, stormed, result):
    """Runs the program to the star field and counts what it writes in STORM_SECONDS."""
    terminal = TimedTerminal(controlling=True)
    before = terminal.settings()
    process = launch(binary, terminal)
    reach(terminal, "animation")
    time.sleep(0.5)
    storm = Storm(process.pid)
    start = terminal.size_written()
    if stormed:
        storm.start()
    time.sleep(STORM_SECONDS)
    storm.stop.set()
    if stormed:
        storm.join()
    result["bytes"] = terminal.size_written() - start
    result["signals"] = storm.sent
    check(has_braille(terminal.text()), "the star field still runs")
    terminal.press(b"c")
    wait_for(lambda: shows(terminal, "exit_notice"), "the exit notice", 5)
    time.sleep(0.3)
    terminal.press(b"d")
    status, errors, _ = finish(process)
    terminal.settle(quiet=0.1, limit=1.0)
    check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
    check_given_back(terminal, before, terminal.bytes_written())


def case_sigcont_storm(binary):
    # Both runs at the same time, so a busy machine slows both alike.
    calm, stormed = {}, {}
    failed = run_together_with_results([("calm", False, calm), ("stormed", True, stormed)], binary)
    check(not failed, "failed: %s" % ", ".join(failed))
    print("%d bytes without signals, %d bytes with %d SIGCONT" % (calm["bytes"], stormed["bytes"], stormed["signals"]))
    check(stormed["signals"] >= STORM_SECONDS * SIGNALS_A_SECOND / 4, "the storm was sent: %d" % stormed["signals"])
    check(stormed["bytes"] <= MOST_TIMES_AS_MUCH * max(calm["bytes"], 1),
          "with the storm %d bytes, without %d: a redraw per signal?" % (stormed["bytes"], calm["bytes"]))


def run_together_with_results(variants, binary):
    """run_together for cases that hand back what they measured (through a pipe, as each runs in a child)."""
    readers, cases = [], []
    for name, storm_on, result in variants:
        read_end, write_end = os.pipe()

        def case(binary, storm_on=storm_on, write_end=write_end, read_end=read_end):
            os.close(read_end)
            measured = {}
            star_field_bytes(binary, storm_on, measured)
            os.write(write_end, ("%d %d" % (measured["bytes"], measured["signals"])).encode())
            os.close(write_end)

        readers.append((read_end, write_end, result))
        cases.append((name, case))
    failed = run_together(cases, binary)
    for read_end, write_end, result in readers:
        os.close(write_end)
        data = os.read(read_end, 64).split()
        os.close(read_end)
        if len(data) == 2:
            result["bytes"], result["signals"] = int(data[0]), int(data[1])
    return failed


CASES = {"not_controlling": case_not_controlling, "sigcont_storm": case_sigcont_storm}


if __name__ == "__main__":
    sys.exit(run_named_case(CASES, __doc__))
