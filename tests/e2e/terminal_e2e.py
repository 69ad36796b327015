#!/usr/bin/env python3
"""The real program in a pseudo-terminal, driven as a person would drive it.

usage: terminal_e2e.py BINARY CASE

Each case runs in a session of its own whose controlling terminal is the
pseudo-terminal, with the program in the foreground process group, as a shell
would start it; so resizing sends SIGWINCH and SIGTSTP really stops it.
pyte reads everything the program writes and keeps the screen it shows.
"""

import os
import signal
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyte  # noqa: E402
from pty_session import (  # noqa: E402
    ALTERNATE_SCREEN_OFF,
    ALTERNATE_SCREEN_ON,
    CURSOR_SHOWN,
    Terminal,
    check,
    check_given_back,
    finish,
    has_braille,
    program_environment,
    reach_star_field,
    run_case_from_command_line,
    run_in_own_session,
    start,
    wait_for,
    wait_stopped,
)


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
    # The first frame clears the screen; so does the redraw when the terminal's
    # answers, which nothing waits for, change how it draws, in a synchronized
    # frame where the answers say the terminal has them, so nothing flickers.
    clears = [at for at in range(len(output)) if output.startswith(b"\x1b[2J", at)]
    check(1 <= len(clears) <= 2, "the screen is cleared by the first frame and at most once more: %d" % len(clears))
    if len(clears) == 2:
        frame_begin = output.rfind(b"\x1b[?2026h", 0, clears[1])
        check(frame_begin > output.rfind(b"\x1b[?2026l", 0, clears[1]), "the second clear is inside a synchronized frame")
    # Every frame is one synchronized update, each begin with exactly one end.
    frames = output.count(b"\x1b[?2026h")
    check(frames > 20 and output.count(b"\x1b[?2026l") == frames, "every frame is one synchronized update")


BLOCKS = {"\u2580", "\u2584", "\u2588"}


def case_linux_console(binary):
    """TERM=linux: half blocks for the stars (its fonts have no braille), no query,
    no alternate screen, and every byte written, replayed on a screen without one,
    leaves it cleared."""
    terminal = Terminal(controlling=True)
    before = terminal.settings()
    process = start(binary, terminal, term="linux")
    time.sleep(5.5)
    terminal.press(b"a")
    wait_for(lambda: "turn off all lights" in terminal.text(), "the intro card", 5)
    time.sleep(0.5)
    terminal.press(b"b")
    wait_for(lambda: any(c in BLOCKS for c in terminal.text()), "stars as half blocks", 5)
    time.sleep(0.5)
    check(not has_braille(terminal.text()), "no braille in the star field")
    terminal.press(b"c")
    wait_for(lambda: "Press any key" in terminal.text(), "the exit notice", 5)
    time.sleep(0.3)
    terminal.press(b"d")
    status, errors = finish(process)
    terminal.settle()
    check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
    output = terminal.bytes_written()
    check(b"\x1b[c" not in output and b"$p" not in output, "the Linux console is not asked anything")
    check(b"\x1b[?2026" not in output, "no synchronized output")
    check_given_back(terminal, before, output, alternate_screen=False)
    replay = pyte.Screen(80, 25)  # pyte has no alternate screen, like the Linux console
    pyte.ByteStream(replay).feed(output)
    check(all(line.strip() == "" for line in replay.display), "the replayed screen ends cleared")


def case_graphics_option(binary):
    """--graphics: a bad or unusable choice is a usage error (status 2, one line
    and where help is) before the screen is touched, or where the terminal must
    be asked, after it was asked on the alternate screen and that was left
    again; a usable one is what the star field shows."""
    usage_errors = (
        (["--graphics=pixels"], "invalid graphics mode 'pixels'"),
        (["--graphics=kitty", "--window"], "option '--window' conflicts with '--graphics=kitty'"),
        (["--graphics=kitty"], "--graphics=kitty: the terminal did not report the kitty graphics protocol"),
        (["--graphics=sixel"], "--graphics=sixel: the terminal did not report sixel graphics"),
        (["--terminal", "--window"], "option '--window' conflicts with '--terminal'"),
    )
    asked = ("--graphics=kitty", "--graphics=sixel")
    terminal = Terminal(controlling=True)  # a session has one controlling terminal: one for all runs
    before = terminal.settings()
    for arguments, message in usage_errors:
        written_before = len(terminal.bytes_written())
        process = start(binary, terminal, arguments)
        status, errors = finish(process)
        terminal.settle(quiet=0.1, limit=1.0)
        check(status == 2, "%s: status 2, not %s" % (arguments, status))
        check(message in errors, "%s: says %r: %r" % (arguments, message, errors))
        check(errors.splitlines()[0].startswith("velmorandistrel: ") and
              errors.splitlines()[1:] == ["Try 'velmorandistrel --help' for more information."],
              "%s: one line of its own, then where help is: %r" % (arguments, errors))
        output = terminal.bytes_written()[written_before:]
        if arguments[0] in asked and len(arguments) == 1:
            check(output.startswith(ALTERNATE_SCREEN_ON) and output.endswith(ALTERNATE_SCREEN_OFF + CURSOR_SHOWN),
                  "%s: asked on the alternate screen, and left it: %r" % (arguments, output[-40:]))
            check(b"\x1b[2J" not in output, "%s: nothing drawn" % arguments)
        else:
            check(ALTERNATE_SCREEN_ON not in output and b"\x1b[2J" not in output,
                  "%s: the screen untouched: %r" % (arguments, output[:80]))
        check(terminal.settings() == before, "%s: the terminal settings untouched" % arguments)
    process = start(binary, terminal, ["--graphics=blocks"])
    reach_star_field_with(terminal, lambda text: any(c in BLOCKS for c in text))
    check(not has_braille(terminal.text()), "--graphics=blocks: no braille")
    process.send_signal(signal.SIGTERM)
    finish(process)


def reach_star_field_with(terminal, shows_stars):
    time.sleep(5.5)
    terminal.press(b"a")
    wait_for(lambda: "turn off all lights" in terminal.text(), "the intro card", 5)
    time.sleep(0.5)
    terminal.press(b"b")
    wait_for(lambda: shows_stars(terminal.text()), "the star field", 5)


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
    "linux_console": case_linux_console,
    "graphics_option": case_graphics_option,
}


if __name__ == "__main__":
    sys.exit(run_case_from_command_line(CASES, "terminal_e2e.py"))
