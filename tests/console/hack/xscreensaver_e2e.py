#!/usr/bin/env python3
"""The hack under the real XScreenSaver daemon, on a private X display.

usage: xscreensaver_e2e.py PROGRAM

With the program as the daemon's only hack: `xscreensaver-command -activate`
shows the star field (a screenshot has the three greys, about a hundred stars,
all in the 4:3 middle of a wider screen); `-deactivate` leaves no process of
the program once the daemon has stopped it (usually within a fifth of a
second; the daemon itself sometimes takes 4 to 5 seconds).

The daemon refuses to run hacks as root, so it runs as an ordinary user: the
test's own when it is not root, or one it creates (and removes again) when it
is. Exits 77 (skipped) when Xvfb, evilwm or xscreensaver is missing, or when
run as root and no user can be made.
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import xdisplay  # noqa: E402

SKIPPED = 77
SCREEN = (1920, 1080)  # wider than 4:3: the picture is 1440x1080 in the middle
PICTURE_LEFT, PICTURE_WIDTH = 240, 1440
BLACK, DARK_GREY, LIGHT_GREY, WHITE = 0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF
TEST_USER = "velmorandistrel-saver"
FEWEST_STARS, MOST_STARS = 85, 125  # of 103, with the falling dot and a few hidden or touching


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def the_user():
    """The ordinary user the daemon runs as, and whether this test made it."""
    if os.geteuid() != 0:
        return pwd.getpwuid(os.geteuid()), False
    try:
        return pwd.getpwnam(TEST_USER), False
    except KeyError:
        pass
    if shutil.which("useradd") is None:
        return None, False
    made = subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", TEST_USER],
                          capture_output=True)
    if made.returncode != 0:
        return None, False
    return pwd.getpwnam(TEST_USER), True


def as_user(user):
    if os.geteuid() != 0:
        return {}
    return {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}


def settings(program):
    return "\n".join([
        "timeout: 0:30:00", "cycle: 0:00:00", "lock: False", "fade: False", "unfade: False",
        "splash: False", "dpmsEnabled: False", "grabDesktopImages: False", "mode: one", "selected: 0",
        "programs: \"Velmorandistrel\" %s --root \\n\\" % program, "", ""])


def program_processes(program):
    """Process ids whose program is the copy the daemon runs."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % entry) == program:
                found.append(int(entry))
        except OSError:
            pass
    return found


def stars_in(shot):
    """Groups of touching lit pixels (a star scaled up is a small block), and the lit pixels' columns."""
    lit = {i for i, p in enumerate(shot.pixels) if p != BLACK}
    groups = 0
    seen = set()
    for start in lit:
        if start in seen:
            continue
        groups += 1
        stack = [start]
        seen.add(start)
        while stack:
            at = stack.pop()
            x, y = at % shot.width, at // shot.width
            for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
                n = ny * shot.width + nx
                if 0 <= nx < shot.width and 0 <= ny < shot.height and n in lit and n not in seen:
                    seen.add(n)
                    stack.append(n)
    return groups, {i % shot.width for i in lit}


def command(user, screen, home, *arguments):
    return subprocess.run(["xscreensaver-command", *arguments], env=screen.environment(HOME=home),
                          capture_output=True, text=True, timeout=20, **as_user(user))


def run(program, user, screen, folder):
    home = os.path.join(folder, "home")
    bin_folder = os.path.join(folder, "bin")
    os.makedirs(home)
    os.makedirs(bin_folder)
    # A copy the user can read, with the hack's module beside it, where the program looks.
    hack = os.path.join(bin_folder, "velmorandistrel")
    shutil.copy2(program, hack)
    shutil.copy2(os.path.join(os.path.dirname(program), "velmorandistrel-hack.so"), bin_folder)
    with open(os.path.join(home, ".xscreensaver"), "w") as f:
        f.write(settings(hack))
    for path in (folder, home, bin_folder, *(os.path.join(bin_folder, n) for n in os.listdir(bin_folder))):
        os.chmod(path, 0o755)
    os.chown(home, user.pw_uid, user.pw_gid)
    os.chown(os.path.join(home, ".xscreensaver"), user.pw_uid, user.pw_gid)

    said = open(os.path.join(folder, "daemon.log"), "w+")
    daemon = subprocess.Popen(["xscreensaver", "-no-splash"], env=screen.environment(HOME=home),
                              stdout=said, stderr=said, **as_user(user))
    try:
        deadline = time.monotonic() + 20
        while command(user, screen, home, "-version").returncode != 0:
            if daemon.poll() is not None:
                said.seek(0)
                raise Failed("the daemon ended: " + said.read())
            check(time.monotonic() < deadline, "the daemon answers")
            time.sleep(0.2)
        activated = command(user, screen, home, "-activate")
        check(activated.returncode == 0, "-activate: %s" % activated.stderr)
        best = (0, set(), set())
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not ({DARK_GREY, LIGHT_GREY, WHITE} <= best[2] and best[0] >= FEWEST_STARS):
            time.sleep(0.3)
            if not program_processes(hack):
                continue
            shot = screen.screenshot()
            if os.environ.get("KEEP_SHOTS"):
                shot.save_png("xscreensaver_e2e_%.1f.png" % time.monotonic())
            colours = shot.colours()
            if not {DARK_GREY, LIGHT_GREY, WHITE} <= colours:
                continue
            stars, columns = stars_in(shot)
            if {DARK_GREY, LIGHT_GREY, WHITE} <= colours and stars > best[0]:
                best = (stars, columns, colours)
        stars, columns, colours = best
        check(program_processes(hack), "the daemon started the hack")
        check({DARK_GREY, LIGHT_GREY, WHITE} <= colours, "the three greys of the layers: %s" % sorted(map(hex, colours)))
        check(FEWEST_STARS <= stars <= MOST_STARS, "about a hundred stars: %d" % stars)
        check(min(columns) >= PICTURE_LEFT and max(columns) < PICTURE_LEFT + PICTURE_WIDTH,
              "the stars are in the 4:3 middle: x %d..%d" % (min(columns), max(columns)))
        check(max(columns) - min(columns) > PICTURE_WIDTH * 0.8, "the stars fill the picture's width")

        deactivated = command(user, screen, home, "-deactivate")
        check(deactivated.returncode == 0, "-deactivate: %s" % deactivated.stderr)
        # The hack ends at once on the daemon's SIGTERM (hack_e2e.endings times that);
        # the daemon itself sometimes stops its graphics process, and so the hack,
        # only 4 to 5 seconds after -deactivate, so it is given up to 8.
        deadline = time.monotonic() + 8
        while program_processes(hack) and time.monotonic() < deadline:
            time.sleep(0.1)
        check(not program_processes(hack), "no process of the program is left after -deactivate")
        said.seek(0)
        complaints = [line for line in said.read().splitlines() if "velmorandistrel" in line]
        check(not complaints, "the hack said nothing: %s" % complaints)
    finally:
        daemon.terminate()
        try:
            daemon.wait(timeout=10)
        except subprocess.TimeoutExpired:
            daemon.kill()
            daemon.wait()
        for pid in program_processes(hack):
            os.kill(pid, 9)
        said.close()


def main():
    if len(sys.argv) != 2:
        print("usage: xscreensaver_e2e.py PROGRAM", file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    missing = [tool for tool in ("Xvfb", "evilwm", "xscreensaver", "xscreensaver-command") if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return SKIPPED
    user, made = the_user()
    if user is None:
        print("skipped: running as root and no ordinary user could be made for the daemon")
        return SKIPPED
    try:
        with xdisplay.Display(*SCREEN) as screen, tempfile.TemporaryDirectory() as folder:
            run(program, user, screen, folder)
    except Failed as failure:
        print("FAILED: " + str(failure), file=sys.stderr)
        return 1
    finally:
        if made:
            subprocess.run(["userdel", TEST_USER], capture_output=True)
    print("the daemon ran the hack: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
