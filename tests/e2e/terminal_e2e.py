#!/usr/bin/env python3
"""The real program in a pseudo-terminal, driven as a person would drive it.

usage: terminal_e2e.py BINARY CASE

Each case runs in a session of its own whose controlling terminal is the
pseudo-terminal, with the program in the foreground process group, as a shell
would start it; so resizing sends SIGWINCH and SIGTSTP really stops it.
pyte reads everything the program writes and keeps the screen it shows.
"""

import fcntl
import os
import pty
import resource
import select
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

import pyte

ALTERNATE_SCREEN_ON = b"\x1b[?1049h"
ALTERNATE_SCREEN_OFF = b"\x1b[?1049l"
CURSOR_SHOWN = b"\x1b[?25h"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Terminal:
    """A pseudo-terminal whose output is read all the time into a pyte screen."""

    def __init__(self, columns=80, rows=25, controlling=False):
        self.master, self.slave = pty.openpty()
        if controlling:  # the session's terminal: resizes signal its foreground job
            fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
        self.lock = threading.Lock()
        self.output = bytearray()
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.resize(columns, rows)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.2)
                if not ready:
                    continue
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.output += data
                self.stream.feed(data)

    def resize(self, columns, rows):
        with self.lock:
            self.screen.resize(rows, columns)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def press(self, keys):
        os.write(self.master, keys)

    def text(self):
        with self.lock:
            return "\n".join(self.screen.display)

    def lines(self):
        with self.lock:
            return list(self.screen.display)

    def bytes_written(self):
        with self.lock:
            return bytes(self.output)

    def settle(self, quiet=0.3, limit=3.0):
        """Waits until the program has written nothing for a moment."""
        end = time.monotonic() + limit
        size = -1
        while time.monotonic() < end:
            with self.lock:
                now_size = len(self.output)
            if now_size == size:
                return
            size = now_size
            time.sleep(quiet)

    def settings(self):
        return termios.tcgetattr(self.slave)


def has_braille(text):
    return any(0x2801 <= ord(c) <= 0x28FF for c in text)


def wait_for(condition, what, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


def program_environment(term="xterm-256color"):
    environment = dict(os.environ, LC_ALL="C.UTF-8")
    environment.pop("COLORTERM", None)
    if term is None:
        environment.pop("TERM", None)
    else:
        environment["TERM"] = term
    return environment


def start(binary, terminal, arguments=(), term="xterm-256color"):
    """Starts the program in the foreground of the terminal, as a job-control shell does."""

    def become_foreground_job():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # the crash cases leave no core files
        os.setpgid(0, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)

    return subprocess.Popen(
        [binary, *arguments],
        stdin=terminal.slave,
        stdout=terminal.slave,
        stderr=subprocess.PIPE,
        env=program_environment(term),
        preexec_fn=become_foreground_job,
    )


def finish(process, limit=10.0):
    try:
        _, errors = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise Failure("the program did not end")
    return process.returncode, errors.decode(errors="replace")


def reach_star_field(terminal):
    # The notice's panels come up over five seconds, and keys pressed meanwhile
    # are thrown away; then it waits for a key.
    time.sleep(5.5)
    terminal.press(b"a")
    wait_for(lambda: "turn off all lights" in terminal.text(), "the intro card", 5)
    time.sleep(0.5)  # the intro's wait has begun: keys from before it do not count
    terminal.press(b"b")
    wait_for(lambda: has_braille(terminal.text()), "the star field", 5)
    time.sleep(0.5)
    check(has_braille(terminal.text()), "the star field shows braille stars")


def check_given_back(terminal, before, output):
    check(terminal.settings() == before, "the terminal settings are as they were before the run")
    check(ALTERNATE_SCREEN_ON in output, "the program switched to the alternate screen")
    check(ALTERNATE_SCREEN_OFF in output, "the program left the alternate screen")
    check(output.endswith(CURSOR_SHOWN), "the last bytes show the cursor again: %r" % output[-40:])


def case_full_run(binary):
    terminal = Terminal(controlling=True)
    before = terminal.settings()
    process = start(binary, terminal)
    reach_star_field(terminal)
    terminal.press(b"c")
    wait_for(lambda: "Press any key" in terminal.text(), "the exit notice", 5)
    check(not has_braille(terminal.text()), "the exit notice replaced the star field")
    time.sleep(0.5)
    terminal.press(b"d")
    status, errors = finish(process)
    terminal.settle()
    check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
    check(errors == "", "nothing on standard error: %r" % errors)
    output = terminal.bytes_written()
    check_given_back(terminal, before, output)
    check(output.count(b"\x1b[2J") == 1, "only the first frame clears the screen")
    # Every frame is one synchronized update; the restore ends one more, in case
    # it came in the middle of a frame.
    frames = output.count(b"\x1b[?2026h")
    check(frames > 20 and output.count(b"\x1b[?2026l") == frames + 1, "every frame is one synchronized update")


def case_sigterm(binary):
    terminal = Terminal(controlling=True)
    before = terminal.settings()
    process = start(binary, terminal)
    reach_star_field(terminal)
    process.send_signal(signal.SIGTERM)
    status, _ = finish(process)
    terminal.settle()
    check(status == -signal.SIGTERM, "the program died of SIGTERM, not %s" % status)
    check_given_back(terminal, before, terminal.bytes_written())


def case_ending_signals(binary):
    # From another process, or a crash: each gives the terminal back and dies of its signal.
    def ended_by(ending):
        def case(binary):
            terminal = Terminal(controlling=True)
            before = terminal.settings()
            process = start(binary, terminal)
            wait_for(lambda: "Velmorandistrel" in terminal.text(), "the notice screen", 5)
            process.send_signal(ending)
            status, _ = finish(process)
            terminal.settle(quiet=0.1, limit=1.0)
            check(status == -ending, "the program died of %s, not %s" % (ending.name, status))
            check_given_back(terminal, before, terminal.bytes_written())
        return case

    for ending in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGSEGV, signal.SIGBUS,
                   signal.SIGFPE, signal.SIGABRT):
        check(run_in_own_session(ended_by(ending), binary) == 0, "%s gave the terminal back" % ending.name)


def wait_stopped(pid, limit=5.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        waited, status = os.waitpid(pid, os.WUNTRACED | os.WNOHANG)
        if waited == pid:
            check(os.WIFSTOPPED(status), "the program stopped rather than ended")
            return
        time.sleep(0.05)
    raise Failure("the program did not stop")


def case_job_control_and_resize(binary):
    terminal = Terminal(controlling=True)
    before = terminal.settings()
    process = start(binary, terminal)
    reach_star_field(terminal)

    # Wider and taller: the field is drawn again, filling the larger 4:3 area.
    terminal.resize(120, 40)
    time.sleep(0.6)
    lines = terminal.lines()
    check(any(has_braille(line[80:]) for line in lines), "stars right of column 80 after widening")
    check(any(has_braille(line) for line in lines[25:]), "stars below row 25 after growing")

    # Down to a single cell and back: no crash, the field is back at full size.
    terminal.resize(1, 1)
    time.sleep(0.3)
    terminal.resize(80, 25)
    time.sleep(0.6)
    check(process.poll() is None, "the program survived the resizes")
    check(has_braille(terminal.text()), "the star field is shown again at 80x25")

    # Stopped, the terminal is the shell's again; continued, the show resumes.
    process.send_signal(signal.SIGTSTP)
    wait_stopped(process.pid)
    terminal.settle()
    check(terminal.settings() == before, "the terminal settings are given back while stopped")
    check(terminal.bytes_written().endswith(CURSOR_SHOWN), "the cursor is shown while stopped")
    with terminal.lock:
        terminal.screen.reset()
    process.send_signal(signal.SIGCONT)
    time.sleep(0.6)
    check(not (terminal.settings()[3] & termios.ICANON), "raw mode again after continuing")
    check(has_braille(terminal.text()), "the star field is drawn again after continuing")

    terminal.press(b"c")
    wait_for(lambda: "Press any key" in terminal.text(), "the exit notice", 5)
    time.sleep(0.5)
    terminal.press(b"d")
    status, errors = finish(process)
    terminal.settle()
    check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
    check_given_back(terminal, before, terminal.bytes_written())


def case_not_a_terminal(binary):
    # Standard input not a terminal: one line on standard error, status 1, no escape byte.
    result = subprocess.run([binary, "--terminal"], stdin=subprocess.DEVNULL, capture_output=True,
                            env=program_environment(), timeout=10)
    check(result.returncode == 1, "status 1 without a terminal, not %d" % result.returncode)
    check(len(result.stderr.decode().splitlines()) == 1, "one line on standard error: %r" % result.stderr)
    check(b"\x1b" not in result.stdout, "no escape byte on standard output")

    # A terminal on standard input, but standard output a pipe; and terminals
    # that cannot place the cursor. None of them gets a byte written to it.
    for term, output_to_pipe in (("xterm-256color", True), ("dumb", False), (None, False)):
        terminal = Terminal()
        before = terminal.settings()
        result = subprocess.run([binary, "--terminal"], stdin=terminal.slave,
                                stdout=subprocess.PIPE if output_to_pipe else terminal.slave,
                                stderr=subprocess.PIPE, env=program_environment(term), timeout=10)
        terminal.settle(quiet=0.1, limit=1.0)
        what = "TERM=%s%s" % (term, ", output to a pipe" if output_to_pipe else "")
        check(result.returncode == 1, "%s: status 1, not %d" % (what, result.returncode))
        check(len(result.stderr.decode().splitlines()) == 1, "%s: one line on standard error: %r" %
              (what, result.stderr))
        check(terminal.bytes_written() == b"", "%s: nothing written to the terminal" % what)
        check(not result.stdout, "%s: nothing on standard output" % what)
        check(terminal.settings() == before, "%s: the terminal settings are untouched" % what)


def case_terminal_went_away(binary):
    # The terminal closes under the running program: it ends with a failure,
    # and does not spin on the dead descriptor.
    terminal = Terminal()
    process = subprocess.Popen([binary], stdin=terminal.slave, stdout=terminal.slave, stderr=subprocess.PIPE,
                               env=program_environment())
    wait_for(lambda: "Velmorandistrel" in terminal.text(), "the notice screen", 5)
    os.close(terminal.master)
    status, errors = finish(process, limit=5)
    check(status == 1, "status 1 when the terminal goes away, not %s" % status)
    check("the terminal went away" in errors, "standard error says the terminal went away: %r" % errors)


CASES = {
    "full_run": case_full_run,
    "sigterm": case_sigterm,
    "ending_signals": case_ending_signals,
    "job_control_and_resize": case_job_control_and_resize,
    "not_a_terminal": case_not_a_terminal,
    "terminal_went_away": case_terminal_went_away,
}


def fork_own_session(case, binary, name=None):
    """Starts a case in a child of its own session, so the pseudo-terminal can be
    its controlling terminal; returns the child's process id."""
    child = os.fork()
    if child == 0:
        status = 1
        prefix = "%s: " % name if name else ""
        try:
            os.setsid()
            case(binary)
            status = 0
        except Failure as failure:
            print("FAILED: %s%s" % (prefix, failure), file=sys.stderr)
        except Exception as error:  # a broken test is a failed test, never a hang
            print("ERROR: %s%r" % (prefix, error), file=sys.stderr)
        finally:
            sys.stderr.flush()
            os._exit(status)
    return child


def wait_child(child):
    _, status = os.waitpid(child, 0)
    return os.waitstatus_to_exitcode(status)


def run_in_own_session(case, binary):
    """Runs a case in a new session and returns its exit status."""
    return wait_child(fork_own_session(case, binary))


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print("usage: terminal_e2e.py BINARY {%s}" % ",".join(CASES), file=sys.stderr)
        return 2
    binary, name = sys.argv[1], sys.argv[2]
    status = run_in_own_session(CASES[name], binary)
    if status == 0:
        print("%s: passed" % name)
    return status


if __name__ == "__main__":
    sys.exit(main())
