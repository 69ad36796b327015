#!/usr/bin/env python3
"""The real program against displays that misbehave, and on screens of every depth and size.

usage: window_faults_e2e.py SCENARIO PROGRAM REFERENCE

  silent_display  DISPLAY (then WAYLAND_DISPLAY) names a server that accepts the
                  connection and never answers: the automatic choice shows the
                  notice in the terminal within 3 s; --window ends with status 1
                  and one line within 5 s; SIGTERM during the wait for the
                  display ends the program.
  frozen_display  the X server stops (SIGSTOP) during the star field: SIGTERM
                  still ends the program within 1 s, by that signal.
  display_gone    the X server dies during the star field, with no
                  XDG_RUNTIME_DIR and no sound device: status 1 and exactly one
                  line on standard error, saying the display went away.
  depths          Xvfb at depths 16, 24 and 30: the notice is drawn right; at 8
                  --window says in one line why it cannot draw there.
  fill            a 1280x1024 screen: the notice fills the largest 4:3 area, 1280x960.
  small_screen    a 400x300 screen shows about as many stars as a 1280x1024 one.
  whole_notice_none, whole_notice_evilwm, whole_notice_openbox
                  a 1280x1024 screen with no window manager (where nobody grants
                  full screen and the window keeps its first size), with evilwm
                  and with openbox: the whole notice is seen in the window, at
                  4:3, before and after Alt+Enter twice.

REFERENCE is the window_reference helper (see window_e2e.py).
Exits 77 (skipped) when Xvfb, xdotool or evilwm (or openbox, for its scenario) is missing.
"""

import atexit
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import xdisplay  # noqa: E402
from window_e2e import (  # noqa: E402
    BLACK, SKIPPED, Check, Failed, Program, find_window, non_black_outside, shows, wait_for, xdotool)


def quiet_environment(display, **extra):
    """A user's environment without a session bus, runtime folder or sound device."""
    env = display.environment(**extra)
    env.pop("XDG_RUNTIME_DIR", None)
    env.pop("SDL_AUDIODRIVER", None)
    return env


def one_line(errors, what, containing):
    lines = errors.splitlines()
    if len(lines) != 1 or not lines[0].startswith("velmorandistrel: ") or containing not in lines[0]:
        raise Failed(f"{what}: one line on standard error saying {containing!r}, not {errors!r}")


def ended_by(program, wanted, limit, what):
    started = time.monotonic()
    status, errors = program.wait(limit, what)
    took = time.monotonic() - started
    if status != -wanted:
        raise Failed(f"{what}: ended with {status}, not by {signal.Signals(wanted).name} ({errors!r})")
    return took


def is_star_field(shot):
    colours = shot.colours()
    return len(colours) > 1 and all(c >> 16 == c >> 8 & 255 == c & 255 for c in colours)  # greys only


def reach_star_field(display, program, check):
    """Through the notice and the intro with a key each; the star field's screenshot."""
    find_window(display, program, check)
    time.sleep(5.5)  # the notice's reveal throws keys away
    xdotool(display, "key", "space")
    time.sleep(1.0)
    xdotool(display, "key", "space")
    return wait_for(display, check, "the star field", is_star_field, 20)


# --- A display that does not answer -------------------------------------------

class SilentServer(xdisplay.FaultyServer):
    """A listening socket where an X display would be, that accepts and never answers."""

    def environment(self):
        env = dict(os.environ, DISPLAY=f":{self.number}", TERM="xterm-256color", LC_ALL="C.UTF-8")
        env.pop("WAYLAND_DISPLAY", None)
        return env


class SilentCompositor(xdisplay.FaultyServer):
    """A Wayland compositor's socket in a runtime folder of its own, that accepts and never answers."""

    def __init__(self):
        self.folder = tempfile.mkdtemp()
        atexit.register(shutil.rmtree, self.folder, True)
        super().__init__(path=os.path.join(self.folder, "wayland-silent"))

    def environment(self):
        env = dict(os.environ, WAYLAND_DISPLAY="wayland-silent", XDG_RUNTIME_DIR=self.folder,
                   TERM="xterm-256color", LC_ALL="C.UTF-8")
        env.pop("DISPLAY", None)
        return env


def terminal_output_within(program_arguments, env, wanted, limit):
    """Runs the program in a pseudo-terminal; the seconds until its output holds wanted, and the program."""
    master, slave = pty.openpty()
    started = time.monotonic()
    process = subprocess.Popen(program_arguments, stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=env,
                               start_new_session=True)
    os.close(slave)
    output = b""
    try:
        while wanted not in output:
            left = started + limit - time.monotonic()
            if left <= 0:
                raise Failed(f"{wanted!r} did not arrive in the terminal within {limit} s")
            ready, _, _ = select.select([master], [], [], left)
            if ready:
                output += os.read(master, 65536)
        return time.monotonic() - started, process
    finally:
        process.terminate()
        process.wait()
        os.close(master)


def silent_display_scenario(check):
    for server in (SilentServer(), SilentCompositor()):
        env = server.environment()
        # The title comes with the reveal's third panel, a second after the first.
        took, _ = terminal_output_within([check.program], env, b"\x1b[?1049h", 3.0)
        terminal_output_within([check.program], env, b"Velmorandistrel", 5.0)

        program = Program([check.program, "--window"], env)
        started = time.monotonic()
        status, errors = program.wait(5, "within 5 s of a display that does not answer")
        if status != 1:
            raise Failed(f"--window on a silent display: status {status}, not 1")
        one_line(errors, "--window on a silent display", "did not answer")
        print(f"{type(server).__name__}: terminal after {took:.2f} s; "
              f"--window gave up after {time.monotonic() - started:.2f} s")

        program = Program([check.program, "--window"], env)
        time.sleep(0.5)
        program.process.send_signal(signal.SIGTERM)
        ended_by(program, signal.SIGTERM, 1.0, "SIGTERM while waiting for the display")


# --- A display that freezes or dies -------------------------------------------

def frozen_display_scenario(check):
    with xdisplay.Display(1280, 960) as display:
        program = Program([check.program, "--window"], display.environment(SDL_AUDIODRIVER="dummy"))
        try:
            reach_star_field(display, program, check)
            display.freeze()
            time.sleep(0.5)  # the program is now stuck sending a frame to the stopped server
            program.process.send_signal(signal.SIGTERM)
            took = ended_by(program, signal.SIGTERM, 1.0, "SIGTERM with the display frozen")
            print(f"ended {took:.2f} s after SIGTERM")
        finally:
            display.thaw()
            program.stop()


def display_gone_scenario(check):
    with xdisplay.Display(1280, 960) as display:
        program = Program([check.program, "--window"], quiet_environment(display))
        try:
            reach_star_field(display, program, check)
            display.kill_server()
            status, errors = program.wait(5, "after the display went away")
            if status != 1:
                raise Failed(f"the display went away: status {status}, not 1 ({errors!r})")
            one_line(errors, "the display went away", "the display went away")
        finally:
            program.stop()


# --- Depths and sizes ----------------------------------------------------------

def depths_scenario(check):
    for depth, tolerance in ((24, 0), (16, 8), (30, 1)):
        with xdisplay.Display(1280, 960, depth) as display:
            program = Program([check.program, "--window"], display.environment(SDL_AUDIODRIVER="dummy"))
            try:
                find_window(display, program, check)
                rect = check.fit(1280, 960)
                wait_for(display, check, f"the start notice at depth {depth}",
                         shows(check, "start", rect, tolerance), 20)
                program.process.send_signal(signal.SIGTERM)
                ended_by(program, signal.SIGTERM, 2.0, f"SIGTERM at depth {depth}")
            finally:
                program.stop()
    with xdisplay.Display(1280, 960, 8) as display:
        program = Program([check.program, "--window"], quiet_environment(display))
        try:
            status, errors = program.wait(10, "on an 8-bit display")
            if status != 1:
                raise Failed(f"--window at depth 8: status {status}, not 1")
            one_line(errors, "--window at depth 8", "8-bit")
        finally:
            program.stop()


def fill_scenario(check):
    with xdisplay.Display(1280, 1024) as display:
        program = Program([check.program, "--window"], display.environment(SDL_AUDIODRIVER="dummy"))
        try:
            find_window(display, program, check)
            rect = check.fit(1280, 1024)
            shot = wait_for(display, check, "the start notice", shows(check, "start", rect, 0), 20)
            lit = [i for i, pixel in enumerate(shot.pixels) if pixel != BLACK]
            xs = [i % shot.width for i in lit]
            ys = [i // shot.width for i in lit]
            box = (min(xs), min(ys), max(xs) + 1 - min(xs), max(ys) + 1 - min(ys))
            # The notice's panels reach all four corners of its screen.
            if any(abs(a - b) > 2 for a, b in zip(box, (0, 32, 1280, 960))):
                raise Failed(f"the notice fills {box}, not (0, 32, 1280, 960): {check.save(shot, 'fill')}")
            print(f"the notice fills {box}")
        finally:
            program.stop()


def lit_spots(shot):
    """Separate groups of lit pixels (touching at an edge or corner count as one)."""
    width, height, pixels = shot.width, shot.height, shot.pixels
    seen = bytearray(width * height)
    spots = 0
    for start, pixel in enumerate(pixels):
        if pixel == BLACK or seen[start]:
            continue
        spots += 1
        seen[start] = 1
        stack = [start]
        while stack:
            at = stack.pop()
            x, y = at % width, at // width
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    nx, ny = x + dx, y + dy
                    if 0 <= nx < width and 0 <= ny < height:
                        other = ny * width + nx
                        if not seen[other] and pixels[other] != BLACK:
                            seen[other] = 1
                            stack.append(other)
    return spots


def stars_seen(check, width, height):
    with xdisplay.Display(width, height) as display:
        program = Program([check.program, "--window"], display.environment(SDL_AUDIODRIVER="dummy"))
        try:
            shots = [reach_star_field(display, program, check)]
            for _ in range(6):
                time.sleep(0.25)
                shots.append(display.screenshot())
            counts = sorted(lit_spots(shot) for shot in shots if is_star_field(shot))
            if not counts:
                raise Failed(f"no star field at {width}x{height}")
            return counts[len(counts) // 2]
        finally:
            program.stop()


def small_screen_scenario(check):
    large = stars_seen(check, 1280, 1024)
    small = stars_seen(check, 400, 300)
    print(f"stars seen: {large} at 1280x1024, {small} at 400x300")
    if small < 0.8 * large:
        raise Failed(f"a 400x300 screen shows {small} stars, a 1280x1024 one {large}")


def whole_notice(check, window_manager):
    """The notice whole and at 4:3 in the window as it really is on the screen, whatever
    became of the full-screen request, before and after each of two Alt+Enter."""
    with xdisplay.Display(1280, 1024, window_manager=window_manager) as display:
        program = Program([check.program, "--window"], display.environment(SDL_AUDIODRIVER="dummy"))
        try:
            window = find_window(display, program, check)
            fits = {}

            def whole(shot):
                x, y, width, height = display.connection.window_geometry(window)
                if (width, height) not in fits:
                    fits[width, height] = check.fit(width, height)
                fit = fits[width, height]
                rect = (x + fit[0], y + fit[1], fit[2], fit[3])
                inside = (max(0, x), max(0, y), min(width, shot.width - x), min(height, shot.height - y))
                return shows(check, "start", rect)(shot) and non_black_outside(shot, inside, rect) == 0

            for step in ("at start", "after Alt+Enter", "after a second Alt+Enter"):
                if step != "at start":
                    xdotool(display, "key", "alt+Return")
                    time.sleep(0.5)
                shot = wait_for(display, check, f"the whole notice {step} ({window_manager or 'no window manager'})",
                                whole, 20)
                print(f"{window_manager or 'no window manager'}, {step}: "
                      f"the window is {display.connection.window_geometry(window)}")
            check.save(shot, "whole_notice")
        finally:
            program.stop()


SCENARIOS = {
    "whole_notice_none": lambda check: whole_notice(check, None),
    "whole_notice_evilwm": lambda check: whole_notice(check, "evilwm"),
    "whole_notice_openbox": lambda check: whole_notice(check, "openbox"),
    "silent_display": silent_display_scenario,
    "frozen_display": frozen_display_scenario,
    "display_gone": display_gone_scenario,
    "depths": depths_scenario,
    "fill": fill_scenario,
    "small_screen": small_screen_scenario,
}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    scenario, program, reference = sys.argv[1:]
    check = Check(program, reference, scenario)
    if scenario != "silent_display":
        tools = ("Xvfb", "xdotool", "evilwm") + (("openbox",) if scenario.endswith("openbox") else ())
        missing = [tool for tool in tools if shutil.which(tool) is None]
        if missing:
            print(f"skipped: {', '.join(missing)} not installed", file=sys.stderr)
            return SKIPPED
    try:
        with tempfile.TemporaryDirectory() as folder:
            check.load_references(folder)
            SCENARIOS[scenario](check)
    except Failed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"window {scenario}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
