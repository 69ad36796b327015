#!/usr/bin/env python3
"""The hack against displays that do not answer, and the ending signals at any moment.

usage: hack_faults_e2e.py CASE PROGRAM

  deaf_displays      --root on a display that does not answer: an X server
                     stopped with SIGSTOP, a socket that accepts and stays
                     silent, one that sends garbage, one that sends half an
                     answer, one whose answer is not X, one that answers the
                     connection and then no request: each gives up within 3 s,
                     status 1 and one line on standard error
  signals_when_deaf  SIGTERM (or SIGINT) 1 s after the start on those displays
                     ends the hack within 1 s with status 0, silently
  two_signals        two SIGTERMs with no gap, during the star field and on a
                     stopped display, end it with status 0 as one does
  stopped_drawing    the X server stops (SIGSTOP) during the star field, so the
                     hack's writes fill the socket and block: SIGTERM still ends
                     it within 1 s with status 0

Exits 77 (skipped) when Xvfb or evilwm is missing.
"""

import contextlib
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import xdisplay  # noqa: E402

SKIPPED = 77
MOST_SECONDS_TO_GIVE_UP = 3.0  # the hack's deadline is 2 s; the rest is a loaded machine's slack
MOST_SECONDS_TO_END = 1.0
STAR_GREYS = (0x555555, 0xAAAAAA)  # the far and middle layers; a weave is black and white
SETUP_REQUEST = struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0)


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def read_setup_answer(number):
    """The bytes a real X server answers a connection with: its head and its body."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.connect(f"\0/tmp/.X11-unix/X{number}")
        sock.sendall(SETUP_REQUEST)
        answer = b""
        while len(answer) < 8 or len(answer) < 8 + struct.unpack_from("<H", answer, 6)[0] * 4:
            chunk = sock.recv(65536)
            if not chunk:
                raise Failed("the X server closed the connection during its answer")
            answer += chunk
        return answer


def deaf_displays(screen):
    """(what, display name, server or None) for each kind of display that does not answer."""
    real = read_setup_answer(screen.number)
    garbled = bytearray(real)
    garbled[8 + 20] = 0  # no screen at all: a success that is not X
    return [
        ("a stopped X server", screen.name, None),
        ("a silent socket", None, xdisplay.FaultyServer(b"")),
        ("garbage", None, xdisplay.FaultyServer(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")),
        ("half an answer", None, xdisplay.FaultyServer(real[: len(real) // 2])),
        ("an answer that is not X", None, xdisplay.FaultyServer(bytes(garbled))),
        ("no answer to a request", None, xdisplay.FaultyServer(real)),
    ]


def start(program, screen, display_name):
    env = screen.environment(DISPLAY=display_name)
    env.pop("XSCREENSAVER_WINDOW", None)
    return subprocess.Popen([program, "--root"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ended_by(process, deadline):
    """Whether the process ended by the monotonic deadline; it is killed when not."""
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return True
        time.sleep(0.002)
    process.kill()
    process.wait()
    return False


def errors_of(process):
    return process.stderr.read().decode(errors="replace")


def check_quiet_end(process, deadline, what):
    ended = ended_by(process, deadline)
    errors = errors_of(process)
    check(ended, "%s: ended within %.1f s (%r)" % (what, MOST_SECONDS_TO_END, errors))
    check(process.returncode == 0, "%s: status 0, not %s (%r)" % (what, process.returncode, errors))
    check(errors == "", "%s: nothing on standard error: %r" % (what, errors))


def hacks_on_deaf_displays(program, screen, kinds):
    """A hack started on each deaf display at once: (what, process) each."""
    return [(what, start(program, screen, name or server.name)) for what, name, server in kinds]


def end_all(hacks, kinds):
    """What a failed check left behind: the hacks still running, the servers."""
    for _, process in hacks:
        if process.poll() is None:
            process.kill()
            process.wait()
    for _, _, server in kinds:
        if server is not None:
            server.close()


@contextlib.contextmanager
def frozen(screen):
    """The X server stopped (SIGSTOP) for the block, and continued after it, so that it closes at once."""
    screen.freeze()
    try:
        yield
    finally:
        screen.thaw()


def case_deaf_displays(program):
    with xdisplay.Display(320, 240) as screen:
        kinds = deaf_displays(screen)
        with frozen(screen):
            begun = time.monotonic()
            hacks = hacks_on_deaf_displays(program, screen, kinds)
            try:
                for what, process in hacks:
                    check_gives_up(process, begun + MOST_SECONDS_TO_GIVE_UP, what)
            finally:
                end_all(hacks, kinds)


def check_gives_up(process, deadline, what):
    ended = ended_by(process, deadline)
    errors = errors_of(process)
    check(ended, "%s: gave up within %.1f s (%r)" % (what, MOST_SECONDS_TO_GIVE_UP, errors))
    check(process.returncode == 1, "%s: status 1, not %s (%r)" % (what, process.returncode, errors))
    lines = errors.splitlines()
    check(len(lines) == 1 and errors.endswith("\n") and lines[0].startswith("velmorandistrel: ") and
          "display" in lines[0], "%s: one line saying what failed, not %r" % (what, errors))


def case_signals_when_deaf(program):
    with xdisplay.Display(320, 240) as screen:
        # An answer that is not X ends the hack at once: nothing is left to stop.
        kinds = [kind for kind in deaf_displays(screen) if kind[0] != "an answer that is not X"]
        with frozen(screen):
            hacks = hacks_on_deaf_displays(program, screen, kinds)
            try:
                time.sleep(1.0)
                endings = [signal.SIGTERM, signal.SIGINT] * len(hacks)
                for (what, process), ending in zip(hacks, endings):
                    check(process.poll() is None, "%s: still waiting for the display after 1 s" % what)
                    process.send_signal(ending)
                sent = time.monotonic()
                for (what, process), ending in zip(hacks, endings):
                    check_quiet_end(process, sent + MOST_SECONDS_TO_END, "%s after 1 s on %s" % (ending.name, what))
            finally:
                end_all(hacks, kinds)


def clear_screen(screen):
    """The root window back to its own background: no stars left of an earlier hack."""
    connection = screen.connection
    connection.sock.sendall(struct.pack("<BBHIhhHH", 61, 0, 4, connection.root, 0, 0, 0, 0))  # ClearArea
    connection.sync()


def wait_drawn(screen, limit=10.0):
    """Until stars are drawn: their greys in a band across the screen."""
    begun = time.monotonic()
    while time.monotonic() - begun < limit:
        shot = screen.connection.get_image(screen.connection.root, 0, screen.height // 3, screen.width,
                                           screen.height // 4)
        if sum(1 for pixel in shot.pixels if pixel in STAR_GREYS) >= 5:
            return
        time.sleep(0.02)
    raise Failed("the hack did not draw")


def two_signals(process, gap):
    process.send_signal(signal.SIGTERM)
    time.sleep(gap)
    process.send_signal(signal.SIGTERM)


def case_two_signals(program):
    with xdisplay.Display(640, 480) as screen:
        # The second while the first is taken, while the program ends, or just after.
        for gap in (0, 0.0005, 0.002, 0.005, 0.01, 0.02):
            clear_screen(screen)
            process = start(program, screen, screen.name)
            wait_drawn(screen)
            two_signals(process, gap)
            check_quiet_end(process, time.monotonic() + MOST_SECONDS_TO_END,
                            "two SIGTERMs %.1f ms apart during the star field" % (gap * 1000))
        with frozen(screen):
            process = start(program, screen, screen.name)
            time.sleep(1.0)
            two_signals(process, 0)
            check_quiet_end(process, time.monotonic() + MOST_SECONDS_TO_END, "two SIGTERMs on a stopped display")


def case_stopped_drawing(program):
    # A large screen: the star field's frames fill the socket in a fraction of a second.
    with xdisplay.Display(1600, 1200) as screen:
        process = start(program, screen, screen.name)
        wait_drawn(screen)
        time.sleep(0.3)
        with frozen(screen):
            time.sleep(1.0)  # the hack writes on until the socket is full, then waits inside Xlib
            check(process.poll() is None, "the hack waits for its stopped display")
            process.send_signal(signal.SIGTERM)
            check_quiet_end(process, time.monotonic() + MOST_SECONDS_TO_END,
                            "SIGTERM while drawing to a stopped display")


CASES = {"deaf_displays": case_deaf_displays, "signals_when_deaf": case_signals_when_deaf,
         "two_signals": case_two_signals, "stopped_drawing": case_stopped_drawing}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in CASES:
        print("usage: hack_faults_e2e.py {%s} PROGRAM" % ",".join(CASES), file=sys.stderr)
        return 2
    missing = [tool for tool in ("Xvfb", "evilwm") if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return SKIPPED
    try:
        CASES[sys.argv[1]](sys.argv[2])
    except Failed as failure:
        print("FAILED: " + str(failure), file=sys.stderr)
        return 1
    print(sys.argv[1] + ": passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
