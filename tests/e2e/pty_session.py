#!/usr/bin/env python3
"""What the end-to-end tests share: the real program in a pseudo-terminal.

A Terminal is a pseudo-terminal whose output pyte reads all the time into the
screen it shows; start() runs the program in its foreground as a job-control
shell would; fork_own_session() runs a case in a session of its own whose
controlling terminal the pseudo-terminal can be, so resizing sends SIGWINCH and
SIGTSTP really stops the program. A helper module: it runs no test itself.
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
# What a terminal like xterm answers to the start-up queries it knows: the
# synchronized-output mode (reset, so known) and its device attributes.
ANSWERS = ((b"\x1b[?2026$p", b"\x1b[?2026;2$y"), (b"\x1b[c", b"\x1b[?62;22c"))


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Terminal:
    """A pseudo-terminal whose output is read all the time into a pyte screen.
    It answers the start-up queries a common terminal answers, unless answers is False."""

    def __init__(self, columns=80, rows=25, controlling=False, answers=True):
        self.answers = answers
        self.master, self.slave = pty.openpty()
        if controlling:  # the session's terminal: resizes signal its foreground job
            fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
        self.lock = threading.Lock()
        self.output = bytearray()
        self.screen_state = "normal"
        self.sequence = bytearray()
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
            self._answer(data)
            with self.lock:
                self.output += data
                self.stream.feed(self._for_screen(data))

    def _for_screen(self, data):
        """The bytes as a terminal that does not know them would show them: without
        application program commands (ESC _ ... ESC \\, such as the kitty graphics
        query) and without control sequences with intermediate bytes (such as the
        mode query CSI ? 2026 $ p), which terminals ignore but pyte would print
        in part as text. The state is kept across reads, as a sequence may be split."""
        kept = bytearray()
        for byte in data:
            state = self.screen_state
            if state == "apc":
                self.screen_state = "apc-esc" if byte == 0x1B else "apc"
            elif state == "apc-esc":
                self.screen_state = "normal" if byte == 0x5C else ("apc-esc" if byte == 0x1B else "apc")
            elif state == "esc":
                if byte == 0x5F:
                    self.screen_state = "apc"
                elif byte == 0x5B:
                    self.screen_state, self.sequence = "csi", bytearray(b"\x1b[")
                else:
                    self.screen_state = "normal"
                    kept += bytes((0x1B, byte))
            elif state == "csi":
                self.sequence.append(byte)
                if 0x40 <= byte <= 0x7E:
                    self.screen_state = "normal"
                    if not any(0x20 <= b <= 0x2F for b in self.sequence[2:]):
                        kept += self.sequence
            elif byte == 0x1B:
                self.screen_state = "esc"
            else:
                kept.append(byte)
        return bytes(kept)

    def _answer(self, data):
        if not self.answers:
            return
        for query, answer in ANSWERS:
            for _ in range(data.count(query)):
                os.write(self.master, answer)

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


def check_given_back(terminal, before, output, alternate_screen=True):
    check(terminal.settings() == before, "the terminal settings are as they were before the run")
    if alternate_screen:
        check(ALTERNATE_SCREEN_ON in output, "the program switched to the alternate screen")
        check(ALTERNATE_SCREEN_OFF in output, "the program left the alternate screen")
    else:
        check(ALTERNATE_SCREEN_ON not in output, "no alternate screen where the terminal has none")
        check(terminal.text().strip() == "", "the screen cleared at the end: %r" % terminal.text().strip()[:80])
    check(output.endswith(CURSOR_SHOWN), "the last bytes show the cursor again: %r" % output[-40:])


def wait_stopped(pid, limit=5.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        waited, status = os.waitpid(pid, os.WUNTRACED | os.WNOHANG)
        if waited == pid:
            check(os.WIFSTOPPED(status), "the program stopped rather than ended")
            return
        time.sleep(0.05)
    raise Failure("the program did not stop")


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


def run_case_from_command_line(cases, script):
    """The main of a test script: BINARY CASE on the command line, the case run in its own session."""
    if len(sys.argv) != 3 or sys.argv[2] not in cases:
        print("usage: %s BINARY {%s}" % (script, ",".join(cases)), file=sys.stderr)
        return 2
    binary, name = sys.argv[1], sys.argv[2]
    status = run_in_own_session(cases[name], binary)
    if status == 0:
        print("%s: passed" % name)
    return status
