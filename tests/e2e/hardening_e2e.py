#!/usr/bin/env python3
"""The real program in a pseudo-terminal under what users, terminals and
systems throw at it: signals in every phase, huge pastes, resize storms, a
terminal that goes away, no terminal at all, unusual TERM values and a locale
without UTF-8.

usage: hardening_e2e.py BINARY CASE

Where a case has several variants, each runs at the same time as the others,
in a session and pseudo-terminal of its own, so the whole set stays short.
"""

import fcntl
import os
import random
import re
import resource
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import (  # noqa: E402
    ALTERNATE_SCREEN_OFF,
    ALTERNATE_SCREEN_ON,
    CURSOR_SHOWN,
    Failure,
    Terminal,
    check,
    check_given_back,
    fork_own_session,
    has_braille,
    wait_child,
    wait_for,
    wait_stopped,
)

FRAME_START = b"\x1b[?2026h"
FRAME_PERIOD = 1 / 30


class TimedTerminal(Terminal):
    """A Terminal that notes when each frame arrives and feeds pyte only when
    the screen is looked at, so a slow pyte never delays the arrival times."""

    def __init__(self, columns=80, rows=25, controlling=False, answers=True):
        self.frame_times = []
        self.unfed = bytearray()
        self.reading = threading.Event()  # cleared: the emulator stops reading, as a stalled one does
        self.reading.set()
        super().__init__(columns, rows, controlling, answers)

    def _read(self):
        while True:
            if not self.reading.wait(0.2):
                continue
            try:
                ready, _, _ = select.select([self.master], [], [], 0.2)
                if not ready:
                    continue
                data = os.read(self.master, 65536)
            except BlockingIOError:  # the master is non-blocking while a paste is written
                continue
            except OSError:
                return
            if not data:
                return
            arrived = time.monotonic()
            self._answer(data)
            with self.lock:
                # A frame's first bytes may have come at the end of the last read.
                frames = (bytes(self.output[-(len(FRAME_START) - 1):]) + data).count(FRAME_START)
                self.frame_times.extend([arrived] * frames)
                self.output += data
                self.unfed += data

    def _catch_up(self):
        if self.unfed:
            self.stream.feed(bytes(self.unfed))
            self.unfed.clear()

    def resize(self, columns, rows, catch_up=True):
        with self.lock:
            if catch_up:
                self._catch_up()
            self.screen.resize(rows, columns)
            # pyte keeps only cells written to, and erases only those; a real
            # terminal has every cell, so an erase colours them all.
            for y in range(rows):
                line = self.screen.buffer[y]
                for x in range(columns):
                    if x not in line:
                        line[x] = self.screen.default_char
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def text(self):
        with self.lock:
            self._catch_up()
            return "\n".join(self.screen.display)

    def lines(self):
        with self.lock:
            self._catch_up()
            return list(self.screen.display)

    def cells(self):
        """Every cell with its colours and attributes."""
        with self.lock:
            self._catch_up()
            return [[self.screen.buffer[y][x] for x in range(self.screen.columns)] for y in range(self.screen.lines)]

    def forget_screen(self):
        with self.lock:
            self._catch_up()
            self.screen.reset()

    def size_written(self):
        with self.lock:
            return len(self.output)


def environment(**changes):
    """The program's environment: a UTF-8 locale, an xterm, no display; None removes a name."""
    result = dict(os.environ)
    for name in ("COLORTERM", "DISPLAY", "WAYLAND_DISPLAY", "LANG", "LANGUAGE", "LC_CTYPE", "LC_ALL"):
        result.pop(name, None)
    result.update(TERM="xterm-256color", LC_ALL="C.UTF-8")
    for name, value in changes.items():
        if value is None:
            result.pop(name, None)
        else:
            result[name] = value
    return result


def launch(binary, terminal, env=None, arguments=(), foreground=True):
    """Starts the program in the foreground of the terminal, as a job-control shell does."""

    def become_foreground_job():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        os.setpgid(0, 0)
        if foreground:
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            os.tcsetpgrp(0, os.getpid())
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)

    return subprocess.Popen([binary, *arguments], stdin=terminal.slave, stdout=terminal.slave,
                            stderr=subprocess.PIPE, env=env or environment(), preexec_fn=become_foreground_job)


def finish(process, limit=10.0):
    """Waits for the program to end; returns its status, standard error and resource usage."""
    end = time.monotonic() + limit
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid == process.pid:
            break
        if time.monotonic() > end:
            process.kill()
            os.wait4(process.pid, 0)
            process.returncode = -signal.SIGKILL
            raise Failure("the program did not end within %.0f s" % limit)
        time.sleep(0.01)
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace")
    return process.returncode, errors, usage


def alive(process):
    """Whether the program still runs (neither ended nor waiting to be reaped); never reaps it."""
    try:
        with open("/proc/%d/stat" % process.pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# The phases of a run, and how each is reached from the one before.
PHASES = ("notice", "notice_wait", "intro", "animation", "exit_notice")


def shows(terminal, phase):
    """Whether the screen shows what the phase draws."""
    text = terminal.text()
    if phase == "notice":
        return "Velmorandistrel" in text
    if phase == "intro":
        return "turn off all lights" in text
    if phase == "animation":
        return has_braille(text)
    return "Press any key" in text and not has_braille(text)  # the notice waiting, at start or exit


def reach(terminal, phase):
    """Drives the program into the phase and a moment into it."""
    # The notice reveals its panels over five seconds; the title comes with the third, after one.
    wait_for(lambda: shows(terminal, "notice"), "the notice's title panel", 5)
    if phase == "notice":
        time.sleep(0.3)
        return
    wait_for(lambda: "Press any key" in terminal.text(), "the notice's last panel", 8)
    time.sleep(0.3)
    if phase == "notice_wait":
        return
    terminal.press(b"a")
    wait_for(lambda: shows(terminal, "intro"), "the intro card", 5)
    time.sleep(0.5)  # the intro's wait has begun: keys from before it do not count
    if phase == "intro":
        return
    terminal.press(b"b")
    wait_for(lambda: shows(terminal, "animation"), "the star field", 5)
    time.sleep(0.3)
    if phase == "animation":
        return
    terminal.press(b"c")
    wait_for(lambda: shows(terminal, "exit_notice"), "the exit notice", 5)
    time.sleep(0.3)


def run_together(variants, binary):
    """Runs each (name, case) at once, each in a session of its own; returns the names that failed."""
    children = {fork_own_session(case, binary, name): name for name, case in variants}
    return [name for child, name in children.items() if wait_child(child) != 0]


def run_named_case(cases, usage):
    """The scripts' command line: BINARY CASE runs that one case; 0 when it passed, 1 when not, 2 for a bad call."""
    if len(sys.argv) != 3 or sys.argv[2] not in cases:
        print(usage, file=sys.stderr)
        return 2
    binary, name = sys.argv[1], sys.argv[2]
    if run_together([(name, cases[name])], binary):
        return 1
    print("%s: passed" % name)
    return 0


def end_from_star_field(terminal, process, before, after=""):
    """Ends the star field and the exit notice with keys; the run must end with 0 and give the terminal back."""
    terminal.press(b"c")
    wait_for(lambda: shows(terminal, "exit_notice"), "the exit notice" + after, 5)
    time.sleep(0.3)
    terminal.press(b"d")
    status, errors, _ = finish(process)
    terminal.settle(quiet=0.1, limit=1.0)
    check(status == 0, "exit status 0%s, not %s (%s)" % (after, status, errors.strip()))
    check_given_back(terminal, before, terminal.bytes_written())


# --- Signals from another process, in every phase -------------------------

# terminal_e2e.py has SIGHUP, SIGINT and SIGQUIT in the notice's reveal
# (ending_signals), SIGTERM and SIGTSTP in the animation (sigterm,
# job_control_and_resize); this table has every other pair.
ALL_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGTSTP)
SIGNALS_BY_PHASE = {
    "notice": (signal.SIGTERM, signal.SIGTSTP),
    "notice_wait": ALL_SIGNALS,
    "intro": ALL_SIGNALS,
    "animation": (signal.SIGINT, signal.SIGHUP, signal.SIGQUIT),
    "exit_notice": ALL_SIGNALS,
}


def ended_in(phase, ending):
    def case(binary):
        terminal = TimedTerminal(controlling=True)
        before = terminal.settings()
        process = launch(binary, terminal)
        reach(terminal, phase)
        process.send_signal(ending)
        status, _, _ = finish(process)
        terminal.settle(quiet=0.1, limit=1.0)
        check(status == -ending, "the program died of %s, not %s" % (ending.name, status))
        check_given_back(terminal, before, terminal.bytes_written())
    return case


def stopped_in(phase):
    # Suspended, the terminal is the shell's; resumed, the program takes it
    # again and draws the phase anew, then still ends cleanly.
    def case(binary):
        terminal = TimedTerminal(controlling=True)
        before = terminal.settings()
        process = launch(binary, terminal)
        reach(terminal, phase)
        process.send_signal(signal.SIGTSTP)
        wait_stopped(process.pid)
        terminal.settle(quiet=0.1, limit=2.0)
        output = terminal.bytes_written()
        check(terminal.settings() == before, "the terminal settings are given back while stopped")
        check(output.endswith(CURSOR_SHOWN), "the cursor is shown while stopped")
        check(output.rfind(ALTERNATE_SCREEN_OFF) > output.rfind(ALTERNATE_SCREEN_ON),
              "the normal screen is back while stopped")
        resumed_at = len(output)
        terminal.forget_screen()
        process.send_signal(signal.SIGCONT)
        wait_for(lambda: shows(terminal, phase), "the %s drawn again after resuming" % phase, 3)
        check(not (terminal.settings()[3] & termios.ICANON), "raw mode again after resuming")
        check(ALTERNATE_SCREEN_ON in terminal.bytes_written()[resumed_at:], "the alternate screen again after resuming")
        process.send_signal(signal.SIGTERM)
        status, _, _ = finish(process)
        terminal.settle(quiet=0.1, limit=1.0)
        check(status == -signal.SIGTERM, "the resumed program died of SIGTERM, not %s" % status)
        check_given_back(terminal, before, terminal.bytes_written())
    return case


WRITE_SYSCALL = {"x86_64": 1, "aarch64": 64}.get(os.uname().machine)


def blocked_writing(process):
    """Whether the program sleeps in write(2) (unknown machines: assumed after a while)."""
    try:
        with open("/proc/%d/syscall" % process.pid) as syscall:
            return WRITE_SYSCALL is None or syscall.read().split()[0] == str(WRITE_SYSCALL)
    except (OSError, IndexError):
        return False


def case_stop_in_mid_frame(binary):
    # A stop that comes while a frame is half written: after the resume the
    # rest of that frame must not land on the shell's screen, which the
    # program gave back; the next bytes take the terminal again.
    terminal = TimedTerminal(controlling=True)
    before = terminal.settings()
    process = launch(binary, terminal)
    reach(terminal, "animation")
    terminal.reading.clear()  # the terminal's buffer fills up and the program waits inside a frame's write
    wait_for(lambda: blocked_writing(process), "the program waiting to write a frame", 10)
    time.sleep(0.2)
    process.send_signal(signal.SIGTSTP)
    terminal.reading.set()
    wait_stopped(process.pid)
    terminal.settle(quiet=0.2, limit=3.0)
    check(terminal.settings() == before, "the terminal settings are given back while stopped")
    check(terminal.bytes_written().endswith(CURSOR_SHOWN), "the cursor is shown last while stopped")
    resumed_at = terminal.size_written()
    process.send_signal(signal.SIGCONT)
    wait_for(lambda: ALTERNATE_SCREEN_ON in terminal.bytes_written()[resumed_at:], "the program taking the "
             "terminal again", 3)
    after = terminal.bytes_written()[resumed_at:]
    check(after.startswith(ALTERNATE_SCREEN_ON), "the first bytes after resuming take the alternate screen "
          "again, not the rest of a frame: %d bytes come before: %r" % (after.find(ALTERNATE_SCREEN_ON), after[:60]))
    process.send_signal(signal.SIGTERM)
    finish(process)
    terminal.settle(quiet=0.1, limit=1.0)
    check_given_back(terminal, before, terminal.bytes_written())


# How long the terminal stays stalled after an ending signal: for good, or a moment.
STALLS = (("stalled for good", None), ("stalled a moment", 0.3))


def ended_while_stalled(ending, resumes_after):
    # The terminal stops reading (a frozen emulator, a stalled connection) and
    # the program waits inside a frame's write; an ending signal still ends it
    # at once, giving back all it can.
    def case(binary):
        terminal = TimedTerminal(controlling=True)
        before = terminal.settings()
        process = launch(binary, terminal)
        reach(terminal, "animation")
        terminal.reading.clear()
        wait_for(lambda: blocked_writing(process), "the program waiting to write a frame", 10)
        sent_at = time.monotonic()
        process.send_signal(ending)
        if resumes_after is not None:
            time.sleep(resumes_after)
            terminal.reading.set()
        wait_for(lambda: not alive(process), "the program ending on %s while the terminal stalls" % ending.name, 5)
        took = time.monotonic() - sent_at
        terminal.reading.set()
        status, _, _ = finish(process)
        terminal.settle(quiet=0.2, limit=3.0)
        check(status == -ending, "died of %s, not %s" % (ending.name, status))
        check(took < 2.0, "ended %.2f s after %s, not at once" % (took, ending.name))
        check(terminal.settings() == before, "the terminal settings are given back")
        if resumes_after is not None:
            check_given_back(terminal, before, terminal.bytes_written())
    return case


def case_ending_while_stalled(binary):
    variants = [("%s, %s" % (ending.name, stall), ended_while_stalled(ending, resumes_after))
                for ending in (signal.SIGTERM, signal.SIGHUP) for stall, resumes_after in STALLS]
    failed = run_together(variants, binary)
    check(not failed, "failed: %s" % ", ".join(failed))


def signals_in(phase):
    def case(binary):
        variants = []
        for sent in SIGNALS_BY_PHASE[phase]:
            make = stopped_in(phase) if sent == signal.SIGTSTP else ended_in(phase, sent)
            variants.append(("%s in the %s" % (sent.name, phase), make))
        failed = run_together(variants, binary)
        check(not failed, "failed: %s" % ", ".join(failed))
    return case


# --- Pastes -----------------------------------------------------------------

PASTE_LINE = b"echo pasted by mistake; rm -rf nothing, just a long line of a log file\n"
PASTE = (PASTE_LINE * ((1 << 20) // len(PASTE_LINE) + 1))[: 1 << 20]  # 1 MiB
GROWTH_LIMIT_KIB = 512  # a program that kept what it read of the paste would need more than this


class Paster(threading.Thread):
    """Writes a paste into the terminal as fast as it takes it, until all is in or it is told to stop."""

    def __init__(self, terminal, data):
        super().__init__(daemon=True)
        self.terminal, self.data = terminal, data
        self.written = 0
        self.started_at = None
        self.stop = threading.Event()

    def run(self):
        flags = fcntl.fcntl(self.terminal.master, fcntl.F_GETFL)
        fcntl.fcntl(self.terminal.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        self.started_at = time.monotonic()
        while self.written < len(self.data) and not self.stop.is_set():
            try:
                _, ready, _ = select.select([], [self.terminal.master], [], 0.05)
                if ready:
                    self.written += os.write(self.terminal.master, self.data[self.written:self.written + 4096])
            except BlockingIOError:
                continue
            except OSError:
                return


class PeakMemory(threading.Thread):
    """The program's peak resident size (VmHWM), read until it ends. Its resource
    usage would not do: that counts the forked Python it was started from."""

    def __init__(self, process):
        super().__init__(daemon=True)
        self.process = process
        self.peak_kib = 0
        self.start()

    def run(self):
        while True:
            try:
                with open("/proc/%d/status" % self.process.pid) as status:
                    for line in status:
                        if line.startswith("VmHWM:"):
                            self.peak_kib = max(self.peak_kib, int(line.split()[1]))
                            break
                    else:
                        return  # no memory any more: ended
            except OSError:
                return
            time.sleep(0.01)


class RunWithoutPaste(threading.Thread):
    """The same run beside it, with three keys where the paste comes: its peak memory is the yardstick."""

    def __init__(self, binary, phase):
        super().__init__(daemon=True)
        self.binary, self.phase = binary, phase
        self.peak_kib = None
        self.problem = "the run without a paste did not end"

    def run(self):
        terminal = TimedTerminal()
        process = launch(self.binary, terminal, foreground=False)
        memory = PeakMemory(process)
        try:
            reach(terminal, self.phase)
            for key in (b"x", b"y", b"z"):  # the paste's keys end the phase, the animation, the exit notice
                terminal.press(key)
                time.sleep(0.4)
            status, errors, _ = finish(process)
            memory.join(1)
            self.peak_kib = memory.peak_kib
            self.problem = None if status == 0 else "the run without a paste failed: %s %s" % (status, errors)
        except Failure as failure:
            self.problem = "the run without a paste: %s" % failure
            if process.returncode is None:
                process.kill()


def paste_in(binary, phase, settle=0.0):
    """Runs the program to the phase and pastes into it; returns what the checks need."""
    yardstick = RunWithoutPaste(binary, phase)
    yardstick.start()
    terminal = TimedTerminal(controlling=True)
    before = terminal.settings()
    process = launch(binary, terminal)
    memory = PeakMemory(process)
    reach(terminal, phase)
    time.sleep(settle)
    paster = Paster(terminal, PASTE)
    paster.start()
    # The paste ends the phase, the animation and, while it lasts, the exit
    # notice; a program that read it all before the exit notice waits there for a key.
    wait_for(lambda: not alive(process) or not paster.is_alive(), "the end of the paste or of the program", 15)
    pressed = b""
    if alive(process):
        # Under the sanitizers and beside the other tests the notice may take a while.
        wait_for(lambda: shows(terminal, "exit_notice"), "the exit notice after the paste", 10)
        time.sleep(0.3)
        terminal.press(b"q")
        pressed = b"q"  # the rest of the paste may have ended the notice first: then the terminal echoes the q
    status, errors, _ = finish(process)
    memory.join(1)
    paster.stop.set()
    paster.join(5)
    yardstick.join(20)
    terminal.settle(quiet=0.1, limit=2.0)

    check(status == 0, "exit status 0 after the paste, not %s (%s)" % (status, errors.strip()))
    check(errors == "", "nothing on standard error: %r" % errors)
    check(paster.written > 64 * 1024, "the program read the paste (%d bytes went in)" % paster.written)
    check(yardstick.problem is None, yardstick.problem or "")
    check(memory.peak_kib - yardstick.peak_kib < GROWTH_LIMIT_KIB,
          "memory stays bounded: %d KiB at most with the paste, %d KiB without" %
          (memory.peak_kib, yardstick.peak_kib))
    output = terminal.bytes_written()
    # Any key ends the animation and then the exit notice: the paste ends the run once, through both.
    check(output.count(b"Press any key") == 2, "the exit notice was drawn once: %d notices" %
          output.count(b"Press any key"))
    after_animation = output.rfind(b"Press any key")
    check(has_braille(output[:after_animation].decode(errors="replace")), "the star field was drawn before it")
    # Paste bytes that come after the program has given the terminal back are
    # the terminal's echo, for the shell; nothing of the program's follows them.
    given_back = output.rfind(CURSOR_SHOWN) + len(CURSOR_SHOWN)
    echo = output[given_back:]
    check(set(echo) <= set(PASTE_LINE + b"\r" + pressed), "only the paste's echo after the program: %r" % echo[:80])
    check_given_back(terminal, before, output[:given_back])
    return terminal, paster


# The notice's panels come up at these times (seconds after the first); keys
# meanwhile are read and thrown away.
PANEL_TIMES = (0.0, 0.5, 1.0, 2.0, 3.0, 5.0)


def case_paste_during_notice(binary):
    # The reveal reads the whole paste and throws it away, on time and in bounded memory.
    terminal = TimedTerminal(controlling=True)
    before = terminal.settings()
    process = launch(binary, terminal)
    memory = PeakMemory(process)
    wait_for(lambda: terminal.frame_times, "the first panel", 5)
    time.sleep(0.1)
    before_paste_kib = memory.peak_kib
    paster = Paster(terminal, PASTE)
    paster.start()
    wait_for(lambda: "Press any key" in terminal.text(), "the whole notice", 8)
    paster.join(5)
    check(paster.written == len(PASTE), "the whole paste went in: %d bytes" % paster.written)
    time.sleep(0.3)
    check(memory.peak_kib - before_paste_kib < GROWTH_LIMIT_KIB, "memory stays bounded: %d KiB before the "
          "paste, %d KiB at most after it" % (before_paste_kib, memory.peak_kib))
    with terminal.lock:
        frames = list(terminal.frame_times)
    check(len(frames) == len(PANEL_TIMES), "one frame a panel: %d frames" % len(frames))
    late = [(round(got - frames[0], 2), wanted) for got, wanted in zip(frames, PANEL_TIMES)
            if abs(got - frames[0] - wanted) > 0.25]
    check(not late, "the panels keep their times (got, wanted): %s" % late)
    # The paste's keys were thrown away or wait in the keyboard buffer; the run goes on as ever.
    terminal.press(b"a")
    wait_for(lambda: shows(terminal, "intro"), "the intro card", 5)
    time.sleep(0.5)
    terminal.press(b"b")
    wait_for(lambda: shows(terminal, "animation"), "the star field", 5)
    time.sleep(0.3)
    end_from_star_field(terminal, process, before)


def case_paste_during_intro(binary):
    paste_in(binary, "intro")


def case_paste_during_animation(binary):
    terminal, paster = paste_in(binary, "animation", settle=1.5)  # frames to measure the pace on
    with terminal.lock:
        frames = list(terminal.frame_times)
    pasted_at = paster.started_at
    paced = [t for t in frames if pasted_at - 1.5 <= t <= pasted_at]
    intervals = sorted(b - a for a, b in zip(paced, paced[1:]))
    check(len(intervals) > 20, "frames before the paste: %d" % len(paced))
    median = intervals[len(intervals) // 2]
    check(abs(median - FRAME_PERIOD) <= FRAME_PERIOD * 0.1,
          "frames keep their pace: median interval %.1f ms, not %.1f" % (median * 1000, FRAME_PERIOD * 1000))
    # Through the paste to the exit notice, no frame waits long.
    through = [t for t in frames if t >= pasted_at - 1.5]
    gaps = [b - a for a, b in zip(through, through[1:])]
    check(max(gaps) <= 0.5, "no gap over 0.5 s between frames: %.2f s" % max(gaps))
    check(through[-1] - pasted_at <= 1.0, "the paste ends the animation at once: %.2f s" % (through[-1] - pasted_at))


def fill_input(terminal, limit=1 << 20):
    """Writes paste lines until the terminal takes no more; returns how many bytes went in."""
    flags = fcntl.fcntl(terminal.master, fcntl.F_GETFL)
    fcntl.fcntl(terminal.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    written = 0
    try:
        while written < limit:
            written += os.write(terminal.master, PASTE[written % len(PASTE):][:4096])
    except BlockingIOError:
        pass
    fcntl.fcntl(terminal.master, fcntl.F_SETFL, flags)
    return written


def input_left_for_the_shell(terminal):
    """What a shell would read from the terminal after the program: all of it, raw."""
    # The shell is the foreground again once its job has ended.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(terminal.slave, os.getpgrp())
    tty.setraw(terminal.slave)
    flags = fcntl.fcntl(terminal.slave, fcntl.F_GETFL)
    fcntl.fcntl(terminal.slave, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    left = b""
    time.sleep(0.1)  # bytes still on their way through the terminal's buffers
    try:
        while True:
            chunk = os.read(terminal.slave, 65536)
            if not chunk:
                break
            left += chunk
    except BlockingIOError:
        pass
    return left


# How the program ends while a paste waits unread: by a key of the paste, or by a signal.
LEFTOVER_ENDINGS = (("a key of the paste", None), ("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT))


def paste_left_at(ending):
    def case(binary):
        terminal = TimedTerminal(controlling=True)
        before = terminal.settings()
        process = launch(binary, terminal)
        reach(terminal, "exit_notice")
        # Stopped for a moment (busy, as the program would be), a paste piles up unread.
        process.send_signal(signal.SIGSTOP)
        wait_stopped(process.pid)
        queued = fill_input(terminal)
        check(queued >= 4096, "the paste piled up: %d bytes" % queued)
        if ending is not None:
            process.send_signal(ending)
        process.send_signal(signal.SIGCONT)
        status, errors, _ = finish(process)
        terminal.settle(quiet=0.1, limit=1.0)
        expected = 0 if ending is None else -ending
        check(status == expected, "status %s, not %s (%s)" % (expected, status, errors.strip()))
        check(terminal.settings() == before, "the terminal settings are as they were")
        left = input_left_for_the_shell(terminal)
        check(left == b"", "nothing of the paste reaches the shell: %d of %d bytes did" % (len(left), queued))
    return case


def case_paste_left_at_exit(binary):
    failed = run_together([(name, paste_left_at(ending)) for name, ending in LEFTOVER_ENDINGS], binary)
    check(not failed, "failed: %s" % ", ".join(failed))


# --- Resize storm -------------------------------------------------------------

STORM_SIZES = ((1, 1), (2, 1), (1, 2), (3, 3), (10, 4), (40, 12), (79, 24), (80, 25), (81, 26), (100, 30),
               (132, 43), (1, 25), (80, 1))


def storm(terminal, process, seconds=5.0, per_second=100):
    """Resizes the terminal at random, on a fixed schedule, and ends at 80x25."""
    chooser = random.Random(1993)
    began = time.monotonic()
    for count in range(int(seconds * per_second)):
        columns, rows = chooser.choice(STORM_SIZES)
        terminal.resize(columns, rows, catch_up=False)  # pyte catches up later; the terminal must not wait
        pause = began + (count + 1) / per_second - time.monotonic()
        if pause > 0:
            time.sleep(pause)
    terminal.resize(80, 25)
    check(alive(process), "the program survived the resize storm")


def storm_in_text(binary):
    # The notice stays still while it waits, so after the storm it must be exactly as before.
    terminal = TimedTerminal(controlling=True)
    before = terminal.settings()
    process = launch(binary, terminal)
    reach(terminal, "notice_wait")
    expected = terminal.cells()
    storm(terminal, process)
    time.sleep(0.5)
    terminal.settle(quiet=0.2, limit=10.0)
    got = terminal.cells()
    wrong = [(y + 1, x + 1) for y in range(25) for x in range(80) if got[y][x] != expected[y][x]]
    check(not wrong, "the notice is drawn in full and correct after the storm; %d cells differ, first at %s: %r, not %r"
          % (len(wrong), wrong[:1], wrong and got[wrong[0][0] - 1][wrong[0][1] - 1],
             wrong and expected[wrong[0][0] - 1][wrong[0][1] - 1]))
    process.send_signal(signal.SIGTERM)
    finish(process)
    terminal.settle(quiet=0.1, limit=1.0)
    check_given_back(terminal, before, terminal.bytes_written())


def storm_in_graphics(binary):
    # The field moves, so after the storm: stars in the 4:3 area and nothing outside it.
    terminal = TimedTerminal(controlling=True)
    before = terminal.settings()
    process = launch(binary, terminal)
    reach(terminal, "animation")
    storm(terminal, process)
    time.sleep(0.6)
    lines = terminal.lines()
    left, width = 6, 67  # the 4:3 area of 80x25 cells twice as tall as wide
    check(has_braille("".join(lines)), "stars after the storm")
    outside = [(y + 1, x + 1) for y, line in enumerate(lines) for x, c in enumerate(line)
               if c != " " and not left <= x < left + width]
    check(not outside, "nothing outside the star field's area after the storm: %d cells, first at %s"
          % (len(outside), outside[:1]))
    stray = [c for line in lines for c in line if c != " " and not has_braille(c)]
    check(not stray, "nothing but stars in the field: %r" % "".join(stray[:20]))
    end_from_star_field(terminal, process, before, " after the storm")


def case_resize_storm(binary):
    failed = run_together([("in text mode", storm_in_text), ("in the star field", storm_in_graphics)], binary)
    check(not failed, "failed: %s" % ", ".join(failed))


# --- The terminal goes away ---------------------------------------------------

def gone_in(phase, hang_up, size=(80, 25)):
    # The emulator closes: the pseudo-terminal's master goes, and with a
    # controlling terminal the session's shell passes SIGHUP on to its job.
    # A failure ending says only what failed: a small terminal's note is left out.
    def case(binary):
        terminal = TimedTerminal(*size, controlling=hang_up)
        process = launch(binary, terminal, foreground=hang_up)
        if hang_up:
            signal.signal(signal.SIGHUP, lambda *_: os.killpg(process.pid, signal.SIGHUP))
        reach(terminal, phase)
        cpu_before = cpu_seconds(process.pid)
        closed_at = time.monotonic()
        os.close(terminal.master)
        status, errors, usage = finish(process, limit=5)
        took = time.monotonic() - closed_at
        cpu = usage.ru_utime + usage.ru_stime - cpu_before
        check(took < 1.0, "the program ended within a second of the terminal going away, not %.2f s" % took)
        check(cpu < 0.5, "no busy loop on the dead terminal: %.2f s of processor time after it went away" % cpu)
        if hang_up:
            check(status in (-signal.SIGHUP, 1), "died of SIGHUP or failed, not %s" % status)
        else:
            check(status == 1, "status 1 when the terminal goes away, not %s" % status)
            check("the terminal went away" in errors, "standard error says the terminal went away: %r" % errors)
            check(len(errors.splitlines()) == 1, "one line on standard error: %r" % errors)
    return case


def case_terminal_gone(binary):
    variants = [("%s, %s" % (phase, "hang-up" if hang_up else "no hang-up"), gone_in(phase, hang_up))
                for phase in ("notice", "animation") for hang_up in (True, False)]
    variants.append(("notice in a 60x20 terminal", gone_in("notice", False, (60, 20))))
    failed = run_together(variants, binary)
    check(not failed, "failed: %s" % ", ".join(failed))


# --- A background job ----------------------------------------------------------

def process_state(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def killed_in_background(ending):
    # Started with & from an interactive shell, the program is stopped for
    # terminal output before it takes the terminal. kill %1 must end it: the
    # ending neither restores a terminal it never changed nor waits on it.
    def case(binary):
        terminal = TimedTerminal(controlling=True)
        folder = tempfile.mkdtemp()

        def foreground_shell():
            os.setpgid(0, 0)
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            os.tcsetpgrp(0, os.getpid())
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)

        shell = subprocess.Popen(
            ["bash", "--norc", "--noprofile", "-i"], stdin=terminal.slave, stdout=terminal.slave,
            stderr=terminal.slave, env=environment(PS1="$ ", HISTFILE="/dev/null"), preexec_fn=foreground_shell)
        try:
            def run(command, marker):
                terminal.press(command.encode() + b"; echo " + marker.encode() + b"-$((6*7))\r")
                wait_for(lambda: marker + "-42" in terminal.text(), marker, 5)

            run("stty -a > %s/before" % folder, "before")
            run("%s & echo $! > %s/pid" % (binary, folder), "started")
            with open(os.path.join(folder, "pid")) as pid_file:
                pid = int(pid_file.read())
            wait_for(lambda: process_state(pid) == "T", "the background job stopped", 5)
            terminal.press(b"kill -%s %%1\r" % ending.name.encode())
            gone_by = time.monotonic() + 2
            wait_for(lambda: process_state(pid) in (None, "Z"), "the killed job gone", 2)
            check(time.monotonic() <= gone_by, "the job ended within 2 s")
            run("stty -a > %s/after" % folder, "after")
            with open(os.path.join(folder, "before")) as before, open(os.path.join(folder, "after")) as after:
                check(before.read() == after.read(), "stty -a shows the same terminal as before")
        finally:
            shell.kill()
            shell.wait()
    return case


def case_background_job_killed(binary):
    variants = [(ending.name, killed_in_background(ending)) for ending in (signal.SIGTERM, signal.SIGHUP)]
    failed = run_together(variants, binary)
    check(not failed, "failed: %s" % ", ".join(failed))


# --- No terminal ----------------------------------------------------------------

# (standard input, standard output, TERM, arguments): none of these can show
# the program. terminal_e2e.py's not_a_terminal has these with --terminal.
NO_TERMINAL_CASES = (
    ("null", "terminal", "xterm-256color", ()),  # velmorandistrel < /dev/null
    ("null", "pipe", "xterm-256color", ()),
    ("null", "file", "xterm-256color", ()),
    ("terminal", "file", "xterm-256color", ()),  # velmorandistrel > file
    ("terminal", "file", "xterm-256color", ("--terminal",)),
    ("terminal", "pipe", "xterm-256color", ()),  # velmorandistrel | less
    ("terminal", "terminal", None, ()),
    ("terminal", "terminal", "", ()),
    ("terminal", "terminal", "dumb", ()),
)


def case_no_terminal(binary):
    for standard_input, standard_output, term, arguments in NO_TERMINAL_CASES:
        what = "input %s, output %s, TERM=%r %s" % (standard_input, standard_output, term, " ".join(arguments))
        terminal = TimedTerminal()
        before = terminal.settings()
        output_file = tempfile.TemporaryFile()
        null = open(os.devnull, "rb")
        try:
            result = subprocess.run(
                [binary, *arguments],
                stdin=null if standard_input == "null" else terminal.slave,
                stdout={"terminal": terminal.slave, "pipe": subprocess.PIPE, "file": output_file}[standard_output],
                stderr=subprocess.PIPE, env=environment(TERM=term), timeout=10)
            output_file.seek(0)
            written_to_file = output_file.read()
        finally:
            output_file.close()
            null.close()
        terminal.settle(quiet=0.1, limit=1.0)
        errors = result.stderr.decode(errors="replace")
        check(result.returncode == 1, "%s: status 1, not %d" % (what, result.returncode))
        check(len(errors.splitlines()) == 1 and errors.startswith("velmorandistrel: "),
              "%s: one line on standard error: %r" % (what, errors))
        check(b"\x1b" not in result.stderr, "%s: no escape byte on standard error" % what)
        check(not result.stdout and not written_to_file, "%s: nothing on standard output" % what)
        check(terminal.bytes_written() == b"", "%s: nothing written to the terminal" % what)
        check(terminal.settings() == before, "%s: the terminal settings are untouched" % what)


# --- TERM values and a terminal that answers nothing ----------------------------

# Terminals that place the cursor, by names with and without a terminfo entry.
# The pseudo-terminal here answers no query: the program asks once, at start,
# and must not wait long for the answer nor ask again.
RUNNING_TERMS = ("xterm", "vt100", "linux", "screen", "tmux-256color", "rxvt-unicode-256color",
                 "a-terminal-nobody-has-heard-of")
# Their terminfo entries have no smcup (the Linux console has none anyway).
NO_ALTERNATE_SCREEN = ("linux", "vt100")
# Queries a terminal answers: status and cursor position, device attributes,
# mode and setting requests, colour and window queries, capability requests.
QUERY = re.compile(rb"\x1b\[[0-9;?>=]*[nc]|\x1b\[[0-9;?]*\$p|\x1b\[1[48]t|\x1b\][0-9]+;\?|\x1bP[+$]q")


def runs_with(term):
    def case(binary):
        terminal = TimedTerminal(controlling=True, answers=False)
        before = terminal.settings()
        started = time.monotonic()
        process = launch(binary, terminal, environment(TERM=term))
        wait_for(lambda: terminal.size_written() > 0, "the first frame", 2)
        first_frame = time.monotonic() - started
        check(first_frame < 1.0, "the first frame came after %.2f s" % first_frame)
        wait_for(lambda: "Press any key" in terminal.text(), "the whole notice", 8)
        output = terminal.bytes_written()
        batch_end = output.find(b"\x1b[c") + 3 if b"\x1b[c" in output else 0
        later = output[batch_end:]
        check(not QUERY.search(later), "no query after the start: %r" % (QUERY.search(later) or [b""])[0])
        check(term != "linux" or batch_end == 0, "the Linux console is not asked")
        process.send_signal(signal.SIGTERM)
        status, errors, _ = finish(process)
        terminal.settle(quiet=0.1, limit=1.0)
        check(status == -signal.SIGTERM, "died of SIGTERM, not %s (%s)" % (status, errors.strip()))
        check_given_back(terminal, before, terminal.bytes_written(), alternate_screen=term not in NO_ALTERNATE_SCREEN)
    return case


def case_term_values(binary):
    failed = run_together([("TERM=" + term, runs_with(term)) for term in RUNNING_TERMS], binary)
    check(not failed, "failed: %s" % ", ".join(failed))


# --- A locale without UTF-8 ---------------------------------------------------------

NON_UTF8_LOCALES = (
    {"LC_ALL": "C"},
    {"LC_ALL": None, "LANG": "C"},
    {"LC_ALL": "POSIX"},
    {"LC_ALL": "C", "LANG": "C.UTF-8"},  # LC_ALL wins
)
ESCAPE_SEQUENCE = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[ -/]*[0-~]")


def runs_in_ascii(changes):
    def case(binary):
        terminal = TimedTerminal(controlling=True)
        before = terminal.settings()
        process = launch(binary, terminal, environment(**changes))
        reach(terminal, "notice_wait")
        notice = terminal.text()
        check("=" in notice and "|" in notice, "the panels' double lines drawn as '=' and '|'")
        terminal.press(b"a")
        wait_for(lambda: shows(terminal, "intro"), "the intro card", 5)
        time.sleep(0.5)
        terminal.press(b"b")
        wait_for(lambda: "turn off" not in terminal.text() and any(c in "*." for c in terminal.text()),
                 "stars as dots", 5)
        time.sleep(0.5)
        field = set(terminal.text()) - {"\n"}
        check(field <= set(" .*"), "the star field is dots and blanks only: %r" % "".join(sorted(field)))
        terminal.press(b"c")
        wait_for(lambda: "Press any key" in terminal.text(), "the exit notice", 5)
        time.sleep(0.3)
        terminal.press(b"d")
        status, errors, _ = finish(process)
        terminal.settle(quiet=0.1, limit=1.0)
        check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
        output = terminal.bytes_written()
        check_given_back(terminal, before, output)
        # Carriage return and line feed move the cursor; they show nothing.
        text = ESCAPE_SEQUENCE.sub(b"", output).replace(b"\r", b"").replace(b"\n", b"")
        unprintable = sorted({byte for byte in text if not 0x20 <= byte < 0x7F})
        check(not unprintable, "only printable ASCII besides escape sequences and cursor moves; also %s" %
              ", ".join("0x%02X" % byte for byte in unprintable[:16]))
    return case


def case_non_utf8_locale(binary):
    variants = [(" ".join("%s=%s" % item for item in changes.items()), runs_in_ascii(changes))
                for changes in NON_UTF8_LOCALES]
    failed = run_together(variants, binary)
    check(not failed, "failed: %s" % ", ".join(failed))


CASES = {
    **{"signals_in_" + phase: signals_in(phase) for phase in PHASES},
    "stop_in_mid_frame": case_stop_in_mid_frame,
    "ending_while_stalled": case_ending_while_stalled,
    "paste_during_notice": case_paste_during_notice,
    "paste_during_intro": case_paste_during_intro,
    "paste_during_animation": case_paste_during_animation,
    "paste_left_at_exit": case_paste_left_at_exit,
    "resize_storm": case_resize_storm,
    "terminal_gone": case_terminal_gone,
    "no_terminal": case_no_terminal,
    "background_job_killed": case_background_job_killed,
    "term_values": case_term_values,
    "non_utf8_locale": case_non_utf8_locale,
}


if __name__ == "__main__":
    sys.exit(run_named_case(CASES, "usage: hardening_e2e.py BINARY {%s}" % ",".join(CASES)))
