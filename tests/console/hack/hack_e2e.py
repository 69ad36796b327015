#!/usr/bin/env python3
"""The program as an XScreenSaver hack in windows the test makes, on a private X display.

usage: hack_e2e.py CASE PROGRAM [REFERENCE]

  preview   -window-id into a 160x120 window: drawing starts at once, all the
            stars are there (counted), a resize refits the picture at 4:3 on
            black, destroying the window ends the program with status 0 and
            nothing on standard error; the hack maps memory it shares with
            the server
  preview_socket  the same on a server without shared memory (MIT-SHM): the
            hack draws through the socket alone
  pixels    -root on a 1920x1080 screen through shared memory: every
            screenshot, taken while the hack is stopped, is exactly a picture
            of stars as the program's own scaler draws it (REFERENCE, the
            hack_reference helper), with no star left where it was, also
            after the screen was covered and uncovered
  pixels_socket     the same on a server without shared memory
  pixels_tcp        the same on a display reached over TCP, as a remote one is
  pixels_namespace  the same from an IPC namespace of the hack's own, where
            the server cannot map its memory (skipped where the test may not
            make one)
  endings   SIGTERM and SIGINT end it at once with status 0, silently; --root
            with XSCREENSAVER_WINDOW, and XSCREENSAVER_WINDOW alone, draw into
            the window it names
  manners   it asks for no key or mouse events (the test holds the mouse
            buttons, as the daemon does, so asking would fail) and changes
            nothing of the window: size, place, name
  options   a window that does not exist fails with a message; a missing or bad
            id, or a hack's window with --window or --terminal, is a usage error:
            one line naming the argument and why, one pointing to --help

Exits 77 (skipped) when Xvfb, evilwm or python3-xlib is missing.
"""

import array
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import xdisplay  # noqa: E402

try:
    from Xlib import X, Xatom, display as xlib_display
except ImportError:
    X = None

SKIPPED = 77
BLACK, DARK_GREY, LIGHT_GREY, WHITE = 0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF
BACKGROUND = 0x203040  # the window's own colour, before the hack draws
STARS = 41 + 11 + 51
# Of the 103 stars a few may be hidden in a frame: far stars twinkle off about
# one frame in 25, a middle or near star may be just below the screen before it
# wraps, and two may share a preview pixel. Shrinking without keeping the
# brightest pixel would lose about eleven stars in twelve.
FEWEST_STARS_SEEN = 92
FALLING_DOT = 4  # the lit pixels of its glyph, the small centred dot
MOST_SECONDS_TO_FIRST_DRAWING = 0.5  # the hack draws within 100 ms; the rest is a loaded machine's slack
MOST_SECONDS_TO_END = 0.5
WITHOUT_SHARED_MEMORY = ("-extension", "MIT-SHM")


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


class Scene:
    """Xvfb with a window manager, and one client that makes windows the way the daemon does."""

    def __init__(self, width=640, height=480, server_arguments=()):
        self.screen = xdisplay.Display(width, height, server_arguments=server_arguments)
        self.x = xlib_display.Display(self.screen.name)
        self.root = self.x.screen().root

    def make_window(self, width, height, name="saver"):
        # Override-redirect, like the daemon's own window: the window manager leaves it be.
        window = self.root.create_window(
            20, 30, width, height, 0, self.x.screen().root_depth, X.InputOutput, X.CopyFromParent,
            background_pixel=BACKGROUND, override_redirect=True,
            event_mask=X.ButtonPressMask | X.ButtonReleaseMask)  # the buttons only one client may hold
        window.set_wm_name(name)
        window.map()
        self.x.sync()
        return window

    def shot(self, window):
        geometry = window.get_geometry()
        return self.screen.connection.get_image(window.id, 0, 0, geometry.width, geometry.height)

    def close(self):
        self.x.close()
        self.screen.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def start(program, scene, arguments, prefix=(), **environment):
    env = scene.screen.environment(**environment)
    if "XSCREENSAVER_WINDOW" not in environment:
        env.pop("XSCREENSAVER_WINDOW", None)
    return subprocess.Popen([*prefix, program, *arguments], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def maps_shared_memory(process):
    """Whether the process maps a System V shared-memory segment (the one it shares with the server)."""
    with open(f"/proc/{process.pid}/maps") as maps:
        return any("/SYSV" in line for line in maps)


def ended_within(process, limit):
    begun = time.monotonic()
    while time.monotonic() - begun < limit:
        if process.poll() is not None:
            return time.monotonic() - begun
        time.sleep(0.002)
    return None


def finish(process, what):
    took = ended_within(process, 5)
    if took is None:
        process.kill()
        process.wait()
        raise Failed(what + ": the program did not end")
    errors = process.stderr.read().decode(errors="replace")
    check(process.returncode == 0, "%s: status 0, not %s (%s)" % (what, process.returncode, errors.strip()))
    check(errors == "", "%s: nothing on standard error: %r" % (what, errors))
    check(took <= MOST_SECONDS_TO_END, "%s: ended within %.1f s, not %.2f s" % (what, MOST_SECONDS_TO_END, took))


def wait_drawn(scene, window, limit=5.0):
    """Seconds until the window no longer shows its own colour anywhere."""
    begun = time.monotonic()
    while time.monotonic() - begun < limit:
        if BACKGROUND not in scene.shot(window).colours():
            return time.monotonic() - begun
        time.sleep(0.005)
    raise Failed("the hack did not draw the whole window")


def lit_pixels(image):
    return [(i % image.width, i // image.width, p) for i, p in enumerate(image.pixels) if p != BLACK]


def stars_shown(scene, window, at_least=50, limit=5.0):
    """Whether the window comes to show at least so many lit pixels in time:
    the first drawing is black, the stars follow a frame or more later."""
    begun = time.monotonic()
    while time.monotonic() - begun < limit:
        if len(lit_pixels(scene.shot(window))) >= at_least:
            return True
        time.sleep(0.02)
    return False


def most_stars(scene, window, shots=8):
    """The most lit pixels over a few frames, and their colours in that frame."""
    best = []
    for _ in range(shots):
        lit = lit_pixels(scene.shot(window))
        if len(lit) > len(best):
            best = lit
        time.sleep(0.07)
    return best


def case_preview(program, server_arguments=()):
    with Scene(server_arguments=server_arguments) as scene:
        window = scene.make_window(160, 120)
        process = start(program, scene, ["-window-id", hex(window.id)])
        took = wait_drawn(scene, window)
        check(took <= MOST_SECONDS_TO_FIRST_DRAWING, "drawing started within %.1f s, not %.2f s" %
              (MOST_SECONDS_TO_FIRST_DRAWING, took))
        shared = not server_arguments
        check(maps_shared_memory(process) == shared,
              "the hack %s memory with the server" % ("shares" if shared else "shares no"))
        stars = most_stars(scene, window)
        colours = {p for _, _, p in stars}
        check({DARK_GREY, LIGHT_GREY, WHITE} <= colours, "the three greys of the layers: %s" % sorted(map(hex, colours)))
        # The falling dot may add a few white pixels; otherwise one pixel a star.
        check(FEWEST_STARS_SEEN <= len(stars) <= STARS + 12,
              "all the stars are in the preview: %d lit pixels" % len(stars))

        # Wider than 4:3: the picture keeps its shape in the middle, black on both sides.
        window.configure(width=400, height=200)
        scene.x.sync()
        time.sleep(0.4)
        shot = scene.shot(window)
        check(BACKGROUND not in shot.colours(), "the refitted window is drawn all over")
        xs = [x for x, _, _ in lit_pixels(shot)]
        check(len(xs) > 80, "stars after the resize: %d" % len(xs))
        picture_left, picture_width = (400 - 267) // 2, 267
        check(min(xs) >= picture_left and max(xs) < picture_left + picture_width,
              "the stars stay in the 4:3 middle: x %d..%d" % (min(xs), max(xs)))
        check(max(xs) - min(xs) > picture_width * 0.6, "the stars fill the picture's width")

        window.destroy()
        scene.x.sync()
        finish(process, "destroying the window")


def case_preview_socket(program):
    case_preview(program, WITHOUT_SHARED_MEMORY)


def rgb_of(image):
    bgrx = image.pixels.tobytes()
    rgb = bytearray(image.width * image.height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
    return bytes(rgb)


def check_shot(reference, shot, folder, what):
    """The screenshot is exactly the picture it shows, scaled as the program scales it."""
    paths = {name: os.path.join(folder, name + ".rgb") for name in ("shot", "picture", "expected")}
    seen = rgb_of(shot)
    with open(paths["shot"], "wb") as out:
        out.write(seen)
    size = [str(shot.width), str(shot.height)]
    read_back = subprocess.run([reference, "picture", paths["shot"], *size, paths["picture"]],
                               capture_output=True, text=True, timeout=60)
    check(read_back.returncode == 0, "%s: every picture pixel is shown in one of the palette's colours: %s" %
          (what, read_back.stderr.strip()))
    with open(paths["picture"], "rb") as picture:
        colours = array.array("I", (int.from_bytes(p, "big") for p in iter(lambda: picture.read(3), b"")))
    lit = len(colours) - colours.count(0)
    # A star is one picture pixel: one more lit than the stars and the dot is one left where it was.
    check(FEWEST_STARS_SEEN <= lit <= STARS + FALLING_DOT,
          "%s: the stars are there, and none is left where it was: %d lit picture pixels" % (what, lit))
    subprocess.run([reference, "window", paths["picture"], *size, paths["expected"]], check=True, timeout=60)
    with open(paths["expected"], "rb") as expected_file:
        expected = expected_file.read()
    if expected != seen:
        wrong = [i // 3 for i in range(0, len(seen), 3) if seen[i:i + 3] != expected[i:i + 3]]
        first = wrong[0]
        raise Failed("%s: %d window pixels differ from the picture the screen shows, the first at %d,%d" %
                     (what, len(wrong), first % shot.width, first // shot.width))


def stopped_shot(scene, process):
    """A screenshot while the hack is stopped, once the server has drawn what the hack sent."""
    os.kill(process.pid, signal.SIGSTOP)
    try:
        time.sleep(0.15)
        return scene.screen.screenshot()
    finally:
        os.kill(process.pid, signal.SIGCONT)


class Skipped(Exception):
    pass


def check_pixels(program, reference, what, server_arguments=(), prefix=(), shared=False, over_tcp=False):
    with Scene(1920, 1080, server_arguments) as scene, tempfile.TemporaryDirectory() as folder:
        # Not black, so that a part of the screen the hack left undrawn shows.
        scene.root.change_attributes(background_pixel=BACKGROUND)
        scene.root.clear_area()
        scene.x.sync()
        display = {"DISPLAY": "127.0.0.1" + scene.screen.name} if over_tcp else {}
        process = start(program, scene, ["-root"], prefix, **display)
        begun = time.monotonic()
        while BACKGROUND in scene.screen.screenshot().colours():
            check(time.monotonic() - begun < 10, "%s: the hack drew the whole screen" % what)
            time.sleep(0.05)
        check(maps_shared_memory(process) == shared,
              "%s: the hack %s memory with the server" % (what, "shares" if shared else "shares no"))
        time.sleep(0.5)
        for shot in range(6):
            if shot == 3:  # covered and uncovered: the whole picture drawn again
                cover = scene.make_window(1200, 700)
                time.sleep(0.2)
                cover.destroy()
                scene.x.sync()
                time.sleep(0.5)
            check_shot(reference, stopped_shot(scene, process), folder, "%s, shot %d" % (what, shot))
            time.sleep(0.2)
        process.terminate()
        finish(process, "SIGTERM (%s)" % what)


def case_pixels(program, reference):
    check_pixels(program, reference, "shared memory", shared=True)


def case_pixels_socket(program, reference):
    check_pixels(program, reference, "the socket", server_arguments=WITHOUT_SHARED_MEMORY)


def case_pixels_tcp(program, reference):
    # The server takes connections over TCP, from anywhere: it is reached as a remote one would be.
    check_pixels(program, reference, "a display over TCP", server_arguments=("-listen", "tcp", "-ac"), over_tcp=True)


def case_pixels_namespace(program, reference):
    unshare = shutil.which("unshare")
    if unshare is None or subprocess.run([unshare, "--ipc", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        raise Skipped("this test may not make an IPC namespace (unshare --ipc)")
    check_pixels(program, reference, "another IPC namespace", prefix=(unshare, "--ipc"))


def case_endings(program):
    with Scene() as scene:
        for ending in (signal.SIGTERM, signal.SIGINT):
            window = scene.make_window(320, 240)
            process = start(program, scene, ["--window-id", str(window.id)])
            wait_drawn(scene, window)
            time.sleep(0.3)
            process.send_signal(ending)
            finish(process, ending.name)
            window.destroy()
        for arguments in (["--root"], ["-root"], []):
            window = scene.make_window(200, 150)
            process = start(program, scene, arguments, XSCREENSAVER_WINDOW=hex(window.id))
            wait_drawn(scene, window)
            check(stars_shown(scene, window), "%s drew the stars into XSCREENSAVER_WINDOW" % arguments)
            process.terminate()
            finish(process, "SIGTERM after %s" % arguments)
            window.destroy()


def case_manners(program):
    with Scene() as scene:
        window = scene.make_window(240, 180, name="the daemon's window")
        before = window.get_geometry()
        process = start(program, scene, ["-window-id", hex(window.id)])
        wait_drawn(scene, window)
        time.sleep(0.5)
        check(process.poll() is None, "the hack runs beside a client that holds the mouse buttons")
        masks = window.get_attributes().all_event_masks
        asked_input = masks & (X.KeyPressMask | X.KeyReleaseMask | X.PointerMotionMask)
        check(asked_input == 0, "no client asks for keys or mouse motion: mask 0x%x" % masks)
        after = window.get_geometry()
        check((after.x, after.y, after.width, after.height) == (before.x, before.y, before.width, before.height),
              "the window kept its place and size")
        check(window.get_wm_name() == "the daemon's window", "the window kept its name: %r" % window.get_wm_name())
        process.terminate()
        finish(process, "SIGTERM")


def case_options(program):
    with Scene() as scene:
        window = scene.make_window(160, 120)
        window.destroy()
        scene.x.sync()
        process = start(program, scene, ["-window-id", hex(window.id)])
        process.wait(timeout=10)
        errors = process.stderr.read().decode(errors="replace")
        check(process.returncode == 1 and "no X window" in errors,
              "a window that is gone fails with a message: %s %r" % (process.returncode, errors))
        # A usage error: one line naming the argument and what is wrong, one pointing to --help.
        usage_errors = [
            (["-window-id"], "option '-window-id' needs a window id (decimal or 0x hexadecimal)"),
            (["--window-id", "zz"], "invalid window id 'zz' for '--window-id' (decimal or 0x hexadecimal, not 0)"),
            (["--window-id", "0"], "invalid window id '0' for '--window-id' (decimal or 0x hexadecimal, not 0)"),
            (["--root", "--terminal"], "option '--terminal' conflicts with '--root'"),
            (["--window-id", "12", "--window"], "option '--window' conflicts with '--window-id'"),
        ]
        for arguments, first_line in usage_errors:
            process = start(program, scene, arguments)
            process.wait(timeout=10)
            lines = process.stderr.read().decode(errors="replace").splitlines()
            wanted = ["velmorandistrel: " + first_line, "Try 'velmorandistrel --help' for more information."]
            check(process.returncode == 2 and lines == wanted,
                  "%s is a usage error in two lines: %s %r" % (arguments, process.returncode, lines))


CASES = {"preview": case_preview, "preview_socket": case_preview_socket, "endings": case_endings,
         "manners": case_manners, "options": case_options}
PIXEL_CASES = {"pixels": case_pixels, "pixels_socket": case_pixels_socket, "pixels_tcp": case_pixels_tcp,
               "pixels_namespace": case_pixels_namespace}


def main():
    cases = CASES if len(sys.argv) == 3 else PIXEL_CASES if len(sys.argv) == 4 else {}
    if sys.argv[1:2] and sys.argv[1] not in cases:
        cases = {}
    if not cases:
        print("usage: hack_e2e.py {%s} PROGRAM, or {%s} PROGRAM REFERENCE" % (",".join(CASES), ",".join(PIXEL_CASES)),
              file=sys.stderr)
        return 2
    missing = [tool for tool in ("Xvfb", "evilwm") if shutil.which(tool) is None]
    if X is None:
        missing.append("python3-xlib")
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return SKIPPED
    try:
        cases[sys.argv[1]](*sys.argv[2:])
    except Failed as failure:
        print("FAILED: " + str(failure), file=sys.stderr)
        return 1
    except Skipped as why:
        print("skipped: " + str(why))
        return SKIPPED
    print(sys.argv[1] + ": passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
