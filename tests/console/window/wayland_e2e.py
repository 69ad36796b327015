#!/usr/bin/env python3
"""The real program in a window under a real Wayland compositor, weston.

usage: wayland_e2e.py nested|headless PROGRAM REFERENCE

  nested    weston with its X11 back end in Xvfb (where it has a seat: Xvfb's
            keyboard and pointer), the program given only WAYLAND_DISPLAY:
            the notice, the intro, the star field and the exit notice look as
            under X (screenshots of weston's window on the X display), keys
            move the show on, the last one ends it with status 0.
  headless  weston's headless back end, a compositor without a seat: --window
            ends with status 1 and one line saying what the compositor lacks;
            with no option the show runs in the terminal instead (SDL would
            crash on such a compositor).

REFERENCE is the window_reference helper (see window_e2e.py).
Exits 77 (skipped) when weston or Xvfb or xdotool is missing.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import xdisplay  # noqa: E402
from window_e2e import SKIPPED, Check, Failed, Program, end_with_keys, non_black_outside, shows  # noqa: E402
from window_e2e import wait_for, xdotool  # noqa: E402
from window_faults_e2e import is_star_field, one_line, terminal_output_within  # noqa: E402

SCREEN = (1280, 1024)
SOCKET = "wayland-velmorandistrel-test"


class Weston:
    """weston on a socket in a runtime folder of its own; a context manager that stops it."""

    def __init__(self, backend, env):
        self.folder = tempfile.mkdtemp(prefix="weston-")
        os.chmod(self.folder, 0o700)
        self.log = open(os.path.join(self.folder, "weston.log"), "w")
        self.env = dict(env, XDG_RUNTIME_DIR=self.folder)
        self.process = subprocess.Popen(
            ["weston", f"--backend={backend}-backend.so", "--shell=kiosk-shell.so", "--use-pixman",
             f"--width={SCREEN[0]}", f"--height={SCREEN[1]}", f"--socket={SOCKET}", "--idle-time=0"],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(self.folder, SOCKET)):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise Failed(f"weston did not start: {self.log_text()}")
            time.sleep(0.05)

    def log_text(self):
        with open(os.path.join(self.folder, "weston.log")) as log:
            return log.read()[-2000:]

    def client_environment(self, **extra):
        """Only WAYLAND_DISPLAY: no X display for the program to use instead."""
        env = dict(self.env, WAYLAND_DISPLAY=SOCKET, SDL_AUDIODRIVER="dummy", TERM="xterm-256color",
                   LC_ALL="C.UTF-8", **extra)
        env.pop("DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        return env

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def nested_scenario(check):
    # No window manager: weston's output window sits at the top-left corner, and has the focus with the pointer in it.
    with xdisplay.Display(*SCREEN, window_manager=None) as display, Weston("x11", display.environment()) as weston:
        rect = check.fit(*SCREEN)
        program = Program([check.program, "--window"], weston.client_environment())
        try:
            xdotool(display, "mousemove", "640", "512")
            shot = wait_for(display, check, "the complete start notice under weston", shows(check, "start", rect), 30)
            if non_black_outside(shot, (0, 0) + SCREEN, rect):
                raise Failed(f"the notice spills outside its 4:3 picture: {check.save(shot, 'notice')}")
            xdotool(display, "key", "space")
            wait_for(display, check, "the intro under weston", shows(check, "intro", rect), 30)
            xdotool(display, "key", "space")
            shots = [wait_for(display, check, "the star field under weston", is_star_field, 20)]
            for _ in range(3):
                time.sleep(0.2)
                shots.append(display.screenshot())
            if not all(is_star_field(shot) for shot in shots) or all(s.pixels == shots[0].pixels for s in shots[1:]):
                raise Failed(f"the star field is not grey stars moving: {check.save(shots[-1], 'stars')}")
            end_with_keys(display, check, program, rect, "the exit notice under weston")
        finally:
            program.stop()


def headless_scenario(check):
    with Weston("headless", dict(os.environ)) as weston:
        env = weston.client_environment()
        program = Program([check.program, "--window"], env)
        status, errors = program.wait(10, "with --window on a compositor without a seat")
        if status != 1:
            raise Failed(f"--window on a compositor without a seat: status {status} ({errors!r})")
        one_line(errors, "--window on a compositor without a seat", "wl_seat")
        # The automatic choice: the terminal, where the notice's title comes with its third panel.
        took, _ = terminal_output_within([check.program], env, b"Velmorandistrel", 5.0)
        print(f"--window said {errors.strip()!r}; the terminal showed the notice after {took:.2f} s")


SCENARIOS = {"nested": nested_scenario, "headless": headless_scenario}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    scenario, program, reference = sys.argv[1:]
    tools = ("weston",) + (("Xvfb", "xdotool") if scenario == "nested" else ())
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed", file=sys.stderr)
        return SKIPPED
    check = Check(program, reference, f"wayland_{scenario}")
    try:
        with tempfile.TemporaryDirectory() as folder:
            check.load_references(folder)
            SCENARIOS[scenario](check)
    except Failed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"wayland {scenario}: passed")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
