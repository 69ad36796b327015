#!/usr/bin/env python3
"""The real program in a window on a private X display, checked by screenshots.

usage: window_e2e.py show|close|alt_enter|screensaver|screensaver_starts|options PROGRAM REFERENCE

  show       --window full screen: the start notice, the intro, the star field
             and the exit notice each look as the program's own rendering says;
             keys move the show on; the last key ends it with status 0.
  close      no option, so the display makes it a window: Alt+Enter leaves full
             screen, a window resized larger, smaller than the picture and
             larger again gets the picture refitted each time, and closing the
             window ends the program at once with status 0.
  alt_enter  --window full screen: Alt+Enter during the notice's wait and at
             the exit notice switches to a window and back with the screen
             still up, and is no key; a lone Alt ends the notice's wait; a key
             then ends the program with status 0.
  screensaver  --window --screensaver: the star field from the first frame; a
             two-pixel jitter of the mouse leaves it, a movement, a button or
             Shift alone ends it with status 0.
  screensaver_starts  --window --screensaver started 20 times under openbox,
             with nothing held, or a key held down from before it started (a
             letter X repeats into the new window, Enter, Shift, Super): each
             is still running after a second and after the held key is let
             go, and a real key then ends it with status 0.
  options    without a display: --window fails with a message, an unreachable
             display falls back on the terminal, --help names both devices, -h
             and -V are --help and --version, and each usage error is one line
             naming the argument and why, then one pointing to --help.

REFERENCE is the window_reference helper: the screens the show draws, rendered
through the console's font, and where the device places the picture.
Exits 77 (skipped) when Xvfb, xdotool or evilwm (or openbox, for screensaver_starts) is missing.
"""

import array
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import xdisplay  # noqa: E402

SKIPPED = 77
SCREEN = (1280, 960)
BLACK = 0x000000
MOST_PIXELS_WRONG = 0.002  # of the picture's pixels on screen


class Failed(Exception):
    pass


class Check:
    def __init__(self, program, reference, scenario):
        self.program, self.reference, self.scenario = program, reference, scenario

    def fit(self, width, height):
        out = subprocess.run([self.reference, "fit", str(width), str(height)], check=True,
                             capture_output=True, text=True, timeout=30).stdout
        return tuple(int(n) for n in out.split())

    def load_references(self, folder):
        subprocess.run([self.reference, "screens", folder], check=True, timeout=60)
        self.folder = folder
        self.scaled = {}

    def looks(self, name, width, height):
        """The screen as the window shows it at that size: the program's own picture, scaled."""
        if (name, width, height) not in self.scaled:
            out = os.path.join(self.folder, f"{name}-{width}x{height}.rgb")
            subprocess.run([self.reference, "scale", os.path.join(self.folder, name + ".rgb"), str(width),
                            str(height), out], check=True, timeout=60)
            with open(out, "rb") as f:
                rgb = f.read()
            bgrx = bytearray(len(rgb) // 3 * 4)
            bgrx[0::4], bgrx[1::4], bgrx[2::4] = rgb[2::3], rgb[1::3], rgb[0::3]
            self.scaled[(name, width, height)] = array.array("I", bytes(bgrx))
        return self.scaled[(name, width, height)]

    def save(self, image, what):
        path = os.path.abspath(f"window_e2e_{self.scenario}_{what}.png")
        image.save_png(path)
        return path


def picture_area(shot, rect):
    """The screenshot's pixels inside the picture's rectangle, row after row."""
    x0, y0, width, height = rect
    area = array.array("I")
    for y in range(y0, y0 + height):
        area.extend(shot.pixels[y * shot.width + x0: y * shot.width + x0 + width])
    return area


def close_enough(seen, expected, tolerance):
    return all(abs((seen >> shift & 255) - (expected >> shift & 255)) <= tolerance for shift in (0, 8, 16))


def wrong_fraction(shot, rect, expected, tolerance=0):
    """How much of the picture differs from what it should look like (channels within the tolerance)."""
    seen = picture_area(shot, rect)
    if seen == expected:
        return 0.0
    if tolerance == 0:
        return sum(1 for a, b in zip(seen, expected) if a != b) / len(expected)
    return sum(1 for a, b in zip(seen, expected) if a != b and not close_enough(a, b, tolerance)) / len(expected)


def non_black_outside(shot, area, rect):
    """Pixels of the area (x, y, w, h) that are not black yet lie outside the picture's rectangle."""
    ax, ay, aw, ah = area
    x0, y0, width, height = rect
    found = 0
    for y in range(ay, ay + ah):
        row = shot.pixels[y * shot.width + ax: y * shot.width + ax + aw]
        if y0 <= y < y0 + height:
            row = row[: x0 - ax] + row[x0 - ax + width:]
        found += sum(1 for p in row if p != BLACK)
    return found


def wait_for(display, check, what, condition, timeout):
    """Takes screenshots until condition(shot) holds; fails with the last one saved."""
    deadline = time.monotonic() + timeout
    while True:
        shot = display.screenshot()
        if condition(shot):
            return shot
        if time.monotonic() > deadline:
            raise Failed(f"{what} never showed; the last screen is {check.save(shot, what.replace(' ', '_'))}")
        time.sleep(0.2)



def end_with_keys(display, check, program, rect, what):
    """Escape ends the star field, the exit notice (`what`) must show, a space ends it: status 0, nothing said."""
    xdotool(display, "key", "Escape")
    wait_for(display, check, what, shows(check, "exit", rect), 10)
    xdotool(display, "key", "space")
    status, errors = program.wait(10, "after the key that ends the exit notice")
    if status != 0 or errors:
        raise Failed(f"the program ended with status {status} and said: {errors!r}")

def shows(check, name, rect, tolerance=0):
    expected = check.looks(name, rect[2], rect[3])
    return lambda shot: wrong_fraction(shot, rect, expected, tolerance) <= MOST_PIXELS_WRONG


class Program:
    def __init__(self, arguments, env):
        self.stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen(arguments, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)

    def wait(self, timeout, what):
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failed(f"the program did not end {what}")
        self.stderr.seek(0)
        return status, self.stderr.read().decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def xdotool(display, *arguments):
    result = subprocess.run(["xdotool", *arguments], env=display.environment(), capture_output=True,
                            text=True, timeout=30)
    if result.returncode != 0:
        raise Failed(f"xdotool {' '.join(arguments)}: {result.stderr.strip()}")
    return result.stdout


def find_window(display, program, check, timeout=20):
    """The program's window, once it shows something: SDL may replace its first X window
    while it sets up drawing, so the window is looked up only when the show has begun."""
    deadline = time.monotonic() + timeout
    while True:
        if program.process.poll() is not None:
            raise Failed("the program ended before its window showed anything")
        shot = display.screenshot()
        if any(pixel != BLACK for pixel in shot.pixels):
            found = subprocess.run(["xdotool", "search", "--name", "^Velmorandistrel$"],
                                   env=display.environment(), capture_output=True, text=True,
                                   timeout=30).stdout.split()
            if len(found) == 1:
                window = int(found[0])
                xdotool(display, "mousemove", "--window", str(window), "20", "20")  # focus follows the pointer
                return window
        if time.monotonic() > deadline:
            raise Failed(f"no window showed anything: {check.save(shot, 'no_window')}")
        time.sleep(0.1)


def geometry(display, window):
    values = dict(line.split("=", 1) for line in xdotool(display, "getwindowgeometry", "--shell",
                                                          str(window)).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def wait_for_geometry(display, window, condition, what, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        current = geometry(display, window)
        if condition(current):
            return current
        if time.monotonic() > deadline:
            raise Failed(f"{what}: the window stayed at {current}")
        time.sleep(0.1)


def show_scenario(check):
    with xdisplay.Display(*SCREEN) as display:
        rect = check.fit(*SCREEN)
        program = Program([check.program, "--window"], display.environment(SDL_AUDIODRIVER="dummy"))
        try:
            find_window(display, program, check)
            full = (0, 0) + SCREEN
            shot = wait_for(display, check, "the complete start notice", shows(check, "start", rect), 20)
            if non_black_outside(shot, full, rect):
                raise Failed(f"the notice spills outside its 4:3 picture: {check.save(shot, 'notice')}")

            xdotool(display, "key", "space")  # ends the notice's wait
            # Generous limits: a key that arrives just as a wait begins is taken
            # as typed before it, and then the screen stays its full time.
            wait_for(display, check, "the intro", shows(check, "intro", rect), 30)
            xdotool(display, "key", "space")  # ends the intro; the star field flushes this key

            # Stars are grey: dark grey, light grey, white, and where the picture's
            # lines fall between screen rows, blended with the black around them.
            def greys(colours):
                return {c for c in colours if c >> 16 == c >> 8 & 255 == c & 255}

            def star_field(shot):
                return len(shot.colours()) > 1 and not shot.colours() - greys(shot.colours())

            shots = [wait_for(display, check, "the star field", star_field, 20)]
            for _ in range(4):
                time.sleep(0.15)
                shots.append(display.screenshot())
            for number, shot in enumerate(shots):
                strange = shot.colours() - greys(shot.colours())
                if strange:
                    raise Failed(f"the star field shows colours {sorted(hex(c) for c in strange)}: "
                                 f"{check.save(shot, f'stars{number}')}")
                if non_black_outside(shot, full, rect):
                    raise Failed(f"stars outside the picture: {check.save(shot, f'stars{number}')}")
            if all(shot.pixels == shots[0].pixels for shot in shots[1:]):
                raise Failed(f"the star field does not move: {check.save(shots[0], 'stars')}")
            check.save(shots[-1], "stars")

            end_with_keys(display, check, program, rect, "the exit notice")
        finally:
            program.stop()


def close_scenario(check):
    with xdisplay.Display(*SCREEN) as display:
        program = Program([check.program], display.environment(SDL_AUDIODRIVER="dummy"))
        try:
            window = find_window(display, program, check)
            wait_for_geometry(display, window, lambda g: g[2:] == SCREEN, "full screen at start")
            # During the panels' reveal, where keys are thrown away, so nothing moves on.
            xdotool(display, "key", "alt+Return")
            wait_for_geometry(display, window, lambda g: g[2:] != SCREEN, "Alt+Enter")
            # Enlarged, then shrunk below the picture's size, then enlarged again: the
            # picture is drawn one way enlarged and another shrunk, and each takes over whole.
            for size in ((1000, 760), (560, 420), (900, 700)):
                xdotool(display, "windowsize", str(window), *map(str, size))
                x, y, width, height = wait_for_geometry(display, window, lambda g: g[2:] == size,
                                                        f"the resize to {size}")
                fit = check.fit(width, height)
                rect = (x + fit[0], y + fit[1], fit[2], fit[3])
                shot = wait_for(display, check, f"the start notice in the window resized to {size}",
                                shows(check, "start", rect), 20)
                if non_black_outside(shot, (x, y, width, height), rect):
                    raise Failed(f"the window resized to {size} shows more than its picture: "
                                 f"{check.save(shot, 'resized')}")
            check.save(shot, "resized")

            display.connection.request_close(window)
            status, errors = program.wait(5, "when its window was closed")
            if status != 0 or errors:
                raise Failed(f"closing the window ended the program with status {status} and {errors!r}")
        finally:
            program.stop()


def shows_in_window(check, display, window, name):
    """Waits for the window, wherever it is and whatever its size (which the window
    manager may still be settling), to show the named screen."""
    fits = {}

    def condition(shot):
        x, y, width, height = geometry(display, window)
        if (width, height) not in fits:
            fits[width, height] = check.fit(width, height)
        fit = fits[width, height]
        return shows(check, name, (x + fit[0], y + fit[1], fit[2], fit[3]))(shot)

    return wait_for(display, check, f"the {name} screen in the window", condition, 10)


def switch_twice(check, display, window, name):
    """Alt+Enter to a window and back to full screen, the named screen shown all along."""
    xdotool(display, "key", "alt+Return")
    wait_for_geometry(display, window, lambda g: g[2:] != SCREEN, "Alt+Enter to a window")
    shows_in_window(check, display, window, name)
    xdotool(display, "key", "alt+Return")
    wait_for_geometry(display, window, lambda g: g[2:] == SCREEN, "Alt+Enter back to full screen")
    shows_in_window(check, display, window, name)


def alt_enter_scenario(check):
    rect = check.fit(*SCREEN)
    with xdisplay.Display(*SCREEN) as display:
        program = Program([check.program, "--window"], display.environment(SDL_AUDIODRIVER="dummy"))
        try:
            window = find_window(display, program, check)
            wait_for(display, check, "the complete start notice", shows(check, "start", rect), 20)
            # The notice's wait has begun: Alt+Enter there neither ends it nor leaves a key.
            switch_twice(check, display, window, "start")
            time.sleep(0.5)
            shows_in_window(check, display, window, "start")
            # An Alt pressed and let go alone is a key going down: the intro follows at once,
            # well before the notice's 20 seconds are up.
            xdotool(display, "key", "alt")
            wait_for(display, check, "the intro after a lone Alt", shows(check, "intro", rect), 8)
            xdotool(display, "key", "space")

            def star_field(shot):  # grey stars on black, as in the show scenario
                colours = shot.colours()
                return len(colours) > 1 and all(c >> 16 == c >> 8 & 255 == c & 255 for c in colours)

            wait_for(display, check, "the star field", star_field, 20)
            xdotool(display, "key", "Escape")
            wait_for(display, check, "the exit notice", shows(check, "exit", rect), 10)
            switch_twice(check, display, window, "exit")
            time.sleep(0.5)
            if program.process.poll() is not None:
                raise Failed("Alt+Enter at the exit notice ended the program")
            shows_in_window(check, display, window, "exit")
            xdotool(display, "key", "space")
            status, errors = program.wait(10, "after the key that ends the exit notice")
            if status != 0 or errors:
                raise Failed(f"the program ended with status {status} and said: {errors!r}")
        finally:
            program.stop()
def screensaver_scenario(check):
    """--window --screensaver: the star field from the first frame; a jitter of the mouse
    leaves it running, a real movement, a button or a key alone (Shift) ends it with status 0."""
    def star_field(shot):  # black and greys only (the scaler blends the star layers' greys at their edges)
        colours = shot.colours()
        return len(colours) > 1 and all(c >> 16 == c >> 8 & 255 == c & 255 for c in colours)

    endings = [("a mouse movement", ["mousemove_relative", "--", "40", "30"]),
               ("a mouse button", ["click", "1"]),
               ("Shift alone", ["key", "shift"])]
    with xdisplay.Display(*SCREEN) as display:
        for what, action in endings:
            program = Program([check.program, "--window", "--screensaver"], display.environment(SDL_AUDIODRIVER="dummy"))
            try:
                # Not find_window: its move of the pointer into the window would end the screensaver.
                shot = wait_for(display, check, "the screensaver", lambda shot: len(shot.colours()) > 1, 20)
                if not star_field(shot):
                    raise Failed(f"the first thing shown is not the star field: {check.save(shot, 'first')}")
                xdotool(display, "mousemove_relative", "--", "2", "1")  # a jitter
                time.sleep(0.5)
                if program.process.poll() is not None:
                    raise Failed("a mouse movement of two pixels ended the screensaver")
                xdotool(display, *action)
                status, errors = program.wait(2, f"after {what}")
                if status != 0 or errors:
                    raise Failed(f"{what} ended it with status {status} and {errors!r}")
            finally:
                program.stop()


def screensaver_starts_scenario(check):
    held_keys = [None, "a", "Return", "shift", "super"]
    with xdisplay.Display(1280, 1024, window_manager="openbox") as display:
        for start in range(20):
            held = held_keys[start % len(held_keys)]
            what = f"start {start + 1}" + (f" with {held} held down" if held else "")
            if held:
                xdotool(display, "keydown", held)
            program = Program([check.program, "--window", "--screensaver"],
                              display.environment(SDL_AUDIODRIVER="dummy"))
            try:
                wait_for(display, check, f"the screensaver ({what})", lambda shot: len(shot.colours()) > 1, 20)
                time.sleep(1.0)
                if program.process.poll() is not None:
                    raise Failed(f"{what}: the screensaver ended by itself, with status {program.process.returncode}")
                if held:
                    xdotool(display, "keyup", held)
                    time.sleep(0.3)
                    if program.process.poll() is not None:
                        raise Failed(f"{what}: letting the held key go ended the screensaver")
                xdotool(display, "key", "space")
                status, errors = program.wait(3, f"after a key ({what})")
                if status != 0 or errors:
                    raise Failed(f"{what}: a key ended it with status {status} and {errors!r}")
            finally:
                if held:
                    xdotool(display, "keyup", held)
                program.stop()
    print("20 starts: none ended by itself, a key ended each")


def options_scenario(check):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}

    def run(*arguments):
        return subprocess.run([check.program, *arguments], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30)

    forced = run("--window")
    if forced.returncode != 1 or "window" not in forced.stderr:
        raise Failed(f"--window without a display: status {forced.returncode}, {forced.stderr!r}")
    # A display variable naming no server: the automatic choice falls back on the
    # terminal, which here (no terminal on standard input) is what complains.
    env["DISPLAY"] = ":65533"
    fallback = run()
    del env["DISPLAY"]
    if "terminal" not in fallback.stderr or "window" in fallback.stderr:
        raise Failed(f"an unreachable display did not lead to the terminal: {fallback.stderr!r}")
    helped = run("--help")
    if helped.returncode != 0 or "--window" not in helped.stdout or "--terminal" not in helped.stdout:
        raise Failed(f"--help does not name both devices: {helped.stdout!r}")
    short_help = run("-h")
    if short_help.returncode != 0 or short_help.stdout != helped.stdout:
        raise Failed(f"-h is not --help: status {short_help.returncode}, {short_help.stdout!r}")
    version = run("--version")
    short_version = run("-V")
    if (version.returncode, short_version.returncode) != (0, 0) or short_version.stdout != version.stdout \
            or not version.stdout.startswith("velmorandistrel "):
        raise Failed(f"-V is not --version: {short_version.stdout!r} and {version.stdout!r}")
    # Usage errors: status 2, one line naming the argument that is wrong and why, one pointing to --help.
    usage_errors = [
        (["--windows"], "unrecognized option '--windows'"),
        (["--window", "--terminal"], "option '--terminal' conflicts with '--window'"),
        (["--help", "--bogus"], "unrecognized option '--bogus'"),
        (["--window", "--window"], "option '--window' given more than once"),
        (["--graphics=colour"], "invalid graphics mode 'colour' in '--graphics=colour' "
                                "(auto, kitty, sixel, braille, blocks or ascii)"),
        (["--window", "--graphics=kitty"], "option '--graphics=kitty' conflicts with '--window'"),
        (["stars"], "unexpected argument 'stars'"),
    ]
    for arguments, first_line in usage_errors:
        wrong = run(*arguments)
        wanted = ["velmorandistrel: " + first_line, "Try 'velmorandistrel --help' for more information."]
        if wrong.returncode != 2 or wrong.stderr.splitlines() != wanted or wrong.stdout:
            raise Failed(f"{arguments}: status {wrong.returncode}, {wrong.stderr!r}, not {wanted!r}")
    helped_anyway = run("--window", "--help")
    if helped_anyway.returncode != 0 or helped_anyway.stdout != helped.stdout:
        raise Failed(f"--window --help does not print the help: {helped_anyway.returncode}")


SCENARIOS = {"show": show_scenario, "close": close_scenario, "alt_enter": alt_enter_scenario,
             "screensaver": screensaver_scenario, "screensaver_starts": screensaver_starts_scenario,
             "options": options_scenario}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    scenario, program, reference = sys.argv[1:]
    check = Check(program, reference, scenario)
    if scenario != "options":
        tools = ("Xvfb", "xdotool", "evilwm") + (("openbox",) if scenario == "screensaver_starts" else ())
        missing = [tool for tool in tools if shutil.which(tool) is None]
        if missing:
            print(f"skipped: {', '.join(missing)} not installed", file=sys.stderr)
            return SKIPPED
    try:
        with tempfile.TemporaryDirectory() as folder:
            if scenario not in ("options", "screensaver", "screensaver_starts"):
                check.load_references(folder)
            SCENARIOS[scenario](check)
    except Failed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"window {scenario}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
