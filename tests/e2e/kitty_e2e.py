#!/usr/bin/env python3
"""The program in a real kitty on a private X display, keys pressed by xdotool.

usage: kitty_e2e.py PROGRAM

kitty answers the keyboard protocol's query, so the program has it report
every key: a left Shift pressed alone ends the notice's 20-second wait at once
and the intro's, it does not end the star field (it gives no key), a letter
does, and a Shift ends the exit notice; the program then ends with status 0.
The screen is read back through kitty's remote control (get-text), so the
star field is drawn in braille there.
Exits 77 (skipped) when kitty, Xvfb, xdotool or evilwm is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdisplay  # noqa: E402

SKIPPED = 77
BRAILLE = range(0x2801, 0x2900)


class Failed(Exception):
    pass


class Kitty:
    def __init__(self, display, program, folder):
        self.display = display
        self.socket = "unix:" + os.path.join(folder, "kitty.socket")
        self.status_file = os.path.join(folder, "status")
        self.log = open(os.path.join(folder, "kitty.log"), "wb")
        # The program's status goes to a file: kitty itself ends with its own. The
        # star field in braille, so that get-text shows it (kitty graphics are
        # tested in real_terminals_e2e.py).
        command = '"$0" --graphics=braille; echo $? > "$1"'
        self.env = display.environment(LIBGL_ALWAYS_SOFTWARE="1", LC_ALL="C.UTF-8")
        self.process = subprocess.Popen(
            ["kitty", "--config", "NONE", "-o", "allow_remote_control=yes", "--listen-on", self.socket,
             "-o", "remember_window_size=no", "-o", "initial_window_width=90c", "-o", "initial_window_height=28c",
             "-o", "font_size=9", "-o", "enable_audio_bell=no",
             "sh", "-c", command, program, self.status_file],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT)

    def text(self):
        result = subprocess.run(["kitty", "@", "--to", self.socket, "get-text"], env=self.env,
                                capture_output=True, text=True, timeout=10)
        return result.stdout if result.returncode == 0 else ""

    def wait_for(self, what, condition, limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise Failed(f"kitty ended while waiting for {what}")
            if condition(self.text()):
                return
            time.sleep(0.1)
        raise Failed(f"{what} never showed; the screen was:\n{self.text()}")

    def focus(self):
        windows = subprocess.run(["xdotool", "search", "--sync", "--class", "kitty"], env=self.env,
                                 capture_output=True, text=True, timeout=30).stdout.split()
        if not windows:
            raise Failed("no kitty window")
        subprocess.run(["xdotool", "mousemove", "--window", windows[-1], "20", "20"], env=self.env, timeout=30)
        subprocess.run(["xdotool", "windowfocus", "--sync", windows[-1]], env=self.env, timeout=30)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], env=self.env, check=True, timeout=30)

    def status(self, limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if os.path.exists(self.status_file):
                with open(self.status_file) as f:
                    value = f.read().strip()
                if value:
                    return int(value)
            time.sleep(0.1)
        raise Failed("the program did not end; the screen was:\n" + self.text())

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def notice_waiting(text):
    return "Press any key" in text and "Velmorandistrel" in text


def intro(text):
    return "turn off all lights" in text


def star_field(text):
    return any(ord(c) in BRAILLE for c in text)


def run(program, folder):
    with xdisplay.Display(1280, 1024) as display:
        kitty = Kitty(display, program, folder)
        try:
            # kitty under a software renderer may take a while to start.
            kitty.wait_for("the notice's last panel", notice_waiting, 30)
            kitty.focus()
            time.sleep(0.5)  # the notice's 20-second wait has begun
            pressed = time.monotonic()
            kitty.key("Shift_L")
            kitty.wait_for("the intro after a lone Shift", intro, 5)
            if time.monotonic() - pressed > 5:
                raise Failed("the Shift did not end the notice's wait at once")
            time.sleep(0.5)
            kitty.key("Shift_L")
            kitty.wait_for("the star field after a lone Shift", star_field, 5)
            time.sleep(0.5)
            kitty.key("Shift_L", "Control_L", "Caps_Lock", "Caps_Lock")
            time.sleep(1.0)
            if not star_field(kitty.text()) or "Press any key" in kitty.text():
                raise Failed("modifier keys ended the star field:\n" + kitty.text())
            kitty.key("x")
            kitty.wait_for("the exit notice", lambda text: "Press any key" in text and not star_field(text), 5)
            time.sleep(0.5)
            kitty.key("Shift_L")
            status = kitty.status(10)
            if status != 0:
                raise Failed(f"the program ended with status {status}")
        finally:
            kitty.stop()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    missing = [tool for tool in ("kitty", "Xvfb", "xdotool", "evilwm") if shutil.which(tool) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed", file=sys.stderr)
        return SKIPPED
    with tempfile.TemporaryDirectory() as folder:
        try:
            run(os.path.abspath(sys.argv[1]), folder)
        except Failed as failure:
            with open(os.path.join(folder, "kitty.log"), errors="replace") as log:
                print(log.read()[-2000:], file=sys.stderr)
            print(f"FAILED: {failure}", file=sys.stderr)
            return 1
    print("kitty: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
