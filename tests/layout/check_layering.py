#!/usr/bin/env python3
"""Checks that every source file includes only what its room may use.

The rooms: the console's core (console/*), one folder a device
(console/<device>/), the factory (console/device_factory.*), and the program's
modules (starfield/, notice/). The core includes no device and no system
header of a terminal or window system; a device includes the core and its own
folder; the program includes the core's headers, its own modules and (main.cpp
only) the factory; the notice module uses nothing of the main module.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# What only a device may know: terminal control, window systems, escape bytes.
DEVICE_ONLY_HEADERS = re.compile(r"^(termios\.h|sys/ioctl\.h|SDL.*|X11/.*|emscripten.*)$")
ESCAPE_BYTE = re.compile(r'\\(033|x1[bB]|e)')

def is_core_header(name):
    parts = name.split("/")
    return len(parts) == 2 and parts[0] == "console" and parts[1] != "device_factory.h"

def room_of(path):
    parts = path.relative_to(ROOT).parts
    if parts[0] == "console":
        if len(parts) == 2:
            return "factory" if parts[1].startswith("device_factory.") else "core"
        return "device:" + parts[1]
    return parts[0]

def allowed(room, path, kind, name):
    if kind == "<":
        return room.startswith("device:") or room == "factory" or not DEVICE_ONLY_HEADERS.match(name)
    if is_core_header(name):
        return True
    folder = name.split("/")[0]
    if room == "factory":
        return name.startswith("console/") and name.endswith("_device.h") or name == "console/device_factory.h"
    if room.startswith("device:"):
        return name.startswith("console/" + room.split(":")[1] + "/")
    if room == "notice":
        return folder == "notice"
    if room == "starfield":
        return folder in ("starfield", "notice") or (
            name == "console/device_factory.h" and path.name == "main.cpp")
    return False

def main():
    faults = []
    for folder in ("console", "starfield", "notice"):
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            room = room_of(path)
            text = path.read_text(encoding="utf-8")
            for kind, name in INCLUDE.findall(text):
                if not allowed(room, path, kind, name):
                    faults.append(f"{path.relative_to(ROOT)} ({room}) includes {kind}{name}")
            if room == "core" and ESCAPE_BYTE.search(text):
                faults.append(f"{path.relative_to(ROOT)} (core) holds an escape sequence")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("every include keeps to its room")
    return 0

if __name__ == "__main__":
    sys.exit(main())
