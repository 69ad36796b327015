#!/usr/bin/env python3
"""Checks the AppStream metadata against what it describes.

  check_metainfo.py installed METAINFO DESKTOP_ENTRY PROGRAM APP_ID CHANGELOG
      the installed metadata names its id, the installed desktop entry and
      program, and gives the changelog's releases, as dpkg-parsechangelog
      reads them
  check_metainfo.py releases CMAKE APPSTREAM_CMAKE
      the releases CMake makes of a changelog of several entries, with the
      characters XML and CMake's lists treat specially, are dpkg-parsechangelog's
"""

import email
import email.utils
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as tree

# Entries newest first, as a changelog has them; items with ; [ ] & < > and a
# day of one digit, which each need care on the way to XML.
FIXTURE = """\
velmorandistrel (2.0.1) unstable; urgency=medium

  * Keys & mice: <Alt> alone counts; the [ and ] keys
    too, on every layout.
  * One line.

 -- Velmorandistrel developers <developers@velmorandistrel.invalid>  Mon, 4 Jan 2027 10:00:00 +0000

velmorandistrel (2.0.0) unstable; urgency=low

  * A release of one item, over
    three
    lines.

 -- Velmorandistrel developers <developers@velmorandistrel.invalid>  Fri, 31 Dec 2027 23:59:59 +0100

velmorandistrel (1.1.0) unstable; urgency=medium

  * The first.

 -- Velmorandistrel developers <developers@velmorandistrel.invalid>  Thu, 24 Dec 2026 15:00:00 +0000
"""


def changelog_releases(changelog):
    """(version, date, items) of each entry, as dpkg-parsechangelog reads them."""
    said = subprocess.run(["dpkg-parsechangelog", "-l", changelog, "--all", "--format", "rfc822"],
                          check=True, capture_output=True, text=True).stdout
    releases = []
    for stanza in filter(str.strip, said.split("\n\n")):
        fields = email.message_from_string(stanza)
        items = []
        for line in fields["Changes"].splitlines():
            line = line[1:] if line.startswith(" ") else line  # the field's continuation space
            if line.startswith("  * "):
                items.append(line[4:])
            elif line.startswith("    ") and items:
                items[-1] += " " + line.strip()
        date = email.utils.parsedate_to_datetime(fields["Date"]).date().isoformat()
        releases.append((fields["Version"], date, items))
    return releases


def metadata_releases(component):
    return [(release.get("version"), release.get("date"), [item.text for item in release.iter("li")])
            for release in component.iter("release")]


def compare(seen, expected, what):
    if seen != expected:
        sys.exit(f"FAIL: {what}:\n  seen     {seen}\n  expected {expected}")


def check_installed(metainfo, desktop_entry, program, app_id, changelog):
    component = tree.parse(metainfo).getroot()
    compare(component.findtext("id"), app_id, "the component id")
    launchable = component.find("launchable")
    compare((launchable.get("type"), launchable.text), ("desktop-id", os.path.basename(desktop_entry)),
            "the launchable")
    if not os.path.isfile(desktop_entry):
        sys.exit(f"FAIL: the launchable desktop entry is not installed: {desktop_entry}")
    compare(component.findtext("provides/binary"), os.path.basename(program), "the binary provided")
    if not os.access(program, os.X_OK):
        sys.exit(f"FAIL: the binary provided is not installed: {program}")
    compare(component.find("content_rating").get("type"), "oars-1.1", "the content rating")
    compare(component.findtext("project_license"), "MIT AND OFL-1.1", "the project's licences")
    compare(metadata_releases(component), changelog_releases(changelog), "the releases")


def check_generated_releases(cmake, appstream_cmake):
    with tempfile.TemporaryDirectory() as scratch:
        changelog = os.path.join(scratch, "changelog")
        with open(changelog, "w") as file:
            file.write(FIXTURE)
        made = subprocess.run([cmake, f"-DCHANGELOG={changelog}", "-P", appstream_cmake],
                              check=True, capture_output=True, text=True).stderr
        releases = tree.fromstring(f"<releases>{made}</releases>")
        compare(metadata_releases(releases), changelog_releases(changelog), "the releases made of the changelog")


def main():
    mode, arguments = sys.argv[1], sys.argv[2:]
    if mode == "installed" and len(arguments) == 5:
        check_installed(*arguments)
    elif mode == "releases" and len(arguments) == 2:
        check_generated_releases(*arguments)
    else:
        sys.exit(__doc__)
    print(f"metainfo: {mode}: as expected")


if __name__ == "__main__":
    main()
