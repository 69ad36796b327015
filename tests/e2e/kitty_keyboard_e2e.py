#!/usr/bin/env python3
"""The terminal device with the kitty keyboard protocol, in a pseudo-terminal
that answers the protocol's query as kitty does and then sends key reports:
modifier keys alone, releases and repeats.

usage: kitty_keyboard_e2e.py BINARY CASE

  modifier_keys   a Shift pressed alone ends the notice's wait and the intro's
                  and queues nothing (the star field goes on through modifier
                  presses, releases and repeats); a reported letter ends it;
                  the flags are pushed once and popped at the end
  ending_signals  the flags are popped when SIGTERM, SIGHUP, SIGINT, SIGQUIT,
                  SIGSEGV or SIGABRT ends the program
  stop_and_resume popped when the program is stopped, pushed again when it goes on
  no_protocol     a terminal that does not answer the query gets neither push nor pop
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import ALTERNATE_SCREEN_OFF, ALTERNATE_SCREEN_ON, Failure, Terminal, check  # noqa: E402
from pty_session import check_given_back, has_braille, wait_for, wait_stopped  # noqa: E402
from hardening_e2e import finish, launch, run_named_case, run_together, shows  # noqa: E402

KEYBOARD_QUERY = b"\x1b[?u"
DEVICE_ATTRIBUTES_QUERY = b"\x1b[c"
PUSH = b"\x1b[>31u"  # unambiguous codes, event types, alternate keys, every key as a code, its text
POP = b"\x1b[<u"

# Reports as kitty sends them: key number; modifiers (1 + bits) and event (1 press, 2 repeat, 3 release).
SHIFT_PRESS = b"\x1b[57441;2u"
SHIFT_REPEAT = b"\x1b[57441;2:2u"
SHIFT_RELEASE = b"\x1b[57441;1:3u"
CTRL_PRESS, CTRL_RELEASE = b"\x1b[57442;5u", b"\x1b[57442;1:3u"
CAPS_LOCK_PRESS, CAPS_LOCK_RELEASE = b"\x1b[57358;65u", b"\x1b[57358;65:3u"
LETTER_RELEASE = b"\x1b[99;1:3u"
LETTER_C = b"\x1b[99;;99u" + LETTER_RELEASE


def answer_probe(terminal, limit=3.0):
    """Answers the keyboard protocol's query, and the device attributes that end
    the program's probe, as kitty does (no flags set yet)."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        output = terminal.bytes_written()
        if KEYBOARD_QUERY in output and DEVICE_ATTRIBUTES_QUERY in output:
            terminal.press(b"\x1b[?0u\x1b[?62;c")
            return
        time.sleep(0.005)
    raise Failure("the program never asked for the keyboard protocol")


def start(binary, answering=True):
    terminal = Terminal(controlling=True, answers=not answering)  # the answers are kitty's own here
    before = terminal.settings()
    process = launch(binary, terminal)
    if answering:
        answer_probe(terminal)
    return terminal, before, process


def pushes_and_pops(output):
    """The push and pop sequences in the order they were written."""
    found = []
    for at in range(len(output)):
        if output.startswith(PUSH, at):
            found.append(("push", at))
        elif output.startswith(POP, at):
            found.append(("pop", at))
    return found


def check_pushed_on_alternate_screen(terminal):
    wait_for(lambda: PUSH in terminal.bytes_written(), "the keyboard flags pushed", 3)
    output = terminal.bytes_written()
    check(output.find(ALTERNATE_SCREEN_ON) < output.find(PUSH), "the flags are pushed on the alternate screen")


def check_popped_last(terminal):
    output = terminal.bytes_written()
    order = pushes_and_pops(output)
    check(order and order[-1][0] == "pop", "the last of the pushes and pops is a pop: %r" % order)
    check([kind for kind, _ in order].count("push") == [kind for kind, _ in order].count("pop"),
          "every push is popped: %r" % order)
    check(order[-1][1] < output.rfind(ALTERNATE_SCREEN_OFF), "popped before leaving the alternate screen")


def case_modifier_keys(binary):
    terminal, before, process = start(binary)
    check_pushed_on_alternate_screen(terminal)
    wait_for(lambda: "Press any key" in terminal.text(), "the notice's last panel", 8)
    time.sleep(0.3)  # the notice's 20-second wait has begun
    pressed = time.monotonic()
    terminal.press(SHIFT_PRESS + SHIFT_RELEASE)
    wait_for(lambda: shows(terminal, "intro"), "the intro after a lone Shift", 3)
    check(time.monotonic() - pressed < 3, "the Shift ended the notice's wait at once")
    time.sleep(0.5)  # the intro's wait has begun
    terminal.press(SHIFT_PRESS + SHIFT_REPEAT + SHIFT_REPEAT + SHIFT_RELEASE)
    wait_for(lambda: shows(terminal, "animation"), "the star field after a lone Shift", 3)
    time.sleep(0.5)
    # Modifiers and releases queue no key, so the star field, which ends on a key, goes on.
    terminal.press(SHIFT_PRESS + SHIFT_REPEAT + SHIFT_RELEASE + CTRL_PRESS + CTRL_RELEASE + CAPS_LOCK_PRESS +
                   CAPS_LOCK_RELEASE + LETTER_RELEASE)
    time.sleep(1.0)
    check(has_braille(terminal.text()) and "Press any key" not in terminal.text(),
          "modifier keys and releases do not end the star field")
    terminal.press(LETTER_C)
    wait_for(lambda: shows(terminal, "exit_notice"), "the exit notice after a reported letter", 3)
    time.sleep(0.3)
    terminal.press(SHIFT_PRESS)
    status, errors, _ = finish(process)
    terminal.settle(quiet=0.1, limit=1.0)
    check(status == 0, "exit status 0, not %s (%s)" % (status, errors.strip()))
    check(errors == "", "nothing on standard error: %r" % errors)
    check_given_back(terminal, before, terminal.bytes_written())
    check_popped_last(terminal)
    check(len(pushes_and_pops(terminal.bytes_written())) == 2, "one push and one pop in a whole run")


def ended_by(ending):
    def case(binary):
        terminal, before, process = start(binary)
        check_pushed_on_alternate_screen(terminal)
        wait_for(lambda: "Press any key" in terminal.text(), "the notice's last panel", 8)
        process.send_signal(ending)
        status, _, _ = finish(process)
        terminal.settle(quiet=0.1, limit=1.0)
        check(status == -ending, "the program died of %s, not %s" % (ending.name, status))
        check_given_back(terminal, before, terminal.bytes_written())
        check_popped_last(terminal)
    return case


def case_ending_signals(binary):
    # Termination from outside and crashes alike pop the flags, each from the signal handler.
    endings = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGSEGV, signal.SIGABRT)
    failed = run_together([(ending.name, ended_by(ending)) for ending in endings], binary)
    check(not failed, "the flags were not popped on %s" % ", ".join(failed))


def case_stop_and_resume(binary):
    terminal, before, process = start(binary)
    check_pushed_on_alternate_screen(terminal)
    wait_for(lambda: shows(terminal, "notice"), "the notice", 5)
    process.send_signal(signal.SIGTSTP)
    wait_stopped(process.pid)
    terminal.settle(quiet=0.1, limit=1.0)
    check(terminal.settings() == before, "the terminal settings are given back while stopped")
    check_popped_last(terminal)
    stopped_at = len(terminal.bytes_written())
    process.send_signal(signal.SIGCONT)
    wait_for(lambda: PUSH in terminal.bytes_written()[stopped_at:], "the flags pushed again on resume", 3)
    wait_for(lambda: "Press any key" in terminal.text(), "the notice's last panel after the resume", 8)
    time.sleep(0.3)
    terminal.press(SHIFT_PRESS)  # still reported after the resume
    wait_for(lambda: shows(terminal, "intro"), "the intro after a lone Shift", 3)
    process.send_signal(signal.SIGTERM)
    status, _, _ = finish(process)
    terminal.settle(quiet=0.1, limit=1.0)
    check(status == -signal.SIGTERM, "the program died of SIGTERM, not %s" % status)
    check_given_back(terminal, before, terminal.bytes_written())
    check_popped_last(terminal)
    check(len(pushes_and_pops(terminal.bytes_written())) == 4, "pushed and popped twice")


def case_no_protocol(binary):
    terminal, before, process = start(binary, answering=False)
    wait_for(lambda: "Press any key" in terminal.text(), "the notice's last panel", 8)
    process.send_signal(signal.SIGTERM)
    status, _, _ = finish(process)
    terminal.settle(quiet=0.1, limit=1.0)
    check(status == -signal.SIGTERM, "the program died of SIGTERM, not %s" % status)
    check_given_back(terminal, before, terminal.bytes_written())
    check(pushes_and_pops(terminal.bytes_written()) == [], "no keyboard flags pushed or popped")


CASES = {
    "modifier_keys": case_modifier_keys,
    "ending_signals": case_ending_signals,
    "stop_and_resume": case_stop_and_resume,
    "no_protocol": case_no_protocol,
}


if __name__ == "__main__":
    sys.exit(run_named_case(CASES, __doc__))
